#!/usr/bin/env bash
# Timings of the staged probexdap on the staged virtual probe with its USB
# timing (probexsim --usb-timing), through the DAP client test support
# (tests/dap/bench.js): `next` over calls.c's main loop and call chain, the
# probe reads of one stop with the Variables view open, and launch with
# download against uvhost's start, download, end, start-debug, and what a
# logpoint and a false condition cost per hit (counting.c).
#   bash scripts/perf-dap.sh [native|win32] [rounds] [parts: abcd]
# Builds nothing but the test program (sdcc --debug). It needs the release
# tree and the DAP client test support:
#   native: bash scripts/build.sh native
#   win32:  bash scripts/build.sh win32
#   (cd tests/dap && npm ci)
# The win32 build runs under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${1:-native}
rounds=${2:-3}
parts=${3:-abcd}
stage=$root/stage/$build
work=$root/build/perf-dap-$build

# Under Wine the driver's window needs a display.
if [ "$build" = win32 ] && [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1024x768x24" bash "$0" "$@"
fi
source scripts/staged-programs.sh
for f in "$stage/probexdap$exe" "$stage/probexsim$exe" "$stage/uvhost$exe" \
  "$stage/Vantor8051$module"; do
  [ -f "$f" ] || { echo "missing $f: build it first (see the head of $0)" >&2; exit 2; }
done
[ -d tests/dap/node_modules ] || { echo "run npm ci in tests/dap first" >&2; exit 2; }

rm -rf "$work"
# The test programs as the build compiles them.
for program in calls counting; do
  mkdir -p "$work/programs/$program"
  (cd "$work/programs/$program" &&
    sdcc -mmcs51 --xram-loc 0x0 --xram-size 0x100 --debug -o $program.ihx \
      "$root/tests/c_programs/$program.c")
done

export PROBEX_STAGE=$stage DAP_PROGRAMS=$work/programs DAP_WORK=$work
if [ "$build" = win32 ]; then
  export PROBEX_WINE_RUN=$root/cmake/wine-run.sh
fi
echo "build $build"
node tests/dap/bench.js "$rounds" "$parts"
