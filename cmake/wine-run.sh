#!/bin/sh
# Runs a Windows program of the win32 build under Wine with the build's own prefix.
: "${WINEPREFIX:=${PROBEX_WINEPREFIX:-$HOME/.probex-wine}}"
export WINEPREFIX
export WINEDEBUG="${WINEDEBUG:--all}"
exec wine "$@"
