#!/usr/bin/env bash
# sim_test.sh SIMULATOR TALVANE_ADMIN: the simulator's own options through
# the console: --state, --allow, --garbage, --oversize, --unregistered,
# --mapped-port, the versions, the request log and the usage errors.
set -u
sim=$1
admin=$2
source "$(dirname "$0")/sim_lib.sh"
ok='^$'

# ---- --state: the whole state survives a restart ----
mkdir "$tmp/state"
file=$tmp/state/sim.json
start_sim a --state "$file" --transition-ms 100
printf 'name,value1,value2\nNight Operators,15,1\n' >"$tmp/acl.csv"
for change in "state set 42" "task add KEEP --command keep.exe --text1 manual" "task start KEEP" \
              "subsystem stop NOTIFY" "acl set $tmp/acl.csv" "account set KEEPDOM keeper" \
              "bpc set WS-KEPT 2031-12-31" "audit set 3 90" "db stop"; do
  run a $change
  check "change: $change" [ "$rc" = 0 ]
done
run a lock take
lock=$(echo "$out" | sed -n 's/^exclusive use taken, lock id \([0-9]*\)$/\1/p')
check "lock taken" [ -n "$lock" ]
# Each change is in the file at once, not only at exit.
check "the file holds the last change before exit" grep -q '"held": true' "$file"
stop_sim a
check "stops with 0 on SIGTERM" [ "$stopped" = 0 ]
if have_json_reader; then check "the state file is JSON" valid_json "$file"; fi
check "no temporary file left beside it" [ "$(ls -A "$tmp/state")" = "sim.json" ]

start_sim b --state "$file"
expect_run "locked after the restart" b 1 '^$' '^-126: ' -- state get
expect_run "release with the kept lock id" b 0 '^$' "$ok" -- lock release "$lock"
expect_run "state back" b 0 '^database state: 42$' "$ok" -- state get
expect_run "database stopped" b 0 '^database status: 0$' "$ok" -- db status
expect_run "task definition and run back" b 0 $'\nKEEP +running +keep\\.exe +manual$' "$ok" -- tasks list
expect_run "subsystem back" b 0 'NOTIFY +stopped$' "$ok" -- subsystems list
expect_run "acl back" b 0 $'^NAME +VALUE1 +VALUE2\nNight Operators +15 +1\n# 1 entry' "$ok" -- acl get
expect_run "system account back" b 0 '^system account: KEEPDOM\\keeper$' "$ok" -- account get
expect_run "bpc back" b 0 $'^workspace:   WS-KEPT\nactive date: 2031-12-31$' "$ok" -- bpc get
expect_run "audit back" b 0 $'^audit trail: 3, 90\n' "$ok" -- audit get
expect_run "the next lock id goes on" b 0 "^exclusive use taken, lock id $((lock + 1))\$" "$ok" -- lock take
# A simulator killed outright leaves the last whole state.
stop_sim b KILL
if have_json_reader; then check "after a kill the file is whole JSON" valid_json "$file"; fi
check "after a kill the file holds the last change" grep -q "\"lockId\": $((lock + 1))" "$file"
check "after a kill no temporary file is left" [ "$(ls -A "$tmp/state")" = "sim.json" ]

# A save cut short by a kill leaves its temporary file; the next start
# removes it (and nothing else beside the file).
touch "$tmp/state/sim.json.saving-Ab12Cd" "$tmp/state/sim.json.saving-notours" "$tmp/state/other"
start_sim b --state "$file"
stop_sim b
check "a cut save's temporary file removed at the next start" \
  [ "$(ls -A "$tmp/state" | sort | tr '\n' ' ')" = "other sim.json sim.json.saving-notours " ]
rm -f "$tmp/state/other" "$tmp/state/sim.json.saving-notours"

# A hand-written partial file: what it leaves out keeps the fresh state.
printf '{"service": {"state": 7}, "tasks": {"subsystems": [{"name": "ONLY", "running": true}]}}' \
  >"$tmp/partial.json"
start_sim c --state "$tmp/partial.json"
expect_run "partial: the state given" c 0 '^database state: 7$' "$ok" -- state get
expect_run "partial: the list given" c 0 $'\nONLY +running$' "$ok" -- subsystems list
expect_run "partial: the rest fresh" c 0 '^database status: 1$' "$ok" -- db status
stop_sim c

