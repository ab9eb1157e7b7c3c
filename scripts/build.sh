#!/usr/bin/env bash
# Configures and builds the trees; each stages itself.
#   bash scripts/build.sh [native] [native-test] [win32]     (default: all three)
#   native       release build, no sanitizers: stage/native/, what Linux users get
#   native-test  the same source with AddressSanitizer and UBSan, for the tests;
#                stages build/native-test/stage/
#   win32        release build for Windows (MinGW): stage/win32/
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
trees=("$@")
[ ${#trees[@]} -gt 0 ] || trees=(native native-test win32)
common=(-G Ninja)
# A compiler cache, when installed, makes rebuilds of unchanged sources cheap.
if command -v ccache >/dev/null 2>&1; then
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$(pwd)} CCACHE_NOHASHDIR=1
  common+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
for tree in "${trees[@]}"; do
  case $tree in
    native)
      cmake -S . -B build/native "${common[@]}" -DCMAKE_BUILD_TYPE=Release \
            -DPROBEX_SANITIZE=OFF >/dev/null ;;
    native-test)
      cmake -S . -B build/native-test "${common[@]}" -DCMAKE_BUILD_TYPE=Debug \
            -DPROBEX_SANITIZE=ON -DPROBEX_STAGE_DIR="$(pwd)/build/native-test/stage" >/dev/null ;;
    win32)
      cmake -S . -B build/win32 "${common[@]}" -DCMAKE_BUILD_TYPE=Release \
            -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-win32.cmake >/dev/null ;;
    *) echo "unknown tree: $tree" >&2; exit 2 ;;
  esac
  if [ "$tree" = native ]; then
    # Only what users get: the tests build and run in native-test.
    cmake --build build/native -j "$jobs" --target staged
  else
    cmake --build "build/$tree" -j "$jobs"
  fi
done
