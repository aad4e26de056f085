#!/bin/sh
# Renders the server window stopped and serving (Qt's offscreen platform) into docs/.
# Usage: scripts/screenshots.sh [build folder]   (default: build)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
cd "$root"
[ -f "$build/build.ninja" ] || cmake -S . -B "$build" -G Ninja -DTARVIX_BUILD_BENCHMARKS=OFF
cmake --build "$build" -j8 --target test_server_window
QT_QPA_PLATFORM=offscreen TARVIX_SCREENSHOTS="$root/docs" \
  "$build/tests/test_server_window" --gtest_filter='Screenshots.*'
echo "written: docs/server-stopped.png docs/server-serving.png"
