#!/usr/bin/env bash
# Builds the libFuzzer targets (the fuzz preset) and runs every one for
# SECONDS (default 20), as many at once as there are processors, from the
# seed corpus in fuzz/corpus (which stays as it is). Prints the executions
# each target reached. A crash, a leak, a slow input or memory past the
# limits fails the run; the input that did it is kept under build/fuzz/.
#   scripts/fuzz.sh [SECONDS]
# TALVANE_FUZZ_BUILD_DIR=DIR builds in DIR instead of build/fuzz.
set -euo pipefail
source "$(dirname "$0")/common.sh"
cd "$top"

seconds=${1:-20}
scripts/setup.sh --fuzz
build=${TALVANE_FUZZ_BUILD_DIR:-$top/build/fuzz}
echo "=== fuzz: build"
cmake --preset fuzz -B "$build" >/dev/null
cmake --build "$build" -j "$jobs" >/dev/null
mapfile -t targets <"$build/fuzz-targets.txt"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$build/findings"

run_target() {  # run_target NAME: exit status of the fuzzer
  local t=$1 max_len=8192
  [ "$t" = fuzz_reply_record ] && max_len=16384
  mkdir -p "$work/$t"
  "$build/fuzz/$t" -max_total_time="$seconds" -max_len="$max_len" -timeout=10 \
    -rss_limit_mb=2048 -malloc_limit_mb=512 -print_final_stats=1 \
    -artifact_prefix="$build/findings/$t-" "$work/$t" "fuzz/corpus/$t" \
    >"$work/$t.log" 2>&1
}

echo "=== fuzz: ${#targets[@]} targets, ${seconds} s each"
declare -A pids
for t in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  run_target "$t" &
  pids[$t]=$!
done

status=0
total=0
for t in "${targets[@]}"; do
  rc=0
  wait "${pids[$t]}" || rc=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$t.log" | tail -n 1)
  runs=${runs:-0}
  total=$((total + runs))
  if [ "$rc" -eq 0 ]; then
    printf 'fuzz: %-26s %10d executions in %d s\n' "$t" "$runs" "$seconds"
  else
    status=1
    printf 'fuzz: %-26s FAILED (exit %d) after %d executions\n' "$t" "$rc" "$runs"
    grep -E 'ERROR|SUMMARY|==[0-9]+==|Test unit written' "$work/$t.log" | head -n 20 || true
  fi
done
echo "fuzz: $total executions over ${#targets[@]} targets"
exit $status
