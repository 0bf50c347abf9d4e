#!/usr/bin/env bash
# console_test.sh TALVANE_ADMIN: the console's global behaviour, a contract:
# options, usage errors, messages, exit status and the elapsed-time
# indicator. Runs under with_sim.sh (TALVANE_SIM_PORT, ONCRPC_PMAP_PORT
# set) with a simulator whose database start and stop take 1.5 s.
set -u
admin=$1
source "$(dirname "$0")/console_lib.sh"

expect "ping" 0 '^127\.0\.0\.1: NULL call answered in [0-9.]+ ms$' '^$' -- "${s[@]}" ping
expect "ping json" 0 '^\{"server": "127\.0\.0\.1", "roundTripMs": [0-9.]+\}$' '^$' -- "${s[@]}" --json ping
expect "version" 0 '^127\.0\.0\.1 server version: 2 \(0x00000002\)$' "$ok" -- "${s[@]}" version
expect "version json" 0 '^\{"version": 2, "raw": false\}$' "$ok" -- "${s[@]}" --json version
expect "version --raw json" 0 '^\{"version": 2, "raw": true\}$' "$ok" -- "${s[@]}" --json version --raw
expect "--server=HOST" 0 '^127\.0\.0\.1 server version: 2 ' "$ok" -- --server=127.0.0.1 version
expect "message" 0 '^do retry$' '^$' -- message -180
expect "message fallback" 0 '^unknown error = -187$' '^$' -- message -187
expect "message json" 0 '^\{"code": -110, "message": "Failed to open RPC transport\."\}$' '^$' -- --json message -110
expect "console version" 0 '^talvane-admin [0-9]+\.[0-9]+\.[0-9]+$' '^$' -- --version
expect "help" 0 $'^usage: talvane-admin .*\nCommands:\n  ping .*\n  acl set .*Exit status: 0 ' '^$' -- --help

expect "unknown command" 2 '^$' '^talvane-admin: unknown command frobnicate'$'\n''Run talvane-admin --help' -- \
  "${s[@]}" frobnicate
expect "unknown second word" 2 '^$' 'unknown command tasks frob \(tasks takes: list, stop-external, unmap\)' -- \
  "${s[@]}" tasks frob
expect "group word alone" 2 '^$' 'state needs one of: get, set' -- "${s[@]}" state
expect "no command" 2 '^$' 'no command given' --
expect "remote command without --server" 2 '^$' 'version needs --server HOST'$'\n''usage: talvane-admin --server HOST version \[--raw\]$' -- version
expect "--server without a host" 2 '^$' '--server needs a host name' -- --server
expect "message without a code" 2 '^$' 'message needs one CODE' -- message
expect "message with a bad code" 2 '^$' 'message needs one CODE' -- message twelve
expect "unknown global option" 2 '^$' 'unknown option --frob' -- --frob version
expect "unknown command option" 2 '^$' 'unknown option --frob for version' -- "${s[@]}" version --frob
expect "global option after the command" 2 '^$' 'unknown option --json for db status' -- \
  "${s[@]}" db status --json

# A server with nothing listening: -180 and exit 1 with the message.
ONCRPC_PMAP_PORT=1 expect "unreachable" 1 '^$' '^-180: do retry$' -- "${s[@]}" version
ONCRPC_PMAP_PORT=1 expect "unreachable, --quiet" 1 '^$' '^-180: do retry$' -- "${s[@]}" --quiet status

# The elapsed-time indicator: nothing of it when standard error is not a
# terminal...
expect "no indicator off a terminal" 0 '^$' "$ok" -- "${s[@]}" db stop
# ...and on a terminal (a pseudo-terminal from script) "waiting... Ns",
# rewritten in place and blanked before the message.
on_terminal() {  # on_terminal ARGS...: what the terminal shows
  script -qec "$(printf '%q ' "$admin" "$@")" /dev/null 2>&1
}
if command -v script >/dev/null; then
  shown=$(on_terminal "${s[@]}" db start)
  check "indicator on a terminal" matches "$shown" $'\rwaiting\\.\\.\\. 1s\r +\r0: No error\\.'
  check "indicator only while the call waits" lacks "$shown" 'waiting\.\.\. 2s'
  shown=$(on_terminal "${s[@]}" --json db stop)
  check "no indicator with --json" matches "$shown" '^0: No error\.'$'\r?$'
  shown=$(on_terminal "${s[@]}" --quiet db start)
  check "no indicator and no message with --quiet" [ -z "$shown" ]
  shown=$(on_terminal "${s[@]}" db status)
  check "no indicator for a short call" matches "$shown" '^database status: 1'$'\r?\n''0: No error\.'$'\r?$'
else
  echo "note: script(1) is missing; the indicator on a terminal is not checked"
fi

finish
