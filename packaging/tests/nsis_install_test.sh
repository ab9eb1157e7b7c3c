#!/usr/bin/env bash
# The Windows installer, run silently under Wine into a temporary folder,
# installs a programmer that programs a chip on the virtual probe (the staged
# probexsim.exe of the Windows tree), probexdap.exe beside the driver, and the
# VS Code extension; it records its folder for the extension, and its
# uninstaller takes all of that away again.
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
# The package.json inside a .vsix (a zip).
packed_manifest() {
  python3 -c 'import sys, zipfile; sys.stdout.write(zipfile.ZipFile(sys.argv[1]).read("extension/package.json").decode())' "$1"
}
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
version=$(basename "$setup" | sed -n 's/^probex-\(.*\)-setup\.exe$/\1/p')
for f in probexdap.exe "probex-$version.vsix"; do
  [ -e "$target/$f" ] || fail "$f was not installed"
done
packed_manifest "$target/probex-$version.vsix" | grep -q '"type": "probex"' ||
  fail "probex-$version.vsix does not declare the probex debug type"
# Where the extension looks for probexdap.exe: the 32-bit view of HKLM.
# (reg's own complaint about a missing key may come on standard output.)
registry() { wine reg query 'HKLM\Software\Probex' /v InstallDir /reg:32 2>/dev/null | tr -d '\r' | grep -i InstallDir; }
registry | grep -qiF "$(winpath "$target")" || fail "InstallDir is not recorded: $(registry)"
# The installed probexdap.exe answers a client.
request='{"seq":1,"type":"request","command":"initialize","arguments":{"adapterID":"probex"}}'
answer=$(cd "$work" && printf 'Content-Length: %d\r\n\r\n%s' ${#request} "$request" |
         timeout 60 wine "$target/probexdap.exe" 2>/dev/null)
grep -q '"command":"initialize".*"success":true' <<<"$answer" || fail "probexdap.exe answered: $answer"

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

# The uninstaller, run in place (_?=) so that it ends before we look.
wine "$target/Uninstall-Probex.exe" /S "_?=$(winpath "$target")" || fail "uninstaller exit status $?"
for f in probexcmd.exe probexdap.exe Vantor8051.dll "probex-$version.vsix" KYRA_ICE; do
  [ ! -e "$target/$f" ] || fail "$f is left after uninstalling"
done
[ -z "$(registry)" ] || fail "InstallDir is left in the registry after uninstalling"
echo "ok"
