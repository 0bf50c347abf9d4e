#!/usr/bin/env bash
# Builds the benchmarks (preset bench: the linux preset's flags, as the
# library ships) and runs them: the library's exports against a client on
# libtirpc and against bare TCP exchanges, on loopback against the
# simulator, then system calls, instructions (callgrind) and heap use per
# export; prints the tables. Installs what is missing from Debian's
# packages first and starts rpcbind (the libtirpc client looks the program
# up there) when nothing listens on port 111, stopping it again at the end.
# Then the list's decode and copy-out against its floor from memory, in this
# build and, where the MinGW-w64 cross compiler and Wine are installed
# (scripts/setup.sh installs them), in the Windows cross build under Wine.
# Then the console's fleet mode against a shell loop (bench/fleet.sh), and
# the exporter's cost per probe (exporter_bench).
#   scripts/bench.sh [admin_bench arguments, e.g. --benchmark_repetitions=9
#                     or --costs-only]
#   BENCH_BUILD_DIR=DIR scripts/bench.sh   build in DIR instead of build/bench
#   BENCH_BUILD_TYPE=Release BENCH_BUILD_DIR=DIR scripts/bench.sh
#                                          another build type beside it
# As root, admin_bench runs its measurements as uid/gid 65534 (see
# bench/README.md).
set -euo pipefail
source "$(dirname "$0")/common.sh"
cd "$top"

scripts/setup.sh --bench

if [ -n "${BENCH_BUILD_DIR:-}" ] || [ -n "${BENCH_BUILD_TYPE:-}" ]; then
  build_dir=${BENCH_BUILD_DIR:-$top/build/bench-${BENCH_BUILD_TYPE,,}}
  cmake --preset bench -B "$build_dir" ${BENCH_BUILD_TYPE:+-DCMAKE_BUILD_TYPE=$BENCH_BUILD_TYPE} \
    >/dev/null
  cmake --build "$build_dir" -j "$jobs"
else
  build_dir=$top/build/bench
  build_preset bench
fi

start_rpcbind
trap stop_rpcbind EXIT

echo "=== admin_bench ($(nproc) cores)"
"$build_dir/bench/admin_bench" "$@"

echo "=== the list's decode and copy-out against its floor, from memory"
"$build_dir/bench/admin_list_decode"

echo "=== the same, Windows cross build (windows preset's flags) under Wine"
if command -v i686-w64-mingw32-g++-posix >/dev/null && command -v wine >/dev/null; then
  win_dir=${BENCH_WINDOWS_BUILD_DIR:-$top/build/windows-bench}
  cmake --preset windows -B "$win_dir" -DTALVANE_BUILD_BENCH=ON -DTALVANE_BUILD_TESTS=OFF \
    -DTALVANE_BUILD_TOOLS=OFF >/dev/null
  cmake --build "$win_dir" -j "$jobs" --target admin_list_decode >/dev/null
  cmake/wine-run.sh "$win_dir/bench/admin_list_decode.exe"
else
  echo "skipped: no MinGW-w64 cross compiler or Wine (scripts/setup.sh installs them)"
fi

echo "=== talvane-admin --servers against xargs, 1,000 simulated hosts"
bench/fleet.sh "$build_dir/tools"

echo "=== talvane-exporter: CPU and wall time per probe, 10,000 simulated hosts"
"$build_dir/bench/exporter_bench"
