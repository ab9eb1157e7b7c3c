#!/bin/sh
# Runs a test program and photographs the screen whenever it asks: the
# program (told the folder in SCREENSHOT_DIR) writes NAME.up while a window
# is shown, waits for NAME.done, and the picture is kept as NAME.png.
# Arguments: folder for the pictures (Unix path), the same folder as the test
# program sees it, the names of the pictures that must be taken, then the
# test command.
out=$1
seen=$2
wanted=$3
shift 3
mkdir -p "$out"
rm -f "$out"/*.up "$out"/*.done "$out"/*.png
SCREENSHOT_DIR="$seen" "$@" &
pid=$!
shoot() {
  for marker in "$out"/*.up; do
    [ -e "$marker" ] || continue
    name=$(basename "$marker" .up)
    [ -e "$out/$name.done" ] && continue
    import -window root "$out/$name.png" ||
      { xwd -root -silent -out "$out/$name.xwd" && convert "xwd:$out/$name.xwd" "$out/$name.png"; }
    touch "$out/$name.done"
  done
}
while kill -0 "$pid" 2>/dev/null; do
  shoot
  sleep 0.1
done
wait "$pid"
status=$?
for name in $wanted; do
  if [ ! -s "$out/$name.png" ]; then
    echo "no screenshot $name.png was taken"
    [ "$status" -eq 0 ] && status=1
  fi
done
exit "$status"
