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

source "$(dirname "$0")/support/harness.sh"
start_sim fixture --control "${sim_args[@]}" || exit 1
export TALVANE_SIM_PORT=$fixture_port ONCRPC_PMAP_PORT=$fixture_port
"$@"
