# Sourced: a Wine prefix of the build's own, and a persistent wineserver so
# each program start costs milliseconds, not seconds.
export WINEPREFIX="${WINEPREFIX:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/build/win32/wineprefix}"
export WINEDEBUG=-all
# No Mono or Gecko installer prompts in a fresh prefix.
export WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$WINEPREFIX"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  wineboot -i >/dev/null 2>&1 </dev/null || true
fi
wineserver -p >/dev/null 2>&1 </dev/null &
# Start Wine's background services now, detached from any output pipe: a
# service started by the first test would inherit CTest's pipe and, kept
# alive by the persistent server, make CTest wait for it forever.
wine cmd.exe /c exit >/dev/null 2>&1 </dev/null || true
