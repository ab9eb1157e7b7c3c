#!/usr/bin/env bash
# Instructions per second of `probexsim exec` against ucsim's s51 on the same
# SDCC program and the same instruction count. Builds an optimised native
# probexsim without sanitizers in build/bench-native. Not run in CI.
#   usage: benchmark.sh [INSTRUCTIONS]   (default 50000000)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
steps="${1:-50000000}"
build="$root/build/bench-native"
stage="$root/stage-bench/native"
work="$build/firmware-bench"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPROBEX_SANITIZE=OFF \
  -DPROBEX_STAGE_DIR="$stage" >/dev/null
cmake --build "$build" -j2 --target probexsim >/dev/null
mkdir -p "$work"
sdcc -mmcs51 --xram-loc 0x300 -I"$here" -o "$work/" "$here/bench.c" >/dev/null

python3 - "$stage/probexsim" "$work/bench.ihx" "$steps" <<'PY'
import json, os, subprocess, sys, time

probexsim, ihx, steps = sys.argv[1], sys.argv[2], int(sys.argv[3])

def measure(cmd, stdin=None):
    """Wall time and CPU time (user + system) of one run of cmd."""
    start = time.monotonic()
    p = subprocess.Popen(cmd, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                         stderr=subprocess.STDOUT, text=True)
    out, _ = p.communicate(stdin)
    wall = time.monotonic() - start
    return out, wall

def cpu_of(cmd, stdin=None):
    before = os.times()
    out, wall = measure(cmd, stdin)
    after = os.times()
    cpu = (after.children_user - before.children_user) + (after.children_system - before.children_system)
    return out, wall, cpu

out, ours_wall, ours_cpu = cpu_of([probexsim, "exec", ihx, "--steps", str(steps)])
ours_steps = json.loads(out.strip().splitlines()[-1])["steps"]
out, s51_wall, s51_cpu = cpu_of(["s51", "-b", "-t", "8051", "-c", "-", ihx],
                                "step %d\nquit\n" % steps)
print("instructions:            %d" % steps)
print("probexsim exec: %8.3f s CPU %8.3f s wall  %7.1f M instr/s (CPU)"
      % (ours_cpu, ours_wall, ours_steps / ours_cpu / 1e6))
print("s51:            %8.3f s CPU %8.3f s wall  %7.1f M instr/s (CPU)"
      % (s51_cpu, s51_wall, steps / s51_cpu / 1e6))
print("ratio (CPU time):  %.1fx" % (s51_cpu / ours_cpu))
print("ratio (wall time): %.1fx" % (s51_wall / ours_wall))
PY
