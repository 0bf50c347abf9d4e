#!/usr/bin/env bash
# The demo: builds the library, starts the task server simulator on
# loopback, runs an administration session through talvane-admin against
# it, and stops the simulator whatever happens.
set -euo pipefail
source "$(dirname "$0")/common.sh"
cd "$top"

scripts/setup.sh --linux
echo "=== building (first run takes a minute)"
build_preset linux >/dev/null

bin=build/linux/tools
sim_out=$(mktemp)
"$bin/tasksrv-sim/talvane-tasksrv-sim" --port 0 >"$sim_out" 2>"$sim_out.log" &
sim=$!
trap 'kill $sim 2>/dev/null; wait $sim 2>/dev/null; rm -f "$sim_out" "$sim_out.log"; echo "=== simulator stopped"' EXIT
for _ in $(seq 1 100); do
  port=$(head -n 1 "$sim_out" | tr -dc 0-9)
  [ -n "$port" ] && break
  sleep 0.05
done
echo "=== simulator listening on 127.0.0.1:$port"
# No system portmapper needed: the simulator answers the port look-up itself.
export ONCRPC_PMAP_PORT=$port

step() {
  echo
  echo "\$ talvane-admin $*"
  "$bin/admin/talvane-admin" "$@" || echo "(exit status $?)"
}

server=(--server 127.0.0.1)
have() { "$bin/admin/talvane-admin" --help | grep -q "^  $1"; }

step "${server[@]}" ping
step "${server[@]}" version
step "${server[@]}" version --raw
if have status; then step "${server[@]}" status; fi
if have "db start"; then step "${server[@]}" db start; fi
if have "tasks list"; then step "${server[@]}" tasks list; fi
if have "task add"; then step "${server[@]}" task add --name DEMO1 --command "demo.exe --once"; fi
if have "task start"; then step "${server[@]}" task start DEMO1; fi
if have "lock take"; then step "${server[@]}" lock take; fi
if have "lock release"; then step "${server[@]}" lock release; fi
if have "roles list"; then step "${server[@]}" roles list --ex; fi
if have "acl get"; then step "${server[@]}" acl get; fi
if have "bpc get"; then step "${server[@]}" bpc get; fi
step message -126
