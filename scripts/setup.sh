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
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO dpkg --add-architecture i386
  $SUDO apt-get update -q
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