# A file the simulator cannot take stops the start, says where, and is
# left as it was.
while IFS='|' read -r what text message; do
  printf '%s' "$text" >"$tmp/bad.json"
  "$sim" --port 0 --state "$tmp/bad.json" >/dev/null 2>"$tmp/bad.err"
  check "bad state ($what): exit 1" [ $? = 1 ]
  check "bad state ($what): says so" grep -qF -- "$message" "$tmp/bad.err"
  check "bad state ($what): file untouched" [ "$(cat "$tmp/bad.json")" = "$text" ]
done <<'CASES'
not JSON|{"service": |bad.json: line 1, column 13: syntax error
a wrong kind|{"service": {"state": "high"}}|bad.json: /service/state: expected an integer, found a string
a list item|{"security": {"acl": [{"name": "A", "value1": 1}]}}|bad.json: /security/acl/0/value2: missing
an unknown status|{"service": {"status": 9}}|bad.json: /service/status: 0 stopped, 1 running
an unknown member|{"security": {"rols": []}}|bad.json: /security/rols: unknown member
an unknown family|{"servce": {"state": 1}}|bad.json: /servce: unknown member
a misspelt item member|{"tasks": {"running": [{"name": "X", "extrenal": true}]}}|bad.json: /tasks/running/0/extrenal: unknown member
a key twice|{"service": {"state": 1, "state": 2}}|bad.json: /service/state: a key given twice
a key twice in an item|{"security": {"acl": [{"name": "A", "value1": 1, "value2": 2, "value1": 3}]}}|bad.json: /security/acl/0/value1: a key given twice
a number past any|{"service": {"state": 8e4444}}|bad.json: number overflow parsing
beyond int32|{"service": {"state": 2147483648}}|bad.json: /service/state: beyond a 32-bit integer
beyond int32 as an exponent|{"service": {"state": 1e10}}|bad.json: /service/state: beyond a 32-bit integer
beyond 64 bits|{"service": {"state": 18446744073709551616}}|bad.json: /service/state: beyond a 32-bit integer
a fraction|{"security": {"version": [8, 2, 1.5]}}|bad.json: /security/version/2: expected an integer, found a fraction
bad hex|{"security": {"versionText": {"hex": "4g"}}}|bad.json: /security/versionText/hex: not hex digits
not an object|[]|bad.json: /: expected an object
CASES

# Lists are capped: a file with a longer one is refused, a write past the
# cap answered -116 with nothing changed, a write at the cap taken.
/usr/bin/python3 -c '
import json, sys
acl = [{"name": "R%d" % i, "value1": i, "value2": 0} for i in range(100001)]
json.dump({"security": {"acl": acl}}, open(sys.argv[1], "w"))
for n, path in ((100000, sys.argv[2]), (100001, sys.argv[3])):
    with open(path, "w") as f:
        f.writelines("R%d,%d,0\n" % (i, i) for i in range(n))
' "$tmp/over.json" "$tmp/at.csv" "$tmp/over.csv"
"$sim" --port 0 --state "$tmp/over.json" >/dev/null 2>"$tmp/over.err"
check "a list past the cap: exit 1" [ $? = 1 ]
check "a list past the cap: says so" grep -qF 'over.json: /security/acl: more than 100000 entries' "$tmp/over.err"
start_sim cap
expect_run "an ACL write at the cap" cap 0 '^100000 entries set$' "$ok" -- acl set "$tmp/at.csv"
expect_run "an ACL write past the cap" cap 1 '^$' '^-116: ' -- acl set "$tmp/over.csv"
expect_run "the ACL unchanged after it" cap 0 '# 1 of 100000 entries' "$ok" -- acl get --max 1
stop_sim cap

# A path the simulator could not write is refused before it serves.
touch "$tmp/plain"
while IFS='|' read -r what path message; do
  "$sim" --port 0 --state "$path" >"$tmp/unwritable.out" 2>"$tmp/unwritable.err"
  check "state path ($what): exit 1" [ $? = 1 ]
  check "state path ($what): the reason" grep -qF -- "$message" "$tmp/unwritable.err"
  check "state path ($what): no port printed" [ ! -s "$tmp/unwritable.out" ]
done <<CASES
no such directory|$tmp/none/sim.json|$tmp/none/sim.json: cannot create a file beside it: No such file or directory
under a file|$tmp/plain/sim.json|cannot create a file beside it: Not a directory
a directory|$tmp/state|$tmp/state: not a regular file
CASES

# Bytes that are not UTF-8 are kept as hex and written back as they came.
printf '{"security": {"acl": [{"name": {"hex": "4ec86c00"}, "value1": 1, "value2": 0}]}}' \
  >"$tmp/bytes.json"
start_sim j --state "$tmp/bytes.json"
run j state set 5
stop_sim j
if have_json_reader; then check "bytes: the file stays JSON" valid_json "$tmp/bytes.json"; fi
check "bytes: the name kept as hex" grep -qF '"hex": "4ec86c00"' "$tmp/bytes.json"
check "bytes: the change written" grep -qF '"state": 5' "$tmp/bytes.json"

# ---- --allow: other callers are refused ----
me="$(uname -n | cut -d. -f1)\\$(id -un)"
start_sim d --allow 'OTHERDOM\nobody' --allow 'SECOND\user'
expect_run "another caller: a reading" d 1 '^$' '^-129: the users access permission does not allow the operation$' -- db status
expect_run "another caller: a list" d 1 '^$' '^-129: ' -- tasks list
expect_run "another caller: an ACL read" d 1 '^$' '^-129: ' -- acl get --ex
expect_run "another caller: the system-account write" d 1 '^$' '^-119: Current user is not the Talvane System Account' -- \
  account set X y
expect_run "another caller: a call without credentials is served" d 0 $'^NAME ' "$ok" -- roles list
check "refusals logged with the caller" grep -qF "25 CheckRPCTalvaneStatus_V1 caller $me result -129 (not allowed)" "$tmp/d.log"
stop_sim d
start_sim e --allow 'OTHERDOM\nobody' --allow "$(echo "$me" | tr '[:lower:]' '[:upper:]')"
expect_run "an allowed caller, any case" e 0 '^database status: 1$' "$ok" -- db status
expect_run "an allowed caller writes the system account" e 0 '^$' "$ok" -- account set A b
stop_sim e

# ---- --garbage and --oversize: the library's decided codes ----
faults=(--garbage 7 --garbage 26 --garbage 30 --garbage 23)
for p in 1 11 12 18 19 20 28 29 31 34 35 37 38; do faults+=(--oversize "$p"); done
start_sim f "${faults[@]}" --oversize 25
run f account set D u  # a system account to read back
while IFS='|' read -r code words; do
  expect_run "$words: $code" f 1 '^$' "(^|"$'\n'")$code: " -- $words
done <<CASES
-121|status
-121|state get
-121|acl set $tmp/acl.csv
-121|task remove REPORTS
-147|account get
-147|tasks list --size 64
-147|subsystems list --size 64
-147|db version
-147|audit get
-147|audit set 1 2
-147|rights list
-147|rights list --ex
-147|acl get
-147|acl get --ex
-147|roles list
-147|roles list --ex
-147|bpc get
CASES
expect_run "audit set asks its reply once, with the layers' 4096 bytes" f 1 '^$' \
  'the reply did not fit in 4096 bytes' -- audit set 1 2
expect_run "oversize of a reply with no text or list" f 0 '^database status: 1$' "$ok" -- db status
check "garbage logged" grep -q '7 CheckRPCAllStatuses_V1 caller - result garbage' "$tmp/f.log"
check "oversize logged" grep -q '31 GetRPCRolesList_V1 caller - result 0 (oversized)' "$tmp/f.log"
stop_sim f
# The library takes a version call that fails for the oldest server; the
# console says the query failed.
start_sim i --garbage 33
expect_run "garbage for the version word: a failed query" i 1 '^$' '^-121: failed to decode' -- version
stop_sim i

# ---- a fault for every procedure ----
start_sim n --delay all=400
for words in "state get" "db status" "ping"; do
  start=$(date +%s%N)
  run n $words
  ms=$((($(date +%s%N) - start) / 1000000))
  check "--delay all: $words answered" [ "$rc" = 0 ]
  check "--delay all: $words delayed ($ms ms)" [ "$ms" -ge 400 ]
done
stop_sim n

# ---- the request log: a line a request, never the credential bytes ----
start_sim g
run g db status
run g lock take
check "a line per request" grep -qF "25 CheckRPCTalvaneStatus_V1 caller $me result 0" "$tmp/g.log"
check "the refusal's status logged" grep -qF "6 GetGiveRPCTaskServExclUse_V1 caller $me result 0" "$tmp/g.log"
user64=$(printf '%s' "$(id -un)" | base64)
host64=$(printf '%s' "$(uname -n | cut -d. -f1)" | base64)
check "no credential bytes in the log" bash -c "! grep -qF -e '${user64%%=*}' -e '${host64%%=*}' '$tmp/g.log'"
stop_sim g
start_sim h --quiet
run h db status
stop_sim h
check "--quiet: no log" [ ! -s "$tmp/h.log" ]

# ---- caller names in the log: escaped, never raw ----
# A request whose credentials name a terminal escape, a line end that
# would forge a log line, and a NUL that would hide the rest.
start_sim p
/usr/bin/python3 - "$p_port" <<'PY'
import base64, socket, struct, sys
def counted(b):
    return struct.pack(">I", len(b)) + b + b"\0" * (-len(b) % 4)
domain = base64.b64encode(b"EVIL\x1b]0;owned\x07") + b"\0"
user = base64.b64encode(b"x\ntalvane-tasksrv-sim: 99 forged\0hidden") + b"\0"
args = struct.pack(">3I", len(domain), len(user), 0) + counted(domain) + counted(user)
body = struct.pack(">10I", 7, 0, 2, 300364, 1, 25, 0, 0, 0, 0) + args
with socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=10) as s:
    s.sendall(struct.pack(">I", 0x80000000 | len(body)) + body)
    s.recv(4096)
