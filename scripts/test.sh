#!/usr/bin/env bash
# Builds the trees and the packages and runs every test: a short fuzzing round,
# the debug-mode tests under ThreadSanitizer, the sanitizer build
# (native-test) directly, win32 under Wine inside a virtual X display. Ends
# with CTest's summary.
set -uo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh || exit 1
# The packages (build/packages/), which the package tests install.
bash scripts/package.sh || exit 1
status=0
# A short fuzzing round of every target and the debug-mode tests under
# ThreadSanitizer, before the test runners so their summaries close the output.
bash scripts/fuzz.sh 4 || status=1
bash scripts/tsan.sh || status=1
(cd build/native-test && ctest --output-on-failure -j 2) || status=1
xvfb-run -a -s "-screen 0 1024x768x24" bash scripts/wine-ctest.sh || status=1
exit $status
