#!/usr/bin/env bash
# Runs the win32 build's tests under Wine. Call it inside a virtual X display
# (xvfb-run): Wine's desktop process, started once for the persistent
# wineserver, must see the display, or no window can be created later.
set -uo pipefail
cd "$(dirname "$0")/.."
source scripts/wine-env.sh
status=0
(cd build/win32 && ctest --output-on-failure "$@") || status=1
wineserver -k >/dev/null 2>&1 || true
exit $status
