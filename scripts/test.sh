#!/usr/bin/env bash
# Builds both trees and runs every test: native directly, win32 under Wine
# inside a virtual X display. Ends with CTest's summary.
set -uo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh || exit 1
status=0
(cd build/native && ctest --output-on-failure -j 2) || status=1
source scripts/wine-env.sh
(cd build/win32 && xvfb-run -a -s "-screen 0 1024x768x24" ctest --output-on-failure) || status=1
wineserver -k >/dev/null 2>&1 || true
exit $status
