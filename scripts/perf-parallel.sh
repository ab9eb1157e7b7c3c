#!/usr/bin/env bash
# Four programmers at once on four virtual probes against one alone: erase,
# program, read back and verify a 32 KiB image on Kyra M4 chips with the
# probe's USB timing (probexsim --usb-timing, one report per millisecond).
#   bash scripts/perf-parallel.sh [native|win32] [stage folder]
# Needs the release tree built (scripts/build.sh native or win32); the win32
# build runs under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${1:-native}
stage=${2:-$root/stage/$build}
work=$root/build/perf-parallel-$build
rm -rf "$work"
mkdir -p "$work"
count=4
source scripts/staged-programs.sh
export PROBEX_MSGBOX_LOG=$(winpath "$work/messageboxes.log")
pids=()
list=
for i in $(seq 0 $((count - 1))); do
  if [ "$build" = win32 ]; then
    endpoint='\\.\pipe\probex-par'$$-$i'-vid_1d7f&pid_0002'
  else
    endpoint=/tmp/probex/par$$-$i-vid_1d7f\&pid_0002
  fi
  $sim --mcu KYRAM4 --state "$(winpath "$work/chip$i.state")" --endpoint "$endpoint" \
    --quit-file "$(winpath "$work/quit")" --usb-timing >"$work/probexsim$i.log" 2>&1 &
  pids+=($!)
  list=$list$endpoint$sep
done
stop() { touch "$work/quit"; wait "${pids[@]}" 2>/dev/null || true; }
trap stop EXIT
for i in $(seq 0 $((count - 1))); do
  for _ in $(seq 400); do
    grep -q "probexsim: ready at" "$work/probexsim$i.log" 2>/dev/null && break
    sleep 0.05
  done
done
export PROBEX_VIRTUAL=$list
head -c 32768 /dev/urandom >"$work/image.bin"
image=$(winpath "$work/image.bin")

now() { date +%s.%N; }
t0=$(now)
$cmd -P 0 -F "$image" >"$work/one.out" 2>&1 || { cat "$work/one.out"; exit 1; }
t1=$(now)
runs=()
for i in $(seq 0 $((count - 1))); do
  $cmd -P "$i" -F "$image" >"$work/run$i.out" 2>&1 &
  runs+=($!)
done
status=0
for p in "${runs[@]}"; do wait "$p" || status=1; done
t2=$(now)
[ $status -eq 0 ] || { cat "$work"/run*.out; exit 1; }
one=$(echo "$t1 - $t0" | bc)
four=$(echo "$t2 - $t1" | bc)
printf '%s, one probe   : %.2f s\n' "$build" "$one"
printf '%s, four probes : %.2f s (all verified)\n' "$build" "$four"
printf '%s, ratio       : %.2f\n' "$build" "$(echo "$four / $one" | bc -l)"