PY
stop_sim p
check "hostile caller: one line" [ "$(grep -c 'CheckRPCTalvaneStatus_V1' "$tmp/p.log")" = 1 ]
check "hostile caller: escaped" grep -qF 'caller EVIL\x1b]0;owned\x07\x\ntalvane-tasksrv-sim: 99 forged\x00hidden result 0' "$tmp/p.log"
check "hostile caller: no raw escape byte" bash -c "! grep -q \$'\\x1b' '$tmp/p.log'"
check "hostile caller: no forged line" bash -c "! grep -q '^talvane-tasksrv-sim: 99 forged' '$tmp/p.log'"

# ---- the control program answers only with --control ----
control="/usr/bin/python3 $(dirname "$0")/sim_control.py"
mkdir "$tmp/ctl"
start_sim o --state "$tmp/ctl/sim.json"
run o acl set "$tmp/acl.csv"
saved=$(cat "$tmp/ctl/sim.json")
while read -r what words; do
  # shellcheck disable=SC2086
  $control 127.0.0.1 "$o_port" $words 2>"$tmp/ctl.err"
  check "without --control: $what refused" [ $? = 1 ]
  check "without --control: $what is an unknown program" grep -qF "accept state 1" "$tmp/ctl.err"
done <<'CASES'
RESET 3
SET_VERSION 1 1
SET_FAULT 2 26 1 0
RESET_HOST 7 0
SET_HOST_MODE 6 0 1
CASES
expect_run "without --control: the ACL kept" o 0 'Night Operators' "$ok" -- acl get
expect_run "without --control: the version kept" o 0 '^127\.0\.0\.1 server version: 2 ' "$ok" -- version
expect_run "without --control: no fault set" o 0 '^database state: ' "$ok" -- state get
check "without --control: the state file untouched" [ "$(cat "$tmp/ctl/sim.json")" = "$saved" ]
/usr/bin/python3 - "$o_port" <<'PY'
import socket, struct, sys
body = struct.pack(">10I4I", 9, 0, 2, 100000, 2, 3, 0, 0, 0, 0, 300365, 1, 6, 0)
with socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=10) as s:
    s.sendall(struct.pack(">I", 0x80000000 | len(body)) + body)
    s.recv(4096)
