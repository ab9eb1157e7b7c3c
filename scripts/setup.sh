#!/usr/bin/env bash
# Installs everything both builds and their tests need, from Debian's packages.
set -euo pipefail
packages=(g++ cmake ninja-build googletest libhidapi-dev libbenchmark-dev pkg-config nlohmann-json3-dev
          g++-mingw-w64-i686 wine wine32:i386 xvfb xauth sdcc sdcc-ucsim imagemagick x11-apps
          ccache nsis python3 dpkg-dev clang fonts-wqy-microhei luajit emacs-nox)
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

# From the npm registry at the versions of the committed lock files: the DAP
# client test support (tests/dap) and the VS Code extension's packer
# (editors/vsce). Each installed again only when its node_modules is missing
# or its lock changed.
root="$(cd "$(dirname "$0")/.." && pwd)"
for folder in "$root/tests/dap" "$root/editors/vsce"; do
  if ! cmp -s "$folder/package-lock.json" "$folder/node_modules/.probex-installed-lock" 2>/dev/null; then
    (cd "$folder" && npm ci --no-audit --no-fund --loglevel=error &&
     cp package-lock.json node_modules/.probex-installed-lock)
  fi
done
