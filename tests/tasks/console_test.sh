#!/usr/bin/env bash
# console_test.sh TALVANE_ADMIN: the task and subsystem commands against a
# fresh simulator (with_sim.sh sets TALVANE_SIM_PORT and ONCRPC_PMAP_PORT).
# The steps build on each other: they run in this order.
set -u
admin=$1
source "$(dirname "$0")/../e2e/console_lib.sh"

# Lists: one entry a row, the fields aligned in columns.
expect "tasks list as a table" 0 \
  '^FIELD1    FIELD2    FIELD3                     FIELD4    FIELD5    FIELD6           FIELD7  FIELD8'$'\n''CLOCK     running   tlvclock\.exe -interval 60  auto      internal  database clock'$'\n''JOURNAL   running   tlvjournal\.exe             auto      external  journal writer'$'\n' \
  "$ok" -- "${s[@]}" tasks list
expect "tasks list json" 0 \
  '^\{"code":0,"message":"No error\.","size":[0-9]+,"bytes":[0-9]+,"entries":\[\["CLOCK","running","tlvclock\.exe -interval 60","auto","internal","database clock","",""\],\["JOURNAL",' \
  "$ok" -- "${s[@]}" --json tasks list
expect "subsystems list" 0 $'^FIELD1       FIELD2\nSCHEDULER    running\nREPLICATION  running\nNOTIFY       stopped$' "$ok" -- \
  "${s[@]}" subsystems list
expect "subsystems list json" 0 \
  '^\{"code":0,"message":"No error\.","size":53,"bytes":53,"entries":\[\["SCHEDULER","running"\],\["REPLICATION","running"\],\["NOTIFY","stopped"\]\]\}$' \
  "$ok" -- "${s[@]}" --json subsystems list

expect "task add" 0 '^$' "$ok" -- "${s[@]}" task add NIGHTLY --command "nightly.exe -q" --text1 manual
expect "added task listed" 0 $'\nNIGHTLY +stopped +nightly\\.exe -q +manual$' "$ok" -- \
  "${s[@]}" tasks list
expect "task start" 0 '^$' "$ok" -- "${s[@]}" task start NIGHTLY
expect "started task listed" 0 '\["NIGHTLY","running","nightly\.exe -q","manual","","","",""\]' \
  "$ok" -- "${s[@]}" --json tasks list
expect "task start, already running" 1 '^$' '^-145: task already exists$' -- \
  "${s[@]}" task start NIGHTLY
expect "task stop" 0 '^$' "$ok" -- "${s[@]}" task stop NIGHTLY
expect "task update" 0 '^$' "$ok" -- "${s[@]}" task update NIGHTLY --command "nightly.exe -full"
expect "updated task listed" 0 $'\nNIGHTLY +stopped +nightly\\.exe -full$' "$ok" -- \
  "${s[@]}" tasks list
expect "task remove" 0 '^$' "$ok" -- "${s[@]}" task remove NIGHTLY
check "removed task not listed" bash -c "! '$admin' --server 127.0.0.1 tasks list 2>/dev/null | grep -q NIGHTLY"

expect "server code" 1 '^$' '^-127: task is not in registered task list$' -- \
  "${s[@]}" task start GHOST
expect "library check: position" 1 '^$' '^-146: ' -- "${s[@]}" task add A --command a.exe --position 0
expect "library check: command line" 1 '^$' '^-144: command line should be defined$' -- \
  "${s[@]}" task run A --command ""
expect "task run" 0 '^$' "$ok" -- "${s[@]}" task run ONCE --command once.exe --text1 auto
expect "task stop, option 1 on an internal task" 1 '^$' '^-140: ' -- \
  "${s[@]}" task stop ONCE --option 1
expect "subsystem stop" 0 '^$' "$ok" -- "${s[@]}" subsystem stop SCHEDULER
expect "stopped subsystem listed" 0 $'\nSCHEDULER    stopped' "$ok" -- "${s[@]}" subsystems list
expect "subsystem stop, unknown" 1 '^$' '^-132: this SubSystem is not registered$' -- \
  "${s[@]}" subsystem stop NOSUCH

