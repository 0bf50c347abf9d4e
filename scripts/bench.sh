#!/usr/bin/env bash
# Builds the benchmarks (preset bench) and runs them: the library's exports
# against a client on libtirpc and against bare TCP exchanges, on loopback
# against the simulator, then system calls, instructions (callgrind) and
# heap use per export; prints the tables. Installs what is missing from
# Debian's packages first and starts rpcbind (the libtirpc client looks the
# program up there) when nothing listens on port 111, stopping it again at
# the end. Then the console's fleet mode against a shell loop
# (bench/fleet.sh).
#   scripts/bench.sh [admin_bench arguments, e.g. --benchmark_repetitions=9]
#   BENCH_BUILD_DIR=DIR scripts/bench.sh   build in DIR instead of build/bench
# As root, admin_bench runs its measurements as uid/gid 65534 (see
# bench/README.md).
set -euo pipefail
source "$(dirname "$0")/common.sh"
cd "$top"

scripts/setup.sh --bench

if [ -n "${BENCH_BUILD_DIR:-}" ]; then
  build_dir=$BENCH_BUILD_DIR
  cmake --preset bench -B "$build_dir" >/dev/null
  cmake --build "$build_dir" -j "$jobs"
else
  build_dir=$top/build/bench
  build_preset bench
fi

start_rpcbind
trap stop_rpcbind EXIT

echo "=== admin_bench ($(nproc) cores)"
"$build_dir/bench/admin_bench" "$@"

echo "=== talvane-admin --servers against xargs, 1,000 simulated hosts"
bench/fleet.sh "$build_dir/tools"
