#!/usr/bin/env bash
# console_test.sh TALVANE_ADMIN: the database service commands against a
# fresh simulator (with_sim.sh sets TALVANE_SIM_PORT and ONCRPC_PMAP_PORT).
# The steps build on each other: they run in this order.
set -u
admin=$1
passed=0 failed=0
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# expect NAME STATUS STDOUT_PATTERN STDERR_PATTERN -- ARGS...
expect() {
  local name=$1 status=$2 out_pattern=$3 err_pattern=$4
  shift 5
  local out err rc
  out=$("$admin" "$@" 2>"$tmp/err"); rc=$?
  err=$(cat "$tmp/err")
  if [ "$rc" = "$status" ] && [[ "$out" =~ $out_pattern ]] && [[ "$err" =~ $err_pattern ]]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAILED: $name (exit $rc, want $status)"
    echo "  stdout: $out"
    echo "  stderr: $err"
  fi
}

s=(--server 127.0.0.1)
ok='^0: No error\.$'

expect "status" 0 '^database status: 1$' "$ok" -- "${s[@]}" status
expect "statuses" 0 '^status word 0x00000001: bit 0 = 1, bits 1-2 = 0, bit 3 = 0$' "$ok" -- \
  "${s[@]}" statuses
expect "stop" 0 '^$' "$ok" -- "${s[@]}" stop --option -1
expect "stopped" 0 '^\{"databaseStatus": 0\}$' '^$' -- "${s[@]}" --json status
expect "start" 0 '^$' "$ok" -- "${s[@]}" start
expect "cluster-stop" 0 '^$' "$ok" -- "${s[@]}" cluster-stop --option 2
expect "cluster-start" 0 '^$' "$ok" -- "${s[@]}" cluster-start
expect "in-cluster" 0 '^\{"inFailoverCluster": 0\}$' '^$' -- "${s[@]}" --json in-cluster
expect "set-state" 0 '^$' "$ok" -- "${s[@]}" set-state -3
expect "state" 0 '^database state: -3$' "$ok" -- "${s[@]}" state

expect "system account not set" 1 '^$' '^-103: Cannot open key TALVANE_SYSTEM_ACCOUNT\.$' -- \
  "${s[@]}" system-account
expect "put-system-account" 0 '^$' "$ok" -- "${s[@]}" put-system-account 'MY"DOM' admin
expect "system-account json" 0 '^\{"domain": "MY\\"DOM", "user": "admin"\}$' '^$' -- \
  "${s[@]}" --json system-account
expect "put by another account" 1 '^$' '^-119: ' -- "${s[@]}" put-system-account X y
expect "service-account" 0 '^task server service account: SIMHOST\\tasksrv$' "$ok" -- \
  "${s[@]}" service-account

expect "exclusive take" 0 '^\{"lockId": 19457\}$' '^$' -- "${s[@]}" --json exclusive take
expect "refused while locked" 1 '^$' '^-126: ' -- "${s[@]}" status
expect "give with another id" 1 '^$' '^-125: ' -- "${s[@]}" exclusive give 1
expect "exclusive give" 0 '^$' "$ok" -- "${s[@]}" exclusive give 19457
expect "give without a lock" 1 '^$' '^-131: ' -- "${s[@]}" exclusive give 19457

expect "unmask" 0 '^status word 0x0000000F: bit 0 = 1, bits 1-2 = 3, bit 3 = 1$' '^$' -- unmask 15
expect "unmask json" 0 '^\{"statusWord": 6, "statusBit0": 0, "statusBits1To2": 3, "statusBit3": 0\}$' \
  '^$' -- --json unmask 6
expect "unmask needs a word" 2 '^$' 'unmask needs one WORD' -- unmask
expect "start with a stray word" 2 '^$' 'start takes only \[--option N\]' -- "${s[@]}" start now
expect "set-state needs a number" 2 '^$' 'set-state needs one STATE' -- "${s[@]}" set-state high
expect "exclusive needs take or give" 2 '^$' "exclusive takes 'take' or 'give" -- \
  "${s[@]}" exclusive keep

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
