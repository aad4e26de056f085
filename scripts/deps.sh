#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
mapfile -t packages < <(grep -v '^\s*#' "$here/packages.txt" | grep -v '^\s*$')

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -q
  $sudo apt-get install -y -q "${missing[@]}"
fi

# playwright-core for the browser test, as tests/e2e/package-lock.json pins it. Node and
# npm are used where they already are; without them that test skips.
e2e="$here/../tests/e2e"
if command -v node >/dev/null && command -v npm >/dev/null && [ ! -d "$e2e/node_modules" ]; then
  (cd "$e2e" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
fi
