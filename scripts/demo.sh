#!/usr/bin/env bash
# The main job, on the virtual probe: program a sample 8051 image into a
# simulated Kyra M1 with probexcmd and show the verified result; then a short
# debug session through the IDE driver with uvhost (download a sample
# program, stop at a breakpoint, show the registers and a variable).
#   bash scripts/demo.sh [image.bin]
# The chip's memories persist in build/demo/KYRAM1.state between runs.
# Exit status: probexcmd's (0 verified); 3 when only the debug session failed.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
stage=$root/stage/native
image=${1:-$root/probexcmd/samples/blink.bin}

# Build the native release tree, and only it, when something the demo needs
# has not been staged yet: a first run programs the chip without waiting for
# the Windows build or the tests.
for f in "$stage/probexcmd" "$stage/Progapi.so" "$stage/Hidwire.so" "$stage/Packwright.so" \
         "$stage/probexsim" "$stage/KYRA_ICE/KYRAM1/KYRAM1.ini" \
         "$stage/uvhost" "$stage/Vantor8051.so" "$stage/KYRA_ICE/Portwright.so"; do
  if [ ! -e "$f" ]; then
    echo "== building the native release tree (scripts/build.sh native)"
    bash scripts/build.sh native
    break
  fi
done

demo=$root/build/demo
mkdir -p "$demo"
state=$demo/KYRAM1.state
log=$demo/probexsim.log
quit=$demo/quit
# The endpoint path carries the USB IDs, as a HID interface path does.
endpoint=/tmp/probex/demo-$$-vid_1d7f\&pid_0002
rm -f "$quit" "$log"

echo "== starting the virtual probe with a Kyra M1 (chip state: ${state#$root/})"
"$stage/probexsim" --mcu KYRAM1 --state "$state" --endpoint "$endpoint" \
  --quit-file "$quit" --strict --cpu-hz 1000000 >"$log" 2>&1 &
sim=$!
stop_sim() {
  touch "$quit"
  wait "$sim" 2>/dev/null || true
  rm -f "$quit"
}
trap stop_sim EXIT
for _ in $(seq 200); do
  grep -q "probexsim: ready at" "$log" 2>/dev/null && break
  kill -0 "$sim" 2>/dev/null || { cat "$log"; exit 1; }
  sleep 0.05
done
grep -q "probexsim: ready at" "$log" || { echo "the virtual probe did not start"; cat "$log"; exit 1; }

# The transport lists virtual probes after the real HID devices.
export PROBEX_VIRTUAL=$endpoint
echo "== $ probexcmd -PE 512 -S 0 -F ${image#$root/}"
set +e
"$stage/probexcmd" -PE 512 -S 0 -F "$image"
status=$?
set -e
echo "== probexcmd exit status: $status ($( [ $status -eq 0 ] && echo verified || echo FAILED ))"
[ $status -eq 0 ] || exit $status

# The IDE's part, played by uvhost: it loads the driver Vantor8051, which
# downloads the program and debugs it on the same virtual probe. The driver
# keeps its Flash Download settings in Vantor/DebugSettings.ini below the
# current folder, so the session runs in build/demo.
program=$root/uvhost/samples/counter.ihx
session=(--mcu KYRAM1 --load "$program" start download end
         start-debug "break Tick" go regs "print x:counter 2" "step 4" "print x:counter 2"
         "go" "print x:counter 2" end)
echo "== $ uvhost ${session[*]/#$root\//}"
set +e
(cd "$demo" && PROBEX_MSGBOX_LOG=$demo/messages.log "$stage/uvhost" "${session[@]}")
debug=$?
set -e
echo "== uvhost exit status: $debug ($( [ $debug -eq 0 ] && echo "every command succeeded" || echo FAILED ))"
[ $debug -eq 0 ] || exit 3
exit 0