# A room that is too small and was asked for stays as asked: -134.
expect "given room too small" 1 '^$' $'^talvane-admin: the list (needs [0-9]+ bytes: give --size [0-9]+|did not fit in 8 bytes: give a larger --size)\n-134: ' -- "${s[@]}" tasks list --size 8
# Without --size the console asks once more with the room the server needs.
long=$(printf 'x%.0s' $(seq 1 5000))
expect "add a long definition" 0 '^$' "$ok" -- "${s[@]}" task add LONG --command "$long"
expect "list larger than the first room" 0 $'\nLONG +stopped +xxxx' "$ok" -- "${s[@]}" tasks list
expect "remove the long one" 0 '^$' "$ok" -- "${s[@]}" task remove LONG

# --output writes the bytes as they came: NUL-ended entries, TABs between fields.
expect "output file" 0 '^$' '^wrote [0-9]+ bytes to .*list\.bin$' -- \
  "${s[@]}" tasks list --output "$tmp/list.bin"
check "output holds the raw entries" bash -c "tr '\\0' '\\n' < '$tmp/list.bin' | grep -q \$'^CLOCK\\trunning\\t'"
size=$("$admin" "${s[@]}" --json tasks list 2>/dev/null | sed -n 's/.*"size":\([0-9]*\),.*/\1/p')
check "output size is the list's size" [ "$(wc -c < "$tmp/list.bin")" = "$size" ]
expect "output json" 0 '^\{"code":0,"message":"No error\.","size":[0-9]+,"bytes":[0-9]+,"file":".*list2\.bin"\}$' "$ok" -- \
  "${s[@]}" --json tasks list --output "$tmp/list2.bin"
expect "output to an unwritable place" 1 '^$' 'cannot write /nonexistent/list' -- \
  "${s[@]}" tasks list --output /nonexistent/list

# Bytes that are not text are shown as a hex dump.
expect "add a task with a control byte" 0 '^$' "$ok" -- "${s[@]}" task add BIN --command b.exe --text3 $'\x01'
expect "hex dump" 0 '^OFFSET    BYTES +TEXT'$'\n''00000000  43 4c 4f 43 4b 09 72 75 6e 6e 69 6e 67 09 74 6c  \|CLOCK\.running\.tl\|' \
  "$ok" -- "${s[@]}" tasks list
expect "hex json" 0 '^\{"code":0,"message":"No error\.","size":[0-9]+,"bytes":[0-9]+,"hex":"434c4f434b0972756e6e696e67' "$ok" -- \
  "${s[@]}" --json tasks list
expect "remove the task with a control byte" 0 '^$' "$ok" -- "${s[@]}" task remove BIN

# Last, as they change the states shown above.
expect "tasks unmap" 0 '^$' "$ok" -- "${s[@]}" tasks unmap
expect "unmapping tasks listed" 0 $'\nCLOCK +unmapping ' "$ok" -- "${s[@]}" tasks list
expect "tasks stop-external" 0 '^$' "$ok" -- "${s[@]}" tasks stop-external --option 0
expect "external task stopped" 0 '\["JOURNAL","stopped",' "$ok" -- "${s[@]}" --json tasks list

expect "after --, a word with hyphens is a name" 1 '^$' '^-127: task is not in registered task list$' -- \
  "${s[@]}" task start -- --odd
expect "usage: no name" 2 '^$' 'task start needs one NAME' -- "${s[@]}" task start
expect "usage: no command" 2 '^$' 'task add needs NAME --command COMMAND' -- "${s[@]}" task add A
expect "usage: short option range" 2 '^$' 'bad --short-option: 70000 is not in the range -32768 to 32767' -- \
  "${s[@]}" task stop A --short-option 70000
expect "usage: negative size" 2 '^$' 'bad --size -1' -- "${s[@]}" tasks list --size -1
expect "usage: unknown option" 2 '^$' 'unknown option --text6 for task add' -- \
  "${s[@]}" task add A --command a --text6 x
expect "usage: option twice" 2 '^$' '--option is given twice' -- \
  "${s[@]}" tasks unmap --option 1 --option 2
expect "usage: option without its value" 2 '^$' '--command needs a value' -- \
  "${s[@]}" task run A --command

finish
