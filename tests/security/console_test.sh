#!/usr/bin/env bash
# console_test.sh TALVANE_ADMIN VERSION: the db facts, audit, bpc, rights,
# roles and acl commands against a fresh simulator answering as VERSION
# (with_sim.sh sets TALVANE_SIM_PORT and ONCRPC_PMAP_PORT). The steps build
# on each other: they run in this order.
set -u
admin=$1
version=$2
source "$(dirname "$0")/../e2e/console_lib.sh"

expect "db permissions" 0 '^permissions for query 0: 1, 0x0000002F$' "$ok" -- "${s[@]}" db permissions 0
expect "db permissions json" 0 '^\{"code":0,"message":"No error\.","query":4,"value1":0,"value2":47\}$' "$ok" -- \
  "${s[@]}" --json db permissions 4
expect "db version" 0 '^database version 8\.2\.1: Talvane 8\.2\.1 \(simulated\)$' "$ok" -- "${s[@]}" db version
expect "db version json" 0 '^\{"code":0,"message":"No error\.","version":\[8,2,1\],"text":"Talvane 8\.2\.1 \(simulated\)","complete":true\}$' "$ok" -- \
  "${s[@]}" --json db version
expect "db version, buffer too small" 1 '^$' $'^talvane-admin: the version text did not fit in 4 bytes: give a larger --room \(at most [0-9]+\)\n-147: input buffer is too small$' -- \
  "${s[@]}" db version --room 4
expect "db clock" 0 '^clock task status: 1$' "$ok" -- "${s[@]}" db clock
expect "db clock json" 0 '^\{"code":0,"message":"No error\.","clockStatus":1\}$' "$ok" -- "${s[@]}" --json db clock
expect "db without a word" 2 '^$' 'db needs one of: start, stop, status, cluster, permissions, version, clock' -- \
  "${s[@]}" db

expect "audit set" 0 '^audit trail set to 1/45 by .+\\.+$' "$ok" -- "${s[@]}" audit set 1 45
expect "audit set json" 0 '^\{"code":0,"message":"No error\.","reply":"audit trail set to 2/30 by .+\\\\.+","complete":true\}$' "$ok" -- \
  "${s[@]}" --json audit set 2 30
expect "audit get" 0 $'^audit trail: 2, 30\n  C:\\\\Talvane\\\\Audit\n  talvane_audit\\.log$' "$ok" -- \
  "${s[@]}" audit get
expect "audit get json" 0 '^\{"code":0,"message":"No error\.","value1":2,"value2":30,"text1":"C:\\\\Talvane\\\\Audit","text2":"talvane_audit\.log","complete":true\}$' \
  "$ok" -- "${s[@]}" --json audit get
expect "audit set, bad value" 2 '^$' 'bad VALUE2 x \(an integer from' -- "${s[@]}" audit set 1 x

expect "bpc set" 0 '^$' "$ok" -- "${s[@]}" bpc set WS-0123456789-ABCDEFGHIJ 2025-02-03
expect "bpc get" 0 $'^workspace:   WS-0123456789-ABCDEFGHIJ\nactive date: 2025-02-03$' "$ok" -- "${s[@]}" bpc get
expect "bpc get json" 0 '^\{"code":0,"message":"No error\.","workspace":"WS-0123456789-ABCDEFGHIJ","activeDate":"2025-02-03","complete":true\}$' "$ok" -- \
  "${s[@]}" --json bpc get
expect "bpc get, workspace too small" 1 '^$' $'^talvane-admin: the (server needs 25 bytes of room for the BPC texts; --room 16 is too small: give --room 25|BPC texts did not fit in 16 bytes: give a larger --room)\n-147: input buffer is too small$' -- \
  "${s[@]}" bpc get --room 16
expect "bpc get, workspace too small, json" 1 '^\{"code":-147,"message":"input buffer is too small"(,"roomNeeded":25)?\}$' '^$' -- \
  "${s[@]}" --json bpc get --room 16

