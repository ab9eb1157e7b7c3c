# Sourced with $build (native or win32) and $stage set: how the scripts run
# the staged virtual probe and programmer, and write paths for them
# (winpath: the build's own path form; sep: PROBEX_VIRTUAL's separator).
if [ "$build" = win32 ]; then
  source scripts/wine-env.sh
  sim="wine $stage/probexsim.exe"
  cmd="wine $stage/probexcmd.exe"
  winpath() { echo "Z:$(echo "$1" | tr / '\\')"; }
  sep=';'
else
  sim="$stage/probexsim"
  cmd="$stage/probexcmd"
  winpath() { echo "$1"; }
  sep=':'
fi
