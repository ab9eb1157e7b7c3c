#!/usr/bin/env bash
# Installs everything both builds and their tests need, from Debian's packages.
set -euo pipefail
packages=(g++ cmake ninja-build googletest libhidapi-dev libbenchmark-dev pkg-config nlohmann-json3-dev
          g++-mingw-w64-i686 wine wine32:i386 xvfb xauth sdcc sdcc-ucsim imagemagick x11-apps
          ccache nsis python3 dpkg-dev clang fonts-wqy-microhei)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
# node and npm for the DAP client tests (tests/dap), when no node is installed.
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  for p in nodejs npm; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
  done
fi
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO dpkg --add-architecture i386
  $SUDO apt-get update -q
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The DAP client test support, at the versions of the committed lock file:
# installed again only when node_modules is missing or the lock changed.
dap_tests="$(cd "$(dirname "$0")/.." && pwd)/tests/dap"
if ! cmp -s "$dap_tests/package-lock.json" "$dap_tests/node_modules/.probex-installed-lock" 2>/dev/null; then
  (cd "$dap_tests" && npm ci --no-audit --no-fund --loglevel=error &&
   cp package-lock.json node_modules/.probex-installed-lock)
fi
