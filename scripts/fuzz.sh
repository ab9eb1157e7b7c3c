#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build/fuzz (-DPROBEX_FUZZ=ON, only
# the fuzz targets) and runs every one of them, each for the given number of
# seconds over its seed corpus. A short default keeps a CI run of all targets
# within a minute; give a bigger number for a long run by hand.
#   bash scripts/fuzz.sh [seconds-per-target]        (default 5)
# Every target is made by probex_fuzz_target (cmake/Fuzzing.cmake) and named
# fuzz_*; its seeds are read from <component>/fuzz/corpus/<target>/ and never
# changed; inputs the fuzzer finds go to build/fuzz/corpus/<target>/. A
# crash or sanitizer report leaves the input in build/fuzz/findings/<target>/
# (replay: the target with the file as its argument) and makes the exit status 1.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-5}
if ! [[ $seconds =~ ^[0-9]+$ ]] || [ "$seconds" -eq 0 ]; then
  echo "usage: scripts/fuzz.sh [seconds-per-target]" >&2
  exit 2
fi
if ! command -v clang++ >/dev/null 2>&1; then
  echo "fuzz.sh: clang++ is missing (scripts/setup.sh installs clang)" >&2
  exit 2
fi

tree=build/fuzz
common=(-G Ninja)
if command -v ccache >/dev/null 2>&1; then
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$(pwd)} CCACHE_NOHASHDIR=1
  common+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
CC=clang CXX=clang++ cmake -S . -B "$tree" "${common[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPROBEX_FUZZ=ON -DPROBEX_STAGE_DIR="$(pwd)/$tree/stage" >/dev/null

mapfile -t targets < <(cmake --build "$tree" --target help |
  sed -n 's/^\(fuzz_[A-Za-z0-9_]*\): .*/\1/p' | sort -u)
if [ ${#targets[@]} -eq 0 ]; then
  echo "fuzz.sh: no fuzz targets in $tree" >&2
  exit 1
fi
cmake --build "$tree" -j "$(nproc)" --target "${targets[@]}"

failed=()
for target in "${targets[@]}"; do
  exe=$(find "$tree" -type f -perm -u+x -name "$target" -not -path "*/CMakeFiles/*" | head -n 1)
  if [ -z "$exe" ]; then
    echo "fuzz.sh: $target was not built" >&2
    failed+=("$target")
    continue
  fi
  # The component's source folder mirrors the target's folder in the tree.
  source_dir=$(dirname "${exe#"$tree"/}")
  seeds=()
  if [ -d "$source_dir/corpus/$target" ]; then
    seeds=("$source_dir/corpus/$target")
  fi
  work="$tree/corpus/$target"
  findings="$tree/findings/$target"
  log="$tree/logs/$target.log"
  mkdir -p "$work" "$findings" "$(dirname "$log")"
  start=$SECONDS
  if "$exe" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=256 \
       -max_len=4096 -print_final_stats=1 -artifact_prefix="$findings/" \
       "$work" "${seeds[@]}" >"$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    echo "ok      $target  $((SECONDS - start)) s, ${runs:-?} runs"
  else
    echo "FAILED  $target  (log: $log, input in $findings/)"
    grep -E "ERROR|SUMMARY|==[0-9]+==|^[A-Za-z ]+: " "$log" | head -n 15 || tail -n 20 "$log"
    failed+=("$target")
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz.sh: ${#failed[@]} of ${#targets[@]} targets failed: ${failed[*]}" >&2
  exit 1
fi
echo "fuzz.sh: ${#targets[@]} targets ran ${seconds} s each without a finding"
