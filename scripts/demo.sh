#!/usr/bin/env bash
# The demo: builds the library and the tools, starts the task server
# simulator on loopback, runs an administration session through
# talvane-admin against it, and stops the simulator whatever happens.
#
# TALVANE_DEMO_BIN=DIR uses the two tools found in DIR (or in DIR/admin and
# DIR/tasksrv-sim, as a build tree's tools/ holds them) and builds nothing.
set -euo pipefail
source "$(dirname "$0")/common.sh"
cd "$top"

find_tool() {  # find_tool NAME SUBDIR: the tool's path under $TALVANE_DEMO_BIN
  local p
  for p in "$TALVANE_DEMO_BIN/$1" "$TALVANE_DEMO_BIN/$2/$1"; do
    [ -x "$p" ] && { echo "$p"; return; }
  done
  echo "demo: no $1 in $TALVANE_DEMO_BIN" >&2
  exit 1
}

if [ -n "${TALVANE_DEMO_BIN:-}" ]; then
  admin=$(find_tool talvane-admin admin)
  simulator=$(find_tool talvane-tasksrv-sim tasksrv-sim)
else
  scripts/setup.sh --linux
  echo "=== building the two tools (the first run takes a minute)"
  cmake --preset linux >/dev/null
  cmake --build --preset linux -j "$jobs" --target talvane-admin talvane-tasksrv-sim >/dev/null
  admin=build/linux/tools/admin/talvane-admin
  simulator=build/linux/tools/tasksrv-sim/talvane-tasksrv-sim
fi
admin=$(cd "$(dirname "$admin")" && pwd)/$(basename "$admin")
simulator=$(cd "$(dirname "$simulator")" && pwd)/$(basename "$simulator")

work=$(mktemp -d)
cd "$work"  # the session's files: the state file, the ACL, the request log
sim=$simulator tmp=$work
source "$top/tests/support/harness.sh"
stop_simulators() {
  local name what pid_var
  for name in session fleet; do
    pid_var=${name}_pid
    [ -n "${!pid_var:-}" ] || continue
    what="simulator"
    [ "$name" = fleet ] && what="fleet simulator"
    stop_sim "$name"
    echo "=== $what (pid ${!pid_var}) stopped"
    printf -v "$pid_var" %s ""
  done
  cd / && rm -rf "$work"
}
trap stop_simulators EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP

# The database starts stopped, so that the session has one to start; a
# start takes the simulated server a second and a half.
printf '{"service": {"status": 0}}\n' >state.json
start_sim session --state state.json --transition-ms 1500
echo "=== simulator (pid $session_pid) listening on 127.0.0.1:$session_port"
# No system portmapper needed: the simulator answers the port look-up itself.
export ONCRPC_PMAP_PORT=$session_port

server=(--server 127.0.0.1)
shown() {  # the words as a shell reader would type them
  local w out=""
  for w in "$@"; do
    [[ "$w" =~ [^A-Za-z0-9_./:=,@-] ]] && w="\"$w\""
    out+=" $w"
  done
  echo "${out# }"
}
step() {  # step ARGS...: shows the command and what it prints
  echo
  echo "\$ talvane-admin $(shown "$@")"
  "$admin" "$@" 2>&1 || echo "(exit status $?)"
}

step "${server[@]}" version
step "${server[@]}" status
step "${server[@]}" db status
step "${server[@]}" db start
step "${server[@]}" db status
step "${server[@]}" tasks list
step "${server[@]}" task add DEMO --command "demo.exe --once" --text1 manual --text3 "demo task"
step "${server[@]}" task start DEMO
step "${server[@]}" tasks list

echo
echo "\$ talvane-admin $(shown "${server[@]}" lock take)"
taken=$("$admin" "${server[@]}" lock take 2>&1) || true
echo "$taken"
lock=$(echo "$taken" | sed -n 's/^exclusive use taken, lock id \(-\{0,1\}[0-9]*\)$/\1/p')
step "${server[@]}" db stop
step "${server[@]}" lock release "${lock:-0}"

step "${server[@]}" roles list
cat >acl.csv <<'CSV'
name,value1,value2
Administrators,0xFFFF,1
Database Operators,0x00FF,1
Auditors,0x0011,0
Night Operators,0x000F,1
CSV
echo
echo "\$ cat acl.csv"
cat acl.csv
step "${server[@]}" acl set acl.csv
step "${server[@]}" acl get
step "${server[@]}" bpc get
step message -126

echo
echo "=== the simulator's request log (port look-ups left out)"
grep -v ' portmapper GETPORT ' session.log || true

# A fleet: twenty hosts served by one simulator, each loopback address its
# own machine with its own state; one is down and one refuses this caller.
echo
echo "=== a fleet of twenty simulated hosts, 127.0.0.2 to 127.0.0.21:"
echo "    127.0.0.9 is down, 127.0.0.15 serves another caller only"
start_sim fleet --quiet --hosts 127.0.0.2-127.0.0.21 \
  --fault-hosts 127.0.0.9 --down --fault-hosts 127.0.0.15 --allow 'OTHER\operator'
echo "=== fleet simulator (pid $fleet_pid) listening on port $fleet_port of each"
export ONCRPC_PMAP_PORT=$fleet_port
seq -f '127.0.0.%g' 2 21 >hosts.txt
step --servers @hosts.txt status
