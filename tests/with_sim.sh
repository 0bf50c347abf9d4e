#!/usr/bin/env bash
# with_sim.sh SIMULATOR [SIM ARGS...] -- COMMAND [ARGS...]
# Starts the simulator on a free loopback port, its control program on
# (--control), runs COMMAND with
# TALVANE_SIM_PORT (and ONCRPC_PMAP_PORT, so the runtime's port look-up
# goes to the simulator) set, then stops the simulator.
set -u
sim=$1; shift
sim_args=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do sim_args+=("$1"); shift; done
[ "${1:-}" = "--" ] && shift

out=$(mktemp)
"$sim" --port 0 --control "${sim_args[@]}" >"$out" 2>"$out.err" &
pid=$!
trap 'kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; rm -f "$out" "$out.err"' EXIT
for _ in $(seq 1 200); do
  port=$(head -n 1 "$out" 2>/dev/null | tr -dc '0-9')
  [ -n "$port" ] && break
  kill -0 "$pid" 2>/dev/null || { echo "simulator did not start:" >&2; cat "$out.err" >&2; exit 1; }
  sleep 0.05
done
[ -n "${port:-}" ] || { echo "simulator printed no port" >&2; exit 1; }
export TALVANE_SIM_PORT=$port ONCRPC_PMAP_PORT=$port
"$@"
