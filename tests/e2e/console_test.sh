#!/usr/bin/env bash
# console_test.sh TALVANE_ADMIN: the console's global behaviour, a contract:
# options, usage errors, messages, exit status and the elapsed-time
# indicator. Runs under with_sim.sh (TALVANE_SIM_PORT, ONCRPC_PMAP_PORT
# set) with a simulator whose database start and stop take 1.5 s.
set -u
admin=$1
source "$(dirname "$0")/console_lib.sh"
# No configuration file or default server of the machine's user.
export XDG_CONFIG_HOME=$tmp/config
unset TALVANE_SERVER

expect "ping" 0 '^127\.0\.0\.1: NULL call answered in [0-9.]+ ms$' '^$' -- "${s[@]}" ping
expect "ping json" 0 '^\{"code":0,"message":"No error\.","server":"127\.0\.0\.1","roundTripMs":[0-9.e-]+\}$' '^$' -- "${s[@]}" --json ping
expect "version" 0 '^127\.0\.0\.1 server version: 2 \(0x00000002\)$' "$ok" -- "${s[@]}" version
expect "version json" 0 '^\{"code":0,"message":"No error\.","version":2,"raw":false\}$' "$ok" -- "${s[@]}" --json version
expect "version --raw json" 0 '^\{"code":0,"message":"No error\.","version":2,"raw":true\}$' "$ok" -- "${s[@]}" --json version --raw
expect "--verbose shows result 0" 0 '^127\.0\.0\.1 server version: 2 ' '^0: No error\.$' -- "${s[@]}" --verbose version
expect "message" 0 '^do retry$' '^$' -- message -180
expect "message fallback" 1 '^$' '^talvane-admin: -187 is not a result code of the library$' -- message -187
expect "message json" 0 '^\{"code":0,"message":"No error\.","errorCode":-110,"errorMessage":"Failed to open RPC transport\."\}$' '^$' -- --json message -110
expect "console version" 0 '^talvane-admin [0-9]+\.[0-9]+\.[0-9]+$' '^$' -- --version
expect "help" 0 $'^usage: talvane-admin .*\nCommands:\n  ping .*\n  acl set .*Exit status: 0 ' '^$' -- --help

# Global options anywhere, short forms, --name=value for every option.
while IFS='|' read -r what pattern args; do
  # shellcheck disable=SC2086
  expect "$what" 0 "$pattern" "$ok" -- $args
