#!/usr/bin/env bash
# console_test.sh TALVANE_ADMIN VERSION: the db, audit, bpc, rights, roles
# and acl commands against a fresh simulator answering as VERSION
# (with_sim.sh sets TALVANE_SIM_PORT and ONCRPC_PMAP_PORT). The steps build
# on each other: they run in this order.
set -u
admin=$1
version=$2
passed=0 failed=0
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# expect NAME STATUS STDOUT_PATTERN STDERR_PATTERN -- ARGS... (stdin from $input)
input=/dev/null
expect() {
  local name=$1 status=$2 out_pattern=$3 err_pattern=$4
  shift 5
  local out err rc
  out=$("$admin" "$@" <"$input" 2>"$tmp/err"); rc=$?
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

expect "db permissions" 0 '^permissions for query 0: 1, 0x0000002F$' "$ok" -- "${s[@]}" db permissions 0
expect "db version json" 0 '^\{"version": \[8, 2, 1\], "text": "Talvane 8\.2\.1 \(simulated\)"\}$' '^$' -- \
  "${s[@]}" --json db version
expect "db version, buffer too small" 1 '^$' '^-147: input buffer is too small$' -- \
  "${s[@]}" db version --room 4
expect "db clock" 0 '^clock task status: 1$' "$ok" -- "${s[@]}" db clock
expect "db without a word" 2 '^$' 'db needs' -- "${s[@]}" db

expect "audit set" 0 '^audit trail set to 1/45 by .+\\.+$' "$ok" -- "${s[@]}" audit set 1 45
expect "audit show" 0 $'^audit trail: 1, 45\n  C:\\\\Talvane\\\\Audit\n  talvane_audit\\.log$' "$ok" -- \
  "${s[@]}" audit show
expect "audit set, bad value" 2 '^$' 'audit set needs' -- "${s[@]}" audit set 1 x

expect "bpc set" 0 '^$' "$ok" -- "${s[@]}" bpc set WS-0123456789-ABCDEFGHIJ 2025-02-03
expect "bpc show json" 0 '^\{"workspace": "WS-0123456789-ABCDEFGHIJ", "activeDate": "2025-02-03"\}$' '^$' -- \
  "${s[@]}" --json bpc show
expect "bpc show, workspace too small" 1 '^workspace needs 25 bytes$' '^-147: input buffer is too small$' -- \
  "${s[@]}" bpc show --room 16

long_right='Bypass Row Level Security Checks'
if [ "$version" -ge 2 ]; then cut_right=$long_right; else cut_right=${long_right:0:31}; fi
expect "rights list" 0 $'^NAME +VALUE\nChange DB Security +1\n' "$ok" -- "${s[@]}" rights list
expect "rights list-ex" 0 $'\n'"$cut_right"' +4'$'\n' "$ok" -- "${s[@]}" rights list-ex
expect "rights list, short array" 0 '# 2 entries returned, 5 in all$' "$ok" -- "${s[@]}" rights list --max 2

long_role='Regional Operations Supervisors Group'
if [ "$version" -ge 2 ]; then ex_role=$long_role; else ex_role=${long_role:0:31}; fi
expect "roles list, 32-byte names" 0 $'\nRegional Operations Supervisors +4 +7\n' "$ok" -- "${s[@]}" roles list
expect "roles list-ex json" 0 '\{"name": "'"$ex_role"'", "value1": 4, "value2": 7\}' '^$' -- \
  "${s[@]}" --json roles list-ex
if [ "$version" -ge 2 ]; then
  expect "roles refresh" 0 '^$' "$ok" -- "${s[@]}" roles refresh
else
  expect "roles refresh, older server" 1 '^$' '^-173: roles list refresh is not supported in this server$' -- \
    "${s[@]}" roles refresh
fi

# acl set reads the table acl get prints, and the JSON acl get --json prints.
expect "acl get-ex" 0 $'^NAME +VALUE1 +VALUE2\nAdministrators +65535 +1\n' "$ok" -- "${s[@]}" acl get-ex
"$admin" "${s[@]}" acl get-ex >"$tmp/table" 2>/dev/null
printf 'Night Operators   15   -2\n' >>"$tmp/table"
input=$tmp/table
expect "acl set-ex from a table" 0 '^$' "$ok" -- "${s[@]}" acl set-ex
input=/dev/null
expect "acl get-ex shows the new entry" 0 $'\nNight Operators +15 +-2\n# 4 entries returned, 4 in all$' "$ok" -- \
  "${s[@]}" acl get-ex
"$admin" "${s[@]}" --json acl get >"$tmp/acl.json" 2>/dev/null
expect "acl set from its own JSON" 0 '^\{"entryCount": 4\}$' '^$' -- "${s[@]}" --json acl set "$tmp/acl.json"
printf '{"entries": [{"name": "Ops \\u00e9", "value1": 1, "value2": 2}]}' >"$tmp/one.json"
expect "acl set-ex json with an escape" 0 '^\{"entryCount": 1\}$' '^$' -- "${s[@]}" --json acl set-ex "$tmp/one.json"
expect "acl get json" 0 '^\{"entryCount": 1, "totalCount": 1, "entries": \[\{"name": "Ops é", "value1": 1, "value2": 2\}\]\}$' \
  '^$' -- "${s[@]}" --json acl get
printf '%s 1 1\n' "$long_role" >"$tmp/long"
if [ "$version" -ge 2 ]; then
  expect "acl set-ex, long name" 0 '^$' "$ok" -- "${s[@]}" acl set-ex "$tmp/long"
else
  expect "acl set-ex, long name on an older server" 1 '^$' '^-156: one of the Role Names is too long$' -- \
    "${s[@]}" acl set-ex "$tmp/long"
fi
expect "acl set, name beyond 32 bytes" 2 '^$' 'longer than 32 bytes' -- "${s[@]}" acl set "$tmp/long"
printf 'Auditors 1\n' >"$tmp/bad"
expect "acl set, malformed line" 2 '^$' 'line 1: expected NAME VALUE1 VALUE2' -- "${s[@]}" acl set "$tmp/bad"
expect "acl set, not JSON" 2 '^$' 'not JSON' -- "${s[@]}" --json acl set "$tmp/bad"
expect "acl, unknown word" 2 '^$' 'unknown acl command' -- "${s[@]}" acl drop

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
