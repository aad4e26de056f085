#!/usr/bin/env bash
# Configures and builds into ${BUILD_DIR:-build}, after installing the packages that build
# needs: the programs', the tests' unless TARVIX_BUILD_TESTS=OFF, Google Benchmark's
# unless TARVIX_BUILD_BENCHMARKS=OFF. TARVIX_SANITIZE selects a sanitizer build.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$top/build}"
tests="${TARVIX_BUILD_TESTS:-ON}"
benchmarks="${TARVIX_BUILD_BENCHMARKS:-ON}"
sections=(build)
[ "$tests" = OFF ] || sections+=(test)
[ "$benchmarks" = OFF ] || sections+=(benchmark)
"$top/scripts/deps.sh" "${sections[@]}"
cmake -S "$top" -B "$build" -G Ninja -DTARVIX_SANITIZE="${TARVIX_SANITIZE:-}" \
  -DTARVIX_BUILD_TESTS="$tests" -DTARVIX_BUILD_BENCHMARKS="$benchmarks" >/dev/null
cmake --build "$build" -j"$(nproc)"
