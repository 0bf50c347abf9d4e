#!/usr/bin/env bash
# demo_test.sh TOOLS_DIR: the README's demo, run on the tools of this
# build (TALVANE_DEMO_BIN), shows its session and ends with its simulator
# stopped, also when it is interrupted halfway.
set -u
demo=$(cd "$(dirname "$0")/../.." && pwd)/scripts/demo.sh
export TALVANE_DEMO_BIN=$1
source "$(dirname "$0")/../support/harness.sh"
shows() { grep -qE -- "$1" "$tmp/out"; }
# The simulator's pid as the demo announced it, and whether it is gone.
sim_pid() { sed -n 's/^=== simulator (pid \([0-9]*\)) listening on .*/\1/p' "$tmp/out"; }
sim_gone() {
  local pid
  pid=$(sim_pid)
  [ -n "$pid" ] && ! kill -0 "$pid" 2>/dev/null
}

start=$(date +%s)
bash "$demo" >"$tmp/out" 2>&1
status=$?
took=$(($(date +%s) - start))
check "the demo succeeds" [ "$status" = 0 ]
check "well under a minute ($took s)" [ "$took" -lt 30 ]
while IFS='|' read -r what pattern; do
  check "shows $what" shows "$pattern"
done <<'STEPS'
the server version|^127\.0\.0\.1 server version: 2 \(0x00000002\)$
the status word|^status word 0x00000000: bit 0 = 0
the stopped database|^database status: 0$
the database start|^\$ talvane-admin --server 127\.0\.0\.1 db start$
the running database|^database status: 1$
the task list|^CLOCK +running +tlvclock\.exe
the added task running|^DEMO +running +demo\.exe --once +manual +demo task$
the lock id|^exclusive use taken, lock id 19457$
the refusal while locked|^-126: cannot perform the requested action
the release with the kept id|^\$ talvane-admin --server 127\.0\.0\.1 lock release 19457$
the roles|^Regional Operations Supervisors +4 +7$
the ACL from the CSV|^Night Operators +15 +1$
the BPC parameters|^workspace: +WS-MAIN$
the request log|^talvane-tasksrv-sim: 13 StartRPCTaskByName_V1 caller .+ result 0$
the simulator stopped|^=== simulator \(pid [0-9]+\) stopped$
the fleet's command|^\$ talvane-admin --servers @hosts\.txt status$
a fleet host's row|^127\.0\.0\.21 +0 +1 +1 +0 +0 +No error\.$
the host that is down|^127\.0\.0\.9 +-180 +do retry: nothing answers at the portmapper, 127\.0\.0\.9 port
the host that refuses|^127\.0\.0\.15 +-129 +the users access permission
the fleet's closing line|^18 ok, 2 failed: 1 x -180 \(do retry\), 1 x -129 \(
the fleet simulator stopped|^=== fleet simulator \(pid [0-9]+\) stopped$
STEPS
only_refusals() {  # the steps that fail: the stop refused while locked, and the fleet's two
  [ "$(grep -c '^(exit status' "$tmp/out")" = 2 ] &&
    grep -B1 '^(exit status 1)$' "$tmp/out" | grep -q '^-126: ' &&
    grep -B1 '^(exit status 1)$' "$tmp/out" | grep -q '^18 ok, 2 failed: '
}
check "no other step fails" only_refusals
check "its simulator is gone" sim_gone

# Interrupted while the database starts: the simulator still stops.
bash "$demo" >"$tmp/out" 2>&1 &
demo_pid=$!
for _ in $(seq 1 200); do
  shows '^\$ talvane-admin --server 127\.0\.0\.1 db start$' && break
  sleep 0.05
done
kill -TERM "$demo_pid"
wait "$demo_pid"
status=$?
check "the interrupted demo says so" [ "$status" = 143 ]
check "the interrupted demo stopped its simulator" sim_gone
check "the interrupted demo says the simulator stopped" shows '^=== simulator \(pid [0-9]+\) stopped$'

finish
