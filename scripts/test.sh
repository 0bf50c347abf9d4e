#!/usr/bin/env bash
# Runs every test: the Linux suites, the same suites with AddressSanitizer
# and UndefinedBehaviorSanitizer, and the Windows DLL and suites under Wine.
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
for preset in linux asan windows; do
  echo "=== $preset: build"
  build_preset "$preset"
  echo "=== $preset: test"
  ctest --preset "$preset" -j "$jobs" || status=1
done
# The benchmarks are built, not run, so that they cannot rot.
echo "=== bench: build"
build_preset bench >/dev/null || status=1
exit $status
