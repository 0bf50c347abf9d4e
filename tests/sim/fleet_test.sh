#!/usr/bin/env bash
# fleet_test.sh SIMULATOR TALVANE_ADMIN: one simulator as a fleet of
# loopback hosts (--hosts), each reached by its address through the one
# port with its own state and its own faults (--fault-hosts, and the
# control program's per-host procedures); a fleet of 1,000 hosts.
set -u
sim=$1
admin=$2
source "$(dirname "$0")/sim_lib.sh"
control="/usr/bin/python3 $(dirname "$0")/sim_control.py"

# at HOST ARGS...: talvane-admin against one host of fleet f.
at() {
  local host=$1
  shift
  out=$(ONCRPC_PMAP_PORT=$f_port "$admin" --server "$host" "$@" 2>"$tmp/err"); rc=$?
  err=$(cat "$tmp/err")
}
# holds NUMBER: whether the last output shows NUMBER as a word.
holds() { [[ "$out" =~ (^|[^0-9])$1([^0-9]|$) ]]; }
# elapsed_ms COMMAND...: runs it, the milliseconds it took in $ms.
elapsed_ms() {
  local start
  start=$(date +%s%N)
  "$@"
  ms=$((($(date +%s%N) - start) / 1000000))
}
logged() { grep -qF -- "$1" "$tmp/f.log"; }

start_sim f --control --hosts 127.0.0.2-127.0.0.7 --transition-ms 100 \
  --fault-hosts 127.0.0.3 --down \
  --fault-hosts 127.0.0.4 --delay 7=1200 \
  --fault-hosts 127.0.0.5 --allow 'OTHERDOM\nobody' \
  --fault-hosts 127.0.0.6 --unregistered \
  --fault-hosts 127.0.0.7 --locked

# ---- each host answers as its own machine ----
at 127.0.0.2 status
check "ok host: status" [ "$rc" = 0 ]
at 127.0.0.3 status
check "down host: fails" [ "$rc" = 1 ]
check "down host: nothing reached it" bash -c "! grep -q '127\.0\.0\.3 ' '$tmp/f.log'"
elapsed_ms at 127.0.0.4 status
check "slow host: answers" [ "$rc" = 0 ]
check "slow host: after its delay ($ms ms)" [ "$ms" -ge 1200 ]
check "slow host: logged as delayed" logged "127.0.0.4 7 CheckRPCAllStatuses_V1 caller"
at 127.0.0.5 status
check "refusing host: -129" matches "$err" '-129'
check "refusing host: exit 1" [ "$rc" = 1 ]
at 127.0.0.6 status
check "unregistered host: fails" [ "$rc" = 1 ]
check "unregistered host: its look-up answered 0" logged "127.0.0.6 portmapper GETPORT 300364 v1 -> 0"
at 127.0.0.7 state get
check "locked host: -126" matches "$err" '-126'
at 127.0.0.2 state get
check "the others are not locked" [ "$rc" = 0 ]
at 127.0.0.8 status
check "an address past the fleet: fails" [ "$rc" = 1 ]

# ---- each host keeps its own state ----
for h in 2 4; do at "127.0.0.$h" state set "${h}${h}"; done
at 127.0.0.2 task add ONLY2 --command only2.exe
for h in 2 4; do
  at "127.0.0.$h" state get
  check "host $h: its own state" holds "${h}${h}"
done
at 127.0.0.4 tasks list
check "host 4: no task added on host 2" bash -c "! grep -q ONLY2 <<<'$out'"
at 127.0.0.2 tasks list
check "host 2: its task" matches "$out" 'ONLY2'

# ---- the control program: procedures 1 to 3 act on the host reached ----
$control 127.0.0.4 "$f_port" 1 1
check "SET_VERSION through host 4" [ $? = 0 ]
at 127.0.0.4 version
check "host 4: version word 1" matches "$out" 'server version: 1 '
at 127.0.0.2 version
check "host 2: version word 2 still" matches "$out" 'server version: 2 '

