#!/bin/sh
# Renders the server window stopped and serving, the client's main window (connected, and
# after a scan), scanner choice, language dialog and picture window (Qt's offscreen
# platform), the client's search with two servers (needs root for the network namespaces
# they serve in), the browser page after a scan (headless Chromium, needs root for its
# network namespace) and the README's walkthrough, the steps of a whole session of the
# client with the built server (needs root for the two programs' network namespaces), into
# docs/.
# Usage: scripts/screenshots.sh [build folder]   (default: build)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
cd "$root"
# Configured each time: scripts/run leaves the build folder without the tests.
cmake -S . -B "$build" -G Ninja -DTARVIX_BUILD_TESTS=ON >/dev/null
cmake --build "$build" -j8 --target test_server_window test_client_window test_e2e test_session
QT_QPA_PLATFORM=offscreen TARVIX_SCREENSHOTS="$root/docs" \
  "$build/tests/test_server_window" --gtest_filter='Screenshots.*'
echo "written: docs/server-stopped.png docs/server-serving.png"
shots=$(mktemp -d)
trap 'rm -rf "$shots"' EXIT
touch "$shots/before"
QT_QPA_PLATFORM=offscreen TARVIX_SCREENSHOTS="$root/docs" \
  "$build/tests/test_client_window" --gtest_filter='Screenshots.*'
echo "written: docs/client-main.png docs/client-after-scan.png docs/client-scanner-choice.png docs/client-language.png docs/client-picture.png"
if [ "$root/docs/client-search.png" -nt "$shots/before" ]; then
  echo "written: docs/client-search.png"
else
  echo "docs/client-search.png not written: the search test skipped (see above)" >&2
  exit 1
fi

QT_QPA_PLATFORM=offscreen TARVIX_SCREENSHOTS="$shots" "$build/tests/test_e2e"
if [ -f "$shots/web-page.png" ]; then
  mv "$shots/web-page.png" "$root/docs/web-page.png"
  echo "written: docs/web-page.png"
else
  echo "docs/web-page.png not written: the browser test skipped (see above)" >&2
  exit 1
fi

# The walkthrough: written to the side first, so that a session that fails or skips half
# way leaves the pictures in docs/ as they were.
walkthrough="walkthrough-search.png walkthrough-choice.png walkthrough-destination.png
  walkthrough-regions.png walkthrough-scanned.png walkthrough-picture.png
  walkthrough-quick-save.png walkthrough-again.png"
QT_QPA_PLATFORM=offscreen TARVIX_SCREENSHOTS="$shots/walkthrough" \
  "$build/tests/test_session" --gtest_filter='SessionTest.WithTheSampleScanner'
for picture in $walkthrough; do
  if [ ! -f "$shots/walkthrough/$picture" ]; then
    echo "docs/$picture not written: the session test skipped (see above)" >&2
    exit 1
  fi
done
for picture in $walkthrough; do
  mv "$shots/walkthrough/$picture" "$root/docs/$picture"
  echo "written: docs/$picture"
done
