#!/usr/bin/env bash
# The Debian package, unpacked into a temporary root, programs a chip on the
# virtual probe with the installed probexcmd (started through its launcher in
# usr/bin) and the installed probexsim; its probexdap answers a client, and
# it carries the VS Code extension.
#   bash deb_install_test.sh PACKAGE_DIR
# Exit 77 (skipped) when the package has not been built.
set -uo pipefail
dir=${1:?package folder}
deb=$(ls "$dir"/probex_*.deb 2>/dev/null | head -1)
if [ -z "$deb" ]; then
  echo "SKIPPED: no Debian package in $dir; build it with: bash scripts/package.sh"
  exit 77
fi
work=$(mktemp -d /tmp/probex-deb-XXXXXX)
root=$work/root
quit=$work/quit
cleanup() { touch "$quit"; wait 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
fail() { echo "FAILED: $*"; exit 1; }
# The package.json inside a .vsix (a zip).
packed_manifest() {
  python3 -c 'import sys, zipfile; sys.stdout.write(zipfile.ZipFile(sys.argv[1]).read("extension/package.json").decode())' "$1"
}

dpkg-deb -x "$deb" "$root" || fail "dpkg-deb -x $deb"
for f in usr/bin/probexcmd usr/bin/probexsim usr/bin/probexdap usr/lib/probex/probexdap \
         usr/lib/probex/probexcmd usr/lib/probex/Progapi.so \
         usr/lib/probex/Hidwire.so usr/lib/probex/Packwright.so \
         usr/lib/probex/KYRA_ICE/KYRAM1/KYRAM1.ini usr/lib/udev/rules.d/70-probex.rules \
         usr/share/man/man1/probexcmd.1.gz; do
  [ -e "$root/$f" ] || fail "$f is not in the package"
done
grep -q 'ATTRS{idVendor}=="1d7f"' "$root/usr/lib/udev/rules.d/70-probex.rules" || fail "udev rule"
zcat "$root/usr/share/man/man1/probexcmd.1.gz" | grep -q '^\.SH EXIT STATUS' || fail "manual page"
dpkg-deb -f "$deb" Depends | grep -q libhidapi-hidraw0 || fail "Depends lacks libhidapi-hidraw0"

# The VS Code extension, once, in /usr/share/probex, at the package's version.
version=$(dpkg-deb -f "$deb" Version)
vsix=usr/share/probex/probex-$version.vsix
[ -f "$root/$vsix" ] || fail "$vsix is not in the package"
[ -z "$(find "$root/usr/lib/probex" -name '*.vsix')" ] || fail "a .vsix in the bundle folder"
packed_manifest "$root/$vsix" | grep -q '"type": "probex"' ||
  fail "$vsix does not declare the probex debug type"
# probexdap, through its launcher from another folder, answers a client.
request='{"seq":1,"type":"request","command":"initialize","arguments":{"adapterID":"probex"}}'
answer=$(cd "$work" && printf 'Content-Length: %d\r\n\r\n%s' ${#request} "$request" |
         env -u LD_LIBRARY_PATH PATH="$root/usr/bin:/usr/bin:/bin" timeout 20 probexdap)
grep -q '"command":"initialize".*"success":true' <<<"$answer" || fail "probexdap answered: $answer"

endpoint=/tmp/probex/deb$$-vid_1d7f\&pid_0002
"$root/usr/bin/probexsim" --mcu KYRAM1 --state "$work/chip.state" --endpoint "$endpoint" \
  --quit-file "$quit" --strict >"$work/probexsim.log" 2>&1 &
sim=$!
for _ in $(seq 400); do
  grep -q "probexsim: ready at" "$work/probexsim.log" 2>/dev/null && break
  sleep 0.05
done
grep -q "probexsim: ready at" "$work/probexsim.log" || { cat "$work/probexsim.log"; fail "probexsim"; }

head -c 1500 /dev/urandom >"$work/image.bin"
export PROBEX_VIRTUAL=$endpoint PROBEX_MSGBOX_LOG=$work/boxes.log
# From another folder, with nothing of the build tree on any search path.
output=$(cd "$work" && env -u LD_LIBRARY_PATH PATH="$root/usr/bin:/usr/bin:/bin" \
         probexcmd -F image.bin 2>&1)
status=$?
echo "$output"
[ $status -eq 0 ] || fail "probexcmd exit status $status"
grep -qx "ID is 0x4b590181" <<<"$output" || fail "chip ID"
grep -qx "Verify ok" <<<"$output" || fail "verification"
touch "$quit"
wait $sim || fail "probexsim saw a protocol violation: $(cat "$work/probexsim.log")"
# The chip's code memory, after the state file's 29-byte header, holds the image.
cmp -n 1500 "$work/image.bin" <(tail -c +30 "$work/chip.state") || fail "the chip does not hold the image"
echo "ok"
