#!/usr/bin/env bash
# The Windows installer, run silently under Wine into a temporary folder,
# installs a programmer that programs a chip on the virtual probe (the staged
# probexsim.exe of the Windows tree).
#   bash nsis_install_test.sh PACKAGE_DIR STAGE_DIR
# Run it with the Wine environment of scripts/wine-env.sh. Exit 77 (skipped)
# when the installer has not been built.
set -uo pipefail
dir=${1:?package folder}
stage=${2:?stage folder}
setup=$(ls "$dir"/probex-*-setup.exe 2>/dev/null | head -1)
if [ -z "$setup" ]; then
  echo "SKIPPED: no Windows installer in $dir; build it with: bash scripts/package.sh"
  exit 77
fi
work=$(mktemp -d /tmp/probex-nsis-XXXXXX)
quit=$work/quit
cleanup() { touch "$quit"; wait 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
fail() { echo "FAILED: $*"; exit 1; }
winpath() { echo "Z:$(echo "$1" | tr / '\\')"; }

# NSIS takes /D= unquoted, so the folder name has no spaces (Wine would quote it).
target="$work/ProbexFolder"
wine "$setup" /S "/D=$(winpath "$target")" || fail "installer exit status $?"
for f in probexcmd.exe Progapi.dll Hidwire.dll Packwright.dll KYRA_ICE/Hidwire.dll \
         KYRA_ICE/Packwright.dll KYRA_ICE/Portwright.dll KYRA_ICE/KYRAM1/KYRAM1.ini \
         Uninstall-Probex.exe; do
  [ -e "$target/$f" ] || fail "$f was not installed"
done
if [ -e "$stage/Vantor8051.dll" ]; then
  [ -e "$target/Vantor8051.dll" ] || fail "Vantor8051.dll was not installed"
fi

endpoint='\\.\pipe\probex-nsis'$$'-vid_1d7f&pid_0002'
wine "$stage/probexsim.exe" --mcu KYRAM1 --state "$(winpath "$work/chip.state")" \
  --endpoint "$endpoint" --quit-file "$(winpath "$quit")" --strict >"$work/probexsim.log" 2>&1 &
sim=$!
for _ in $(seq 600); do
  grep -q "probexsim: ready at" "$work/probexsim.log" 2>/dev/null && break
  sleep 0.05
done
grep -q "probexsim: ready at" "$work/probexsim.log" || { cat "$work/probexsim.log"; fail "probexsim"; }

head -c 1500 /dev/urandom >"$work/image.bin"
export PROBEX_VIRTUAL=$endpoint PROBEX_MSGBOX_LOG=$(winpath "$work/boxes.log")
(cd "$work" && wine "$target/probexcmd.exe" -F image.bin) >"$work/probexcmd.out" 2>&1
status=$?
output=$(tr -d '\r' <"$work/probexcmd.out")
echo "$output"
[ $status -eq 0 ] || fail "probexcmd.exe exit status $status"
grep -qx "ID is 0x4b590181" <<<"$output" || fail "chip ID"
grep -qx "Verify ok" <<<"$output" || fail "verification"
touch "$quit"
wait $sim || fail "probexsim saw a protocol violation: $(cat "$work/probexsim.log")"
cmp -n 1500 "$work/image.bin" <(tail -c +30 "$work/chip.state") || fail "the chip does not hold the image"
echo "ok"
