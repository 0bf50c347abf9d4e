#!/usr/bin/env bash
# console_test.sh TALVANE_ADMIN: the task and subsystem commands against a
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

# check NAME COMMAND...: a plain shell condition.
check() {
  local name=$1
  shift
  if "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAILED: $name"; fi
}

s=(--server 127.0.0.1)
T=$'\t'
ok='^0: No error\.$'

expect "task list as text" 0 "^CLOCK${T}running${T}tlvclock\.exe -interval 60${T}auto" "$ok" -- \
  "${s[@]}" task-list
expect "task list, one entry a line" 0 $'\nJOURNAL\trunning\ttlvjournal\.exe\t' "$ok" -- \
  "${s[@]}" task-list
expect "task list json" 0 '^\{"size": [0-9]+, "bytes": [0-9]+, "entries": \["CLOCK\\u0009running' \
  '^$' -- "${s[@]}" --json task-list
expect "subsystem list" 0 "^SCHEDULER${T}running"$'\n'"REPLICATION${T}running" "$ok" -- \
  "${s[@]}" subsystem-list

expect "add-task" 0 '^$' "$ok" -- "${s[@]}" add-task NIGHTLY "nightly.exe -q" --text1 manual
expect "added task listed" 0 $'\nNIGHTLY\tstopped\tnightly\\.exe -q\tmanual\t' "$ok" -- \
  "${s[@]}" task-list
expect "start-task" 0 '^$' "$ok" -- "${s[@]}" start-task NIGHTLY
expect "started task listed" 0 $'\nNIGHTLY\trunning\t' "$ok" -- "${s[@]}" task-list
expect "stop-task" 0 '^$' "$ok" -- "${s[@]}" stop-task NIGHTLY
expect "update-task" 0 '^$' "$ok" -- "${s[@]}" update-task NIGHTLY "nightly.exe -full"
expect "updated task listed" 0 $'\nNIGHTLY\tstopped\tnightly\\.exe -full\t' "$ok" -- \
  "${s[@]}" task-list
expect "remove-task" 0 '^$' "$ok" -- "${s[@]}" remove-task NIGHTLY
expect "removed task gone" 0 '^CLOCK' "$ok" -- "${s[@]}" task-list
check "removed task not listed" bash -c "! '$admin' --server 127.0.0.1 task-list 2>/dev/null | grep -q NIGHTLY"

expect "server code" 1 '^$' '^-127: task is not in registered task list$' -- \
  "${s[@]}" start-task GHOST
expect "library check: position" 1 '^$' '^-146: ' -- "${s[@]}" add-task A a.exe --position 0
expect "library check: command line" 1 '^$' '^-144: command line should be defined$' -- \
  "${s[@]}" run-task A ""
expect "run-task" 0 '^$' "$ok" -- "${s[@]}" run-task ONCE once.exe --text1 auto
expect "stop-subsystem" 0 '^$' "$ok" -- "${s[@]}" stop-subsystem SCHEDULER
expect "stopped subsystem listed" 0 "^SCHEDULER${T}stopped" "$ok" -- "${s[@]}" subsystem-list

# A room that is too small and was asked for stays as asked: -134.
expect "given room too small" 1 '^$' '^-134: ' -- "${s[@]}" task-list --size 8
# Without --size the console asks once more with the room the server needs.
long=$(printf 'x%.0s' $(seq 1 5000))
expect "add a long definition" 0 '^$' "$ok" -- "${s[@]}" add-task LONG "$long"
expect "list larger than the first room" 0 $'\nLONG\tstopped\txxxx' "$ok" -- "${s[@]}" task-list
expect "remove the long one" 0 '^$' "$ok" -- "${s[@]}" remove-task LONG

# --output writes the bytes as they came: NUL-ended entries.
expect "output file" 0 '^$' '^wrote [0-9]+ bytes to .*list\.bin' -- \
  "${s[@]}" task-list --output "$tmp/list.bin"
check "output holds the raw entries" bash -c "tr '\\0' '\\n' < '$tmp/list.bin' | grep -q '^CLOCK${T}running'"
size=$("$admin" "${s[@]}" --json task-list 2>/dev/null | sed -n 's/^{"size": \([0-9]*\),.*/\1/p')
check "output size is the list's size" [ "$(wc -c < "$tmp/list.bin")" = "$size" ]

# Bytes that are not text are shown as a hex dump.
expect "add a task with a control byte" 0 '^$' "$ok" -- "${s[@]}" add-task BIN b.exe --text3 $'\x01'
expect "hex dump" 0 '^00000000  43 4c 4f 43 4b 09 72 75 6e 6e 69 6e 67 09 74 6c  \|CLOCK\.running\.tl\|' \
  "$ok" -- "${s[@]}" task-list
expect "hex json" 0 '^\{"size": [0-9]+, "bytes": [0-9]+, "hex": "434c4f434b0972756e6e696e67' '^$' -- \
  "${s[@]}" --json task-list

expect "remove the task with a control byte" 0 '^$' "$ok" -- "${s[@]}" remove-task BIN

# Last, as they change the states shown above.
expect "unmap-programs" 0 '^$' "$ok" -- "${s[@]}" unmap-programs
expect "unmapping tasks listed" 0 "^CLOCK${T}unmapping" "$ok" -- "${s[@]}" task-list
expect "stop-external-tasks" 0 '^$' "$ok" -- "${s[@]}" stop-external-tasks --option 0
expect "external task stopped" 0 'JOURNAL\\u0009stopped' '^$' -- "${s[@]}" --json task-list

expect "usage: no name" 2 '^$' 'start-task needs one NAME' -- "${s[@]}" start-task
expect "usage: short option range" 2 '^$' 'bad --short-option 70000' -- \
  "${s[@]}" stop-task A --short-option 70000
expect "usage: negative size" 2 '^$' 'bad --size -1' -- "${s[@]}" task-list --size -1
expect "usage: unknown option" 2 '^$' 'unknown option --text6' -- "${s[@]}" add-task A a --text6 x

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
