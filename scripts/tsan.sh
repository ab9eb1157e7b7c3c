#!/usr/bin/env bash
# ThreadSanitizer run of the debug-mode tests: the 8051 core's debug target,
# the debug stack through the staged transport, the virtual probe behind the
# real transport, and the driver's stop requests against its run thread.
# Builds build/tsan (-DPROBEX_TSAN=ON, the machine's g++, its own staged tree
# in build/tsan/stage) with only what those tests need.
#   bash scripts/tsan.sh
# Fails when a test fails or any process of the run (the staged probexsim
# included) reports a race; the reports are kept in build/tsan/reports/.
set -euo pipefail
cd "$(dirname "$0")/.."
tree=build/tsan
common=(-G Ninja)
if command -v ccache >/dev/null 2>&1; then
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$(pwd)} CCACHE_NOHASHDIR=1
  common+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B "$tree" "${common[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPROBEX_TSAN=ON \
  -DPROBEX_SANITIZE=OFF -DPROBEX_STAGE_DIR="$(pwd)/$tree/stage" >/dev/null
tests=(mcs51core_tests sim_debug_stack_tests sim_transport_tests driver_unit_tests
       driver_fault_matrix_tests)
cmake --build "$tree" -j "$(nproc)" --target "${tests[@]}"

reports="$(pwd)/$tree/reports"
rm -rf "$reports"
mkdir -p "$reports"
# Every process started by the tests writes its reports there; exit code 66
# marks a process that reported.
export TSAN_OPTIONS="log_path=$reports/tsan exitcode=66 second_deadlock_stack=1 ${TSAN_OPTIONS:-}"
status=0
(cd "$tree" && GTEST_FILTER='DebugTarget*' ctest -R '^mcs51core_tests$' --output-on-failure) ||
  status=1
(cd "$tree" && ctest -R '^(sim_debug_stack_tests|sim_transport_tests)$' --output-on-failure) ||
  status=1
# The driver's run thread against stop requests from a second thread: in
# process, and through the staged stack with the probe failing or unplugged
# under the stop request.
(cd "$tree" && GTEST_FILTER='DriverSession*' ctest -R '^driver_unit_tests$' --output-on-failure) ||
  status=1
(cd "$tree" && GTEST_FILTER='*Stop*' ctest -R '^driver_fault_matrix_tests$' --output-on-failure) ||
  status=1

shopt -s nullglob
found=("$reports"/tsan*)
if [ ${#found[@]} -gt 0 ]; then
  echo "tsan.sh: ThreadSanitizer reported in ${#found[@]} process(es):" >&2
  for report in "${found[@]}"; do
    echo "---- $report" >&2
    head -n 60 "$report" >&2
  done
  status=1
fi
[ $status -eq 0 ] && echo "tsan.sh: no race reported"
exit $status
