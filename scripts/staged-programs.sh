# Sourced with $build (native or win32) and $stage set: how the scripts run
# the staged programs and write paths for them (run: a program of this build;
# winpath: the build's own path form; sep: PROBEX_VIRTUAL's separator; exe and
# module: the file name endings; sim, cmd: the virtual probe and the
# programmer, ready to run).
if [ "$build" = win32 ]; then
  source scripts/wine-env.sh
  run() { wine "$@"; }
  winpath() { echo "Z:$(echo "$1" | tr / '\\')"; }
  sep=';'
  exe=.exe
  module=.dll
else
  run() { "$@"; }
  winpath() { echo "$1"; }
  sep=':'
  exe=
  module=.so
fi
sim="run $stage/probexsim$exe"
cmd="run $stage/probexcmd$exe"
