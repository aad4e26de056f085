#!/usr/bin/env bash
# Configures and builds into ${BUILD_DIR:-build}. TARVIX_SANITIZE selects a sanitizer build.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$top/build}"
"$top/scripts/deps.sh"
cmake -S "$top" -B "$build" -G Ninja -DTARVIX_SANITIZE="${TARVIX_SANITIZE:-}" \
  -DTARVIX_BUILD_BENCHMARKS="${TARVIX_BUILD_BENCHMARKS:-ON}" >/dev/null
cmake --build "$build" -j"$(nproc)"