PY
check "without --control: its port look-up answers 0" grep -qF 'portmapper GETPORT 300365 v1 -> 0' "$tmp/o.log"
stop_sim o
start_sim q --control
$control 127.0.0.1 "$q_port" 1 1
check "with --control: SET_VERSION taken" [ $? = 0 ]
expect_run "with --control: the version set" q 0 '^127\.0\.0\.1 server version: 1 ' "$ok" -- version
stop_sim q

# ---- --peer-uid: the user that owns the client's socket ----
start_sim pu --control --peer-uid 54321
expect_run "--peer-uid of another user: denied" pu 1 '^$' '^-128: ' -- status
$control 127.0.0.1 "$pu_port" 1 1 2>"$tmp/pu.err"
check "--peer-uid of another user: the control program denied" [ $? = 1 ]
check "--peer-uid of another user: logged" grep -qF "denied: peer user $(id -u) not among --peer-uid" "$tmp/pu.log"
stop_sim pu
start_sim pv --peer-uid 54321 --peer-uid "$(id -u)"
expect_run "--peer-uid of this user: served" pv 0 '^status word ' "$ok" -- status
stop_sim pv

# ---- a port look-up that times out is no answer, not "not registered" ----
/usr/bin/python3 -c '
import socket, sys, time
s = socket.socket(); s.bind(("127.0.0.1", 0)); s.listen(8)
print(s.getsockname()[1], flush=True)
held = []
while True:
    c, _ = s.accept(); held.append(c)