# ---- the control program: per-host faults from any host's address ----
$control 127.0.0.2 "$f_port" 5 127.0.0.4 7 3 0
check "SET_HOST_FAULT garbage on host 4" [ $? = 0 ]
at 127.0.0.4 status
check "host 4: a malformed reply (-121)" matches "$err" '-121'
at 127.0.0.2 status
check "host 2: unchanged" [ "$rc" = 0 ]
$control 127.0.0.2 "$f_port" 6 127.0.0.3 0
check "SET_HOST_MODE: host 3 up" [ $? = 0 ]
at 127.0.0.3 status
check "host 3: now answers" [ "$rc" = 0 ]
$control 127.0.0.2 "$f_port" 6 127.0.0.2 4
at 127.0.0.2 state get
check "SET_HOST_MODE refuse callers: -129" matches "$err" '-129'
$control 127.0.0.3 "$f_port" 6 127.0.0.2 1
at 127.0.0.2 status
check "SET_HOST_MODE down: host 2 refuses connections" [ "$rc" = 1 ]
$control 127.0.0.3 "$f_port" 6 127.0.0.2 2
at 127.0.0.2 status
check "SET_HOST_MODE unregistered: host 2 back, unregistered" [ "$rc" = 1 ]
check "  its look-up answered 0" [ "$(grep -c '127\.0\.0\.2 portmapper GETPORT 300364 v1 -> 0' "$tmp/f.log")" -ge 1 ]
$control 127.0.0.3 "$f_port" 6 127.0.0.99 0
check "SET_HOST_MODE for no such host: refused" [ $? = 1 ]
$control 127.0.0.3 "$f_port" 6 127.0.0.2 8
check "SET_HOST_MODE with an unknown bit: refused" [ $? = 1 ]
$control 127.0.0.3 "$f_port" 7 0
check "RESET_HOST every host" [ $? = 0 ]
at 127.0.0.2 state get
check "after RESET_HOST: host 2 fresh and served" holds 0
at 127.0.0.3 status
check "after RESET_HOST: host 3 down as it started" [ "$rc" = 1 ]
at 127.0.0.4 status
check "after RESET_HOST: host 4 slow again, not malformed" [ "$rc" = 0 ]
stop_sim f
check "the fleet stops with 0" [ "$stopped" = 0 ]

# ---- 1,000 hosts from one process ----
start_sim f --quiet --hosts 127.0.0.2-127.0.3.233
fds=$(ls "/proc/$f_pid/fd" | wc -l)
check "1,000 hosts: a descriptor a host ($fds)" [ "$fds" -ge 1000 ] && [ "$fds" -lt 1100 ]
for h in 127.0.0.2 127.0.1.77 127.0.3.233; do
  at "$h" state set 9
  check "1,000 hosts: $h serves" [ "$rc" = 0 ]
done
at 127.0.3.234 status
check "1,000 hosts: the next address does not" [ "$rc" = 1 ]
at 127.0.1.78 state get
check "1,000 hosts: an untouched host is fresh" holds 0
stop_sim f

# ---- usage errors ----
while IFS='|' read -r args message; do
  # shellcheck disable=SC2086
  "$sim" $args >/dev/null 2>"$tmp/usage.err"
  check "usage ($args): exit 2" [ $? = 2 ]
  check "usage ($args): says so" grep -qF -- "$message" "$tmp/usage.err"
done <<CASES
--hosts 10.0.0.1-10.0.0.5|--hosts: only loopback addresses (127.0.0.0/8)
--hosts 127.0.0.250-128.0.0.3|--hosts: only loopback addresses
--hosts 127.0.0.5-127.0.0.2|bad --hosts (FIRST-LAST
--hosts 127.0.0.x|bad --hosts
--hosts 127.0.0.2-127.1.0.2|--hosts: at most 65536 hosts
--hosts 127.0.0.2-127.0.0.6 --fault-hosts 127.0.0.9 --down|--fault-hosts: 127.0.0.9-127.0.0.9 is not among the --hosts
--fault-hosts 127.0.0.2,|bad --fault-hosts
--hosts 127.0.0.2-127.0.0.6 --state $tmp/s.json|--state keeps one host's state
--hosts 127.0.0.2-127.0.0.6 --register|--register serves 127.0.0.1 alone
CASES

finish
