#!/bin/sh
# Runs the progress-dialog test and photographs the screen while the dialog
# shows "Proggramming...". Arguments: folder for the picture (Unix path), the
# same folder as the test program sees it, then the test command.
out=$1
seen=$2
shift 2
mkdir -p "$out"
rm -f "$out/dialog-up" "$out/shot-done" "$out/progress-dialog.png"
PORT_DIALOG_DIR="$seen" "$@" &
pid=$!
i=0
while [ ! -e "$out/dialog-up" ] && kill -0 "$pid" 2>/dev/null && [ "$i" -lt 600 ]; do
  sleep 0.1
  i=$((i + 1))
done
if [ -e "$out/dialog-up" ]; then
  import -window root "$out/progress-dialog.png" ||
    { xwd -root -silent -out "$out/progress-dialog.xwd" && convert "xwd:$out/progress-dialog.xwd" "$out/progress-dialog.png"; }
fi
touch "$out/shot-done"
wait "$pid"
status=$?
if [ ! -s "$out/progress-dialog.png" ]; then
  echo "no screenshot of the progress dialog was taken"
  [ "$status" -eq 0 ] && status=1
fi
exit "$status"
