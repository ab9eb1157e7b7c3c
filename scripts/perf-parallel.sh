#!/usr/bin/env bash
# Four programmers at once on four virtual probes against one alone: erase,
# program, read back and verify a 32 KiB image on Kyra M4 chips with the
# probe's USB timing (probexsim --usb-timing, one report per millisecond).
#   bash scripts/perf-parallel.sh [stage folder]      (default stage/native)
# Needs the release tree built (scripts/build.sh native).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
stage=${1:-$root/stage/native}
work=$root/build/perf-parallel
rm -rf "$work"
mkdir -p "$work"
export PROBEX_MSGBOX_LOG=$work/messageboxes.log
count=4
pids=()
list=
for i in $(seq 0 $((count - 1))); do
  endpoint=/tmp/probex/par$$-$i-vid_1d7f\&pid_0002
  "$stage/probexsim" --mcu KYRAM4 --state "$work/chip$i.state" --endpoint "$endpoint" \
    --quit-file "$work/quit" --usb-timing >"$work/probexsim$i.log" 2>&1 &
  pids+=($!)
  list=$list$endpoint:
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

now() { date +%s.%N; }
t0=$(now)
"$stage/probexcmd" -P 0 -F "$work/image.bin" >"$work/one.out" 2>&1 || { cat "$work/one.out"; exit 1; }
t1=$(now)
runs=()
for i in $(seq 0 $((count - 1))); do
  "$stage/probexcmd" -P "$i" -F "$work/image.bin" >"$work/run$i.out" 2>&1 &
  runs+=($!)
done
status=0
for p in "${runs[@]}"; do wait "$p" || status=1; done
t2=$(now)
[ $status -eq 0 ] || { cat "$work"/run*.out; exit 1; }
one=$(echo "$t1 - $t0" | bc)
four=$(echo "$t2 - $t1" | bc)
printf 'one probe   : %.2f s\n' "$one"
printf 'four probes : %.2f s (all verified)\n' "$four"
printf 'ratio       : %.2f\n' "$(echo "$four / $one" | bc -l)"
