#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (address + undefined sanitizers) and runs the
# command fuzzer for a bounded time.
#   scripts/fuzz.sh [seconds]     (default 60)
# BUILD_DIR (default build-fuzz) and JOBS (default 8) can be set in the environment.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
build="${BUILD_DIR:-$PWD/build-fuzz}"
jobs="${JOBS:-8}"

scripts/deps.sh build fuzz
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTARVIX_BUILD_FUZZERS=ON -DTARVIX_BUILD_TESTS=OFF -DTARVIX_BUILD_BENCHMARKS=OFF \
  -DTARVIX_SANITIZE=address,undefined \
  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link" -DCMAKE_C_FLAGS="-fsanitize=fuzzer-no-link"
cmake --build "$build" -j"$jobs" --target fuzz_command

corpus="$build/corpus/command"
mkdir -p "$corpus"
printf '\x02\x07GETPAR\r\n' > "$corpus/getpar"
{ printf '\x00\x3fGETPAR;'; head -c 16377 /dev/zero | tr '\0' x; printf '\r\n'; } > "$corpus/limit"
printf '\x06\x05STARTSCAN;300;0|0|8.5|11;sz\r\nGETIMAGE;45000.5\r\nSTARTTRANS\r\n' > "$corpus/road"

export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
"$build/bin/fuzz_command" "$corpus" -dict=fuzz/command.dict \
  -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -max_len=40000 -print_final_stats=1
