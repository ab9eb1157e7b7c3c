#!/usr/bin/env bash
# Builds the installable packages into build/packages/:
#   probex_<version>_amd64.deb     Debian package of the Linux release tree (CPack)
#   probex-<version>-setup.exe     Windows installer of stage/win32 (NSIS)
# Needs the release trees built (scripts/build.sh native win32); a package
# whose tree is missing is left out with a note.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
out=$root/build/packages
mkdir -p "$out"
version=$(sed -n 's/^set(PROBEX_PACKAGE_VERSION \(.*\))$/\1/p' packaging/CMakeLists.txt)

if [ -f build/native/CPackConfig.cmake ] && [ -x stage/native/probexcmd ]; then
  rm -f "$out"/probex_*.deb
  (cd build/native && cmake --build . --target staged >/dev/null && cpack -G DEB >/dev/null)
  cp build/native/cpack/probex_"$version"_*.deb "$out"/
  echo "package: $(ls "$out"/probex_*.deb)"
else
  echo "package: no Debian package (build the release tree: bash scripts/build.sh native)"
fi

if [ -f stage/win32/probexcmd.exe ]; then
  rm -f "$out"/probex-*-setup.exe
  makensis -V2 -DSTAGE="$root/stage/win32" -DVERSION="$version" \
    -DOUTFILE="$out/probex-$version-setup.exe" packaging/windows/probex.nsi
  echo "package: $out/probex-$version-setup.exe"
else
  echo "package: no Windows installer (build the Windows tree: bash scripts/build.sh win32)"
fi
