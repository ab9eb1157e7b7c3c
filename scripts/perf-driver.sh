#!/usr/bin/env bash
# Timings of the IDE driver (the staged Vantor8051) on the staged virtual
# probe with its USB timing (probexsim --usb-timing, one report per ms): debug
# entry with the 64 KiB code upload of a Kyra M2, the stop after a breakpoint
# hit, and a 64 KiB XDATA read, the first and last against the same requests
# sent straight through the staged Hidwire and Packwright.
#   bash scripts/perf-driver.sh [native|win32] [rounds] [stops]
# Builds nothing. It needs the release tree and the benchmark program:
#   native: bash scripts/build.sh native && cmake --build build/native --target driver_bench
#   win32:  bash scripts/build.sh win32      (builds driver_bench too)
# The win32 build runs under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${1:-native}
rounds=${2:-3}
stops=${3:-24}
stage=$root/stage/$build
work=$root/build/perf-driver-$build
# 100,000 machine cycles a second: the run to the breakpoint takes 0.1-0.17 s.
cpu_hz=1200000

# Under Wine the test host's window needs a display.
if [ "$build" = win32 ] && [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1024x768x24" bash "$0" "$@"
fi
source scripts/staged-programs.sh
bench=$root/build/$build/driver/bench/driver_bench$exe
driver=$stage/Vantor8051$module
if [ "$build" = win32 ]; then
  endpoint='\\.\pipe\probex-perfdrv'$$'-vid_1d7f&pid_0002'
else
  endpoint=/tmp/probex/perfdrv$$-vid_1d7f\&pid_0002
fi
for f in "$bench" "$stage/probexsim$exe" "$driver"; do
  [ -f "$f" ] || { echo "missing $f: build it first (see the head of $0)" >&2; exit 2; }
done

rm -rf "$work"
mkdir -p "$work"
# Message boxes of a failed run go to a file instead of waiting for a click;
# no progress dialog is shown, as on an unattended machine.
export PROBEX_MSGBOX_LOG=$(winpath "$work/messageboxes.log")

$sim --mcu KYRAM2 --state "$(winpath "$work/chip.state")" --endpoint "$endpoint" \
  --quit-file "$(winpath "$work/quit")" --usb-timing --cpu-hz $cpu_hz \
  --trace "$(winpath "$work/trace.txt")" >"$work/probexsim.log" 2>&1 &
sim_pid=$!
stop() { touch "$work/quit"; wait "$sim_pid" 2>/dev/null || true; }
trap stop EXIT
for _ in $(seq 400); do
  grep -q "probexsim: ready at" "$work/probexsim.log" 2>/dev/null && break
  sleep 0.05
done
grep -q "probexsim: ready at" "$work/probexsim.log" || { cat "$work/probexsim.log"; exit 1; }
export PROBEX_VIRTUAL=$endpoint

echo "build $build"
# The driver keeps its settings file below the current folder.
(cd "$work" && run "$bench" --trace "$(winpath "$work/trace.txt")" --cpu-hz $cpu_hz \
  --rounds "$rounds" --stops "$stops")