long_right='Bypass Row Level Security Checks'
if [ "$version" -ge 2 ]; then cut_right=$long_right; else cut_right=${long_right:0:31}; fi
expect "rights list" 0 $'^NAME                              VALUE\nChange DB Security                    1\n' "$ok" -- \
  "${s[@]}" rights list
expect "rights list --ex" 0 $'\n'"$cut_right"' +4'$'\n' "$ok" -- "${s[@]}" rights list --ex
expect "rights list, short array" 0 $'\nBypass +2\n# 2 of 5 entries: --max 2 cut the list$' "$ok" -- \
  "${s[@]}" rights list --max 2
expect "rights list json" 0 '^\{"code":0,"message":"No error\.","complete":false,"entryCount":2,"totalCount":5,"entries":\[\{"name":"Change DB Security","value":1\},\{"name":"Bypass","value":2\}\]\}$' \
  "$ok" -- "${s[@]}" --json rights list --max 2

long_role='Regional Operations Supervisors Group'
if [ "$version" -ge 2 ]; then ex_role=$long_role; else ex_role=${long_role:0:31}; fi
expect "roles list, 32-byte names" 0 \
  $'^NAME                              VALUE1  VALUE2\nAdministrators                         1     255\n.*\nRegional Operations Supervisors        4       7\n' \
  "$ok" -- "${s[@]}" roles list
expect "roles list --ex json" 0 '\{"name":"'"$ex_role"'","value1":4,"value2":7\}' "$ok" -- \
  "${s[@]}" --json roles list --ex
if [ "$version" -ge 2 ]; then
  expect "roles refresh" 0 '^$' "$ok" -- "${s[@]}" roles refresh
else
  expect "roles refresh, older server" 1 '^$' '^-173: roles list refresh is not supported in this server$' -- \
    "${s[@]}" roles refresh
fi

# acl set reads the CSV that acl get --csv prints, and the JSON of --json acl get.
expect "acl get --ex" 0 $'^NAME                VALUE1  VALUE2\nAdministrators       65535       1\n' "$ok" -- \
  "${s[@]}" acl get --ex
expect "acl get --csv" 0 $'^name,value1,value2\nAdministrators,65535,1\nDatabase Operators,255,1\nAuditors,17,0$' \
  "$ok" -- "${s[@]}" acl get --csv
"$admin" "${s[@]}" acl get --ex --csv >"$tmp/acl.csv" 2>/dev/null
printf '"Night, Operators" , 15, -2\n# a comment\n\n' >>"$tmp/acl.csv"
input=$tmp/acl.csv
expect "acl set --ex from CSV on standard input" 0 '^4 entries set$' "$ok" -- "${s[@]}" acl set --ex -
input=/dev/null
expect "acl get --ex shows the new entry" 0 $'\nNight, Operators +15 +-2\n# 4 entries$' "$ok" -- \
  "${s[@]}" acl get --ex
"$admin" "${s[@]}" --json acl get >"$tmp/acl.json" 2>/dev/null
expect "acl set from its own JSON" 0 '^\{"code":0,"message":"No error\.","entryCount":4\}$' "$ok" -- "${s[@]}" --json acl set "$tmp/acl.json"
printf '[{"name": "Ops \\u00e9", "value1": 1, "value2": 2}]' >"$tmp/one.json"
expect "acl set --ex, bare JSON array with an escape" 0 '^\{"code":0,"message":"No error\.","entryCount":1\}$' "$ok" -- \
  "${s[@]}" --json acl set --ex "$tmp/one.json"
expect "acl get json" 0 '^\{"code":0,"message":"No error\.","complete":true,"entryCount":1,"totalCount":1,"entries":\[\{"name":"Ops é","value1":1,"value2":2\}\]\}$' \
  "$ok" -- "${s[@]}" --json acl get
printf '%s,1,1\n' "$long_role" >"$tmp/long.csv"
if [ "$version" -ge 2 ]; then
  expect "acl set --ex, long name" 0 '^1 entry set$' "$ok" -- "${s[@]}" acl set --ex "$tmp/long.csv"
