#!/usr/bin/env bash
# console_test.sh TALVANE_ADMIN: the console's output and exit status are a
# contract. Runs under with_sim.sh (TALVANE_SIM_PORT, ONCRPC_PMAP_PORT set).
set -u
admin=$1
passed=0 failed=0

# expect NAME STATUS STDOUT_PATTERN STDERR_PATTERN -- ARGS...
expect() {
  local name=$1 status=$2 out_pattern=$3 err_pattern=$4
  shift 5
  local out err rc
  out=$("$admin" "$@" 2>/tmp/console_err.$$); rc=$?
  err=$(cat /tmp/console_err.$$)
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
expect "ping" 0 '^127\.0\.0\.1: NULL call answered in [0-9.]+ ms$' '^$' -- "${s[@]}" ping
expect "version" 0 '^127\.0\.0\.1 server version: 2 \(0x00000002\)$' '^0: No error\.$' -- "${s[@]}" version
expect "version --raw --json" 0 '^\{"version": 2, "raw": true\}$' '^$' -- "${s[@]}" --json version --raw
expect "message" 0 '^do retry$' '^$' -- message -180
expect "message fallback" 0 '^unknown error = -187$' '^$' -- message -187
expect "message json" 0 '^\{"code": -110, "message": "Failed to open RPC transport\."\}$' '' -- --json message -110
expect "unknown command" 2 '^$' 'unknown command frobnicate' -- "${s[@]}" frobnicate
expect "no command" 2 '^$' 'no command given' --
expect "remote command without --server" 2 '^$' 'needs --server' -- version
expect "message without a code" 2 '^$' 'message needs one CODE' -- message
expect "message with a bad code" 2 '^$' 'message needs one CODE' -- message twelve
expect "unknown option" 2 '^$' 'unknown option --frob' -- --frob version
expect "help" 0 'usage: talvane-admin' '^$' -- --help

# A server with nothing listening: -180 and exit 1 with the message.
ONCRPC_PMAP_PORT=1 expect "unreachable" 1 '^$' '^-180: do retry$' -- "${s[@]}" version

rm -f /tmp/console_err.$$
echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
