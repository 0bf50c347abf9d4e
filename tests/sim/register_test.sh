#!/usr/bin/env bash
# register_test.sh SIMULATOR TALVANE_ADMIN: --register with the system's
# portmapper (Debian's rpcbind on 127.0.0.1:111): the programs show in
# rpcinfo, the console reaches the simulator with no ONCRPC_PMAP_PORT, and
# the registration is gone after exit. Starts rpcbind when nothing listens
# on 111 and this runs as root (and stops only that one, also on the way
# out: sim_lib's cleanup); exits 77 (skip)
# when it can do neither.
set -u
sim=$1
admin=$2
source "$(dirname "$0")/sim_lib.sh"
unset ONCRPC_PMAP_PORT

listening() { (exec 3<>/dev/tcp/127.0.0.1/111) 2>/dev/null; }
rpcbind_pid=""
if ! listening; then
  if [ -x /usr/sbin/rpcbind ] && [ "$(id -u)" = 0 ]; then
    /usr/sbin/rpcbind -f -w &
    rpcbind_pid=$!
    for _ in $(seq 1 100); do listening && break; sleep 0.05; done
  fi
fi
if ! listening || ! command -v rpcinfo >/dev/null; then
  echo "skipped: no portmapper on 127.0.0.1:111 (rpcbind and root needed to start one)"
  exit 77
fi

# One registration of the admin program at a time on this machine.
exec 9>/tmp/talvane-sim-register.lock
flock -w 120 9

start_sim r --register --control
registered=$(rpcinfo -p 127.0.0.1 2>&1)
check "rpcinfo shows the admin program" matches "$registered" "300364 +1 +tcp +$r_port"
check "rpcinfo shows the control program" matches "$registered" "300365 +1 +tcp +$r_port"
reply=$("$admin" --server 127.0.0.1 version 2>&1)
check "the console reaches it through port 111" matches "$reply" '^127\.0\.0\.1 server version: 2 \(0x00000002\)$'
check "the request came to the simulator" grep -q '33 GetTskServerRPCServerVersion_V1' "$tmp/r.log"
stop_sim r
check "unregistered at exit" bash -c "! rpcinfo -p 127.0.0.1 | grep -qE '^ +30036[45] '"
reply=$("$admin" --server 127.0.0.1 version 2>&1)
check "after exit the console says the program is not registered" matches "$reply" \
  $'^talvane-admin: the portmapper at 127\\.0\\.0\\.1 port 111 has no admin program \\(300364 version 1\\) registered\n-180: do retry\n  start the task server'

# A refused registration is an error at start.
if [ -n "$rpcbind_pid" ]; then
  kill "$rpcbind_pid"; wait "$rpcbind_pid" 2>/dev/null; rpcbind_pid=""
  "$sim" --port 0 --register >/dev/null 2>"$tmp/refused.err"
  check "no portmapper: exit 1" [ $? = 1 ]
  check "no portmapper: says so" grep -q 'refused the registration' "$tmp/refused.err"
fi

finish