else
  expect "acl set --ex, long name on an older server" 1 '^$' '^-156: one of the Role Names is too long$' -- \
    "${s[@]}" acl set --ex "$tmp/long.csv"
fi
acl_now=$("$admin" "${s[@]}" --json acl get --ex 2>/dev/null)

# A malformed file is refused whole, and nothing is sent.
name31=$(printf 'n%.0s' $(seq 1 31)); name32=${name31}n; name33=${name32}n
name63=$(printf 'm%.0s' $(seq 1 63)); name64=${name63}m
printf '%s,1,1\n' "$name32" >"$tmp/n32.csv"; printf '%s,1,1\n' "$name33" >"$tmp/n33.csv"
printf '%s,1,1\n' "$name63" >"$tmp/n63.csv"; printf '%s,1,1\n' "$name64" >"$tmp/n64.csv"
printf 'Auditors,1,1\nOps,1\n' >"$tmp/columns.csv"
printf 'Auditors,1,1\nOps,1,x2\n' >"$tmp/number.csv"
printf 'Ops,4294967296,1\n' >"$tmp/range.csv"
printf '"Ops,1,1\n' >"$tmp/quote.csv"
printf '# only a comment\n' >"$tmp/empty.csv"
printf '[{"name": "Ops", "value1": 1}]' >"$tmp/field.json"
printf '[{"name": "Ops", "value1": 1, "value2": 1.5}]' >"$tmp/fraction.json"
printf '{"entries": [' >"$tmp/broken.json"
while IFS='|' read -r what flag file message; do
  expect "acl set${flag:+ $flag}, $what" 2 '^$' "$message; nothing was sent" -- "${s[@]}" acl set $flag "$tmp/$file"
done <<'CASES'
a 33-byte name||n33.csv|line 1: the name "n+" is 33 bytes; at most 32 fit
a 64-byte name|--ex|n64.csv|line 1: the name "m+" is 64 bytes; at most 63 fit
a missing column||columns.csv|line 2: 2 fields where name,value1,value2 are 3
a bad number||number.csv|line 2: value2 "x2" is not a 32-bit integer
a number beyond 32 bits||range.csv|line 1: value1: 4294967296 is not in the range -2147483648 to 2147483647
an open quote||quote.csv|line 1: a quoted name is not closed
no entries||empty.csv|no entries in the CSV input \(an empty list is set from the JSON \[\]\)
a missing JSON field||field.json|entry 1: "value2" is missing or not a 32-bit integer
a JSON fraction||fraction.json|entry 1: "value2" is missing or not a 32-bit integer
broken JSON||broken.json|the input is not valid JSON: at line 1, column 14: syntax error.*
CASES
expect "acl set, unreadable file" 2 '^$' 'cannot read /nonexistent/acl\.csv \(No such file or directory\); nothing was sent' -- \
  "${s[@]}" acl set /nonexistent/acl.csv
check "the refused files changed nothing" [ "$("$admin" "${s[@]}" --json acl get --ex 2>/dev/null)" = "$acl_now" ]
expect "acl set, a 32-byte name fits" 0 '^1 entry set$' "$ok" -- "${s[@]}" acl set "$tmp/n32.csv"
expect "acl get, the 32-byte name" 0 $'\n'"$name32"$' +1 +1\n# 1 entry\n# 1 name fills its 32-byte field' "$ok" -- "${s[@]}" acl get
if [ "$version" -ge 2 ]; then
  expect "acl set --ex, a 63-byte name fits" 0 '^1 entry set$' "$ok" -- "${s[@]}" acl set --ex "$tmp/n63.csv"
  expect "acl get --ex, the 63-byte name" 0 $'\n'"$name63"$' +1 +1\n# 1 entry$' "$ok" -- "${s[@]}" acl get --ex
fi
expect "acl set needs a file" 2 '^$' 'acl set needs one FILE' -- "${s[@]}" acl set
expect "acl, unknown word" 2 '^$' 'unknown command acl drop \(acl takes: get, set\)' -- "${s[@]}" acl drop

finish