' >"$tmp/silent.port" &
silent=$!
harness_started+=("$silent")
for _ in $(seq 1 100); do [ -s "$tmp/silent.port" ] && break; sleep 0.05; done
out=$(ONCRPC_PMAP_PORT=$(cat "$tmp/silent.port") ONCRPC_CONNECT_TIMEOUT_MS=300 "$admin" --server 127.0.0.1 status 2>&1); rc=$?
check "silent portmapper: the console fails" [ "$rc" = 1 ]
check "silent portmapper: no answer, said so" matches "$out" 'nothing answers at the portmapper'
check "silent portmapper: not called unregistered" bash -c "! grep -q 'registered' <<<'$out'"
kill "$silent"

# ---- port look-ups: a host without the admin program, a port that refuses ----
start_sim k --unregistered
run k status
check "--unregistered: the console fails" [ "$rc" = 1 ]
check "--unregistered: the look-up answered 0" grep -qF 'portmapper GETPORT 300364 v1 -> 0' "$tmp/k.log"
check "--unregistered: no admin request arrived" bash -c "! grep -q 'CheckRPCAllStatuses' '$tmp/k.log'"
stop_sim k
closed=$(/usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
start_sim l --mapped-port "$closed"
run l status
check "--mapped-port: the console fails" [ "$rc" = 1 ]
check "--mapped-port: the look-up answered that port" grep -qF "portmapper GETPORT 300364 v1 -> $closed" "$tmp/l.log"
stop_sim l

# ---- versions: the tool's own, and the server's version word ----
check "--version: the tool's" matches "$("$sim" --version)" '^talvane-tasksrv-sim [0-9]+\.[0-9]+\.[0-9]+$'
start_sim m --rpc-version 1
expect_run "--rpc-version 1" m 0 '^127\.0\.0\.1 server version: 1 ' "$ok" -- version
stop_sim m

# ---- usage errors ----
while IFS='|' read -r args message; do
  # shellcheck disable=SC2086
  "$sim" $args >/dev/null 2>"$tmp/usage.err"
  check "usage ($args): exit 2" [ $? = 2 ]
  check "usage ($args): says so" grep -qF -- "$message" "$tmp/usage.err"
done <<'CASES'
--allow nobody|bad --allow (DOMAIN\USER)
--drop 15|bad --drop (a procedure number
--oversize x|bad --oversize
--delay 4|bad --delay (PROC=MS)
--transition-ms -5|bad --transition-ms
--state|--state needs a FILE
--rpc-version x|bad --rpc-version (a 32-bit word)
--mapped-port 0|bad --mapped-port (1 to 65535)
--peer-uid x|bad --peer-uid (a numeric user id)
--idle-ms 0|bad --idle-ms (milliseconds, at least 1)
--max-connections 0|bad --max-connections (at least 1)
--frob|unknown option --frob
--prot 5|unknown option --prot (did you mean --port?)
--port 0 --dealy 7=10|unknown option --dealy (did you mean --delay?)
--stat=x.json|unknown option --stat (did you mean --state?)
--transition 5|unknown option --transition (did you mean --transition-ms?)
--help --quite|unknown option --quite (did you mean --quiet?)
5|unexpected argument 5
CASES
check "an unknown option far from any: no guess" bash -c "! grep -q 'did you mean' <('$sim' --frob 2>&1)"

finish
