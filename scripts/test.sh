#!/usr/bin/env bash
# Runs every test: the Linux suites, the same suites with AddressSanitizer
# and UndefinedBehaviorSanitizer, the Windows DLL and suites under Wine,
# ThreadSanitizer over the concurrent suites, the fuzz targets, and a
# check that the sources follow .clang-format.
set -euo pipefail
source "$(dirname "$0")/common.sh"
cd "$top"

scripts/setup.sh
start_rpcbind
trap stop_rpcbind EXIT

export WINEDEBUG=-all
# Wine makes its prefix on first use; do it once, before the timed tests.
if [ ! -d "${WINEPREFIX:-$HOME/.wine}/drive_c" ]; then
  wineboot -i >/dev/null 2>&1 || true
fi

status=0
# The sources follow .clang-format (scripts/format.sh rewrites them).
echo "=== format"
scripts/format.sh --check || status=1

for preset in linux asan windows; do
  echo "=== $preset: build"
  build_preset "$preset"
  echo "=== $preset: test"
  ctest --preset "$preset" -j "$jobs" || status=1
done
# ThreadSanitizer over the suites where threads meet: sixteen callers at
# once, the frame and its lock, the platform layer, the engine's contexts
# and fan-out, and Clients on threads of their own.
echo "=== tsan: build"
build_preset tsan >/dev/null
echo "=== tsan: test"
ctest --preset tsan -j "$jobs" -R 'stress_concurrency|core_|platform_test|engine_tests|cpp_client_tests' || status=1

# Every fuzz target for a bounded time; a crash fails the run.
echo "=== fuzz"
scripts/fuzz.sh "${TALVANE_FUZZ_SECONDS:-20}" || status=1

# The benchmarks are built, not run, so that they cannot rot.
echo "=== bench: build"
build_preset bench >/dev/null || status=1
exit $status
