#!/usr/bin/env bash
# Time to erase, program, read back and verify images of 4 to 64 KiB with the
# staged probexcmd on the virtual probe (a Kyra M4), with and without the
# probe's USB timing (one report per millisecond, as a full-speed HID probe).
#   bash scripts/perf-programming.sh [native|win32] [stage folder]
# The win32 build runs under Wine. Needs the trees built (scripts/build.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${1:-native}
stage=${2:-$root/stage/$build}
work=$root/build/perf
mkdir -p "$work"
# Message boxes of a failed run go to a file instead of waiting for a click.
export PROBEX_MSGBOX_LOG=$work/messageboxes.log

source scripts/staged-programs.sh

series=0
run_series() { # $1: extra probexsim options
  local quit=$work/quit log=$work/probexsim.log endpoint
  series=$((series + 1))
  # A fresh endpoint per series, so the previous probe's may still be going away.
  if [ "$build" = win32 ]; then
    endpoint='\\.\pipe\probex-perf'$$-$series'-vid_1d7f&pid_0002'
  else
    endpoint=/tmp/probex/perf$$-$series-vid_1d7f\&pid_0002
  fi
  rm -f "$quit" "$work/chip.state" "$log"
  $sim --mcu KYRAM4 --state "$(winpath "$work/chip.state")" --endpoint "$endpoint" \
    --quit-file "$(winpath "$quit")" $1 >"$log" 2>&1 &
  local pid=$!
  for _ in $(seq 400); do
    grep -q "probexsim: ready at" "$log" 2>/dev/null && break
    sleep 0.05
  done
  export PROBEX_VIRTUAL=$endpoint
  for kib in 4 8 16 32 64; do
    head -c $((kib * 1024)) /dev/urandom >"$work/image.bin"
    local t0 t1 status
    t0=$(date +%s.%N)
    set +e
    $cmd -F "$(winpath "$work/image.bin")" >"$work/probexcmd.out" 2>&1
    status=$?
    set -e
    t1=$(date +%s.%N)
    printf '%-12s %3d KiB  %6.2f s  exit %d\n' "${1:-no-timing}" "$kib" \
      "$(echo "$t1 - $t0" | bc)" "$status"
    [ "$status" -eq 0 ] || cat "$work/probexcmd.out"
  done
  touch "$quit"
  wait "$pid" 2>/dev/null || true
}

echo "build $build: erase + program + read back + verify, whole stack"
run_series ""
run_series "--usb-timing"
echo "protocol limit: a 256-byte chunk is 7 reports; 64 KiB written is 1792 reports,"
echo "about 1.8 s at one report per ms, and as much again to read it back"
