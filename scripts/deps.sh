#!/usr/bin/env bash
# Installs the Debian packages of the sections of scripts/packages.txt named on the
# command line (default: build), through sudo when not run as root. With "test" it also
# fetches the browser test's node modules (tests/e2e, as package-lock.json pins them).
#   scripts/deps.sh [--list] [section...]     --list: print the packages, install nothing
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"

list=0
if [ "${1:-}" = "--list" ]; then
  list=1
  shift
fi
sections=("$@")
[ ${#sections[@]} -gt 0 ] || sections=(build)

packages=()
for section in "${sections[@]}"; do
  if ! grep -qx "\[$section\]" "$here/packages.txt"; then
    echo "deps.sh: no section [$section] in scripts/packages.txt" >&2
    exit 2
  fi
  mapfile -t -O "${#packages[@]}" packages < <(
    awk -v want="[$section]" '/^\[/ { on = ($0 == want); next }
                              on && !/^[[:space:]]*(#|$)/ { print $1 }' "$here/packages.txt")
done
mapfile -t packages < <(printf '%s\n' "${packages[@]}" | awk '!seen[$0]++')

if [ "$list" -eq 1 ]; then
  printf '%s\n' "${packages[@]}"
  exit 0
fi

missing=()
for p in "${packages[@]}"; do
  # A node and npm already on the machine (NodeSource's, say) are used as they are:
  # Debian's npm cannot be installed beside them.
  if [ "$p" = nodejs ] || [ "$p" = npm ]; then
    if command -v node >/dev/null && command -v npm >/dev/null; then
      continue
    fi
  fi
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "deps.sh: installing ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -q
  $sudo apt-get install -y -q "${missing[@]}"
fi

# playwright-core for the browser test, fetched again whenever the lock file changes.
if printf '%s\n' "${sections[@]}" | grep -qx test; then
  e2e="$here/../tests/e2e"
  if ! cmp -s "$e2e/package-lock.json" "$e2e/node_modules/.tarvix-lock.json"; then
    echo "deps.sh: npm ci in tests/e2e"
    (cd "$e2e" && npm ci --no-audit --no-fund)
    cp "$e2e/package-lock.json" "$e2e/node_modules/.tarvix-lock.json"
  fi
fi