done <<'CASES'
--server=HOST|^127\.0\.0\.1 server version: 2 |--server=127.0.0.1 version
a global option after the command|^\{"code":0,"message":"No error\.","databaseStatus":1\}$|db status --json --server 127.0.0.1
global options between the words|^\{"code":0,"message":"No error\.","databaseStatus":1\}$|db -j status -s 127.0.0.1
--max=N|^\{"code":0,"message":"No error\.","complete":false,"entryCount":1,|-s 127.0.0.1 -j rights list --max=1
--option=N|^$|-s 127.0.0.1 tasks unmap --option=0
CASES

# Help for every command and group, and the help command.
while IFS='|' read -r what pattern args; do
  # shellcheck disable=SC2086
  expect "$what" 0 "$pattern" '^$' -- $args
done <<'CASES'
status --help|^usage: talvane-admin --server HOST status.+the packed status word|status --help
db --help|^usage: talvane-admin db COMMAND .*  db start \[--cluster\] \[--option N\]  +start the database|db --help
help COMMAND|^usage: talvane-admin --server HOST acl get \[--ex\] \[--max N\] \[--csv\] \[--partial\].*--max N +entries of room.*up to 300 s|help acl get
help GROUP|^usage: talvane-admin task COMMAND|help task
help alone|^usage: talvane-admin \[GLOBAL OPTIONS\]|help
-h after a command|^usage: talvane-admin --server HOST db start|db start -h
CASES

while IFS='|' read -r what message args; do
  # shellcheck disable=SC2086
  expect "usage: $what" 2 '^$' "$message" -- $args
done <<'CASES'
unknown command|^talvane-admin: unknown command frobnicate.Run talvane-admin --help|-s 127.0.0.1 frobnicate
misspelled command|unknown command stauts \(did you mean status\?\)|-s 127.0.0.1 stauts
unknown second word|unknown command tasks frob \(tasks takes: list, stop-external, unmap\)|-s 127.0.0.1 tasks frob
misspelled second word|unknown command acl gte \(acl takes: get, set\) \(did you mean get\?\)|-s 127.0.0.1 acl gte
misspelled option|unknown option --mxa for acl get \(did you mean --max\?\)|-s 127.0.0.1 acl get --mxa 3
misspelled global option|unknown option --jsno( for status)? \(did you mean --json\?\)|--jsno -s 127.0.0.1 status
group word alone|state needs one of: get, set|-s 127.0.0.1 state
no command|no command given|
remote command without --server|version needs --server HOST \(or TALVANE_SERVER, or a context: talvane-admin context use NAME\).usage: talvane-admin --server HOST version \[--raw\]$|version
--server without a host|--server needs a value|--server
help of no command|no command frob|help frob
message without a code|message needs one CODE|message
message with a bad code|message needs one CODE|message twelve
unknown command option|unknown option --frob for version|-s 127.0.0.1 version --frob
bad --timeout|bad --timeout x \(seconds, more than 0\)|-s 127.0.0.1 --timeout x status
a stray argument|unexpected argument now|-s 127.0.0.1 status now
CASES

# JSON for every command: actions and failures are one object too.
expect "action json" 0 '^\{"code":0,"message":"No error\."\}$' '^$' -- "${s[@]}" --json state set 0
expect "failure json" 1 '^\{"code":-127,"message":"task is not in registered task list"\}$' '^$' -- \
  "${s[@]}" --json task start GHOST
expect "usage-level failure json" 2 '^\{"code":2,"message":"cannot read /nonexistent \(No such file or directory\); nothing was sent"\}$' \
  'cannot read /nonexistent' -- "${s[@]}" --json acl set /nonexistent

expect "usage error json" 2 '^\{"code":2,"message":"unknown option --frob for version","usage":"talvane-admin --server HOST version \[--raw\]"\}$' \
  'unknown option --frob' -- "${s[@]}" version --frob --json

# Nothing lost on output: a write that fails is exit 1 with the reason.
if [ -w /dev/full ]; then
  for args in "acl get --csv" "--json status" "--help"; do
    # shellcheck disable=SC2086
    "$admin" "${s[@]}" $args >/dev/full 2>"$tmp/full.err"
    check "standard output full ($args): exit 1" [ $? = 1 ]
    check "standard output full ($args): says so" \
      grep -qx 'talvane-admin: cannot write standard output: No space left on device' "$tmp/full.err"
  done
fi
# A closed pipe: the console ends quietly by SIGPIPE, as a pipeline's writer does.
rc=$(/usr/bin/python3 -c '
import os, subprocess, sys
r, w = os.pipe()
os.close(r)  # the reader is gone before the console writes
with open(sys.argv[1], "wb") as err:
    print(subprocess.run(sys.argv[2:], stdout=w, stderr=err).returncode)
' "$tmp/pipe.err" "$admin" "${s[@]}" tasks list)
check "closed pipe: ended by SIGPIPE" [ "$rc" = -13 ]
check "closed pipe: says nothing" [ ! -s "$tmp/pipe.err" ]

# A server that is not reached: what was found, the library's code, then
# what to do.
while IFS='|' read -r what pmap found next; do
  ONCRPC_PMAP_PORT=$pmap expect "unreached: $what" 1 '^$' "^talvane-admin: $found"$'\n'"-180: do retry"$'\n'"  $next" -- "${s[@]}" version
done <<CASES
no portmapper|1|nothing answers at the portmapper, 127\.0\.0\.1 port 1 \(from ONCRPC_PMAP_PORT\)|check that the machine is up
CASES
ONCRPC_PMAP_PORT=1 expect "unreached, json" 1 \
  '^\{"code":-180,"message":"do retry","diagnosis":\{"cause":"no-portmapper","host":"127\.0\.0\.1","port":1,"found":"nothing answers' \
  '^$' -- "${s[@]}" --json status

# The elapsed-time indicator: nothing of it when standard error is not a
# terminal...
expect "no indicator off a terminal" 0 '^$' "$ok" -- "${s[@]}" db stop
# ...and on a terminal (a pseudo-terminal from script) "waiting... Ns",
# rewritten in place and blanked when the answer comes (more under
# tests/console).
on_terminal() {  # on_terminal ARGS...: what the terminal shows
  script -qec "$(printf '%q ' "$admin" "$@")" /dev/null 2>&1
}
if command -v script >/dev/null; then
  shown=$(on_terminal "${s[@]}" db start)
  check "indicator on a terminal" matches "$shown" $'^\rwaiting\\.\\.\\. 1s\r +\r$'
  check "indicator only while the call waits" lacks "$shown" 'waiting\.\.\. 2s'
  shown=$(on_terminal "${s[@]}" --json db stop)
  check "no indicator with --json" matches "$shown" '^\{"code":0,"message":"No error\."\}'$'\r?$'
  shown=$(on_terminal "${s[@]}" --quiet db start)
  check "no indicator and no message with --quiet" [ -z "$shown" ]
  shown=$(on_terminal "${s[@]}" db status)
  check "no indicator for a short call" matches "$shown" '^database status: 1'$'\r?$'
else
  echo "note: script(1) is missing; the indicator on a terminal is not checked"
fi

finish
