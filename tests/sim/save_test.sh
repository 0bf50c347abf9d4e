#!/usr/bin/env bash
# save_test.sh SIMULATOR TALVANE_ADMIN: with --state, a write is answered
# only once the state file holds it. The file lives on a small tmpfs
# mounted here (root needed; exits 77, skipped, when it cannot be
# mounted): a write the disk cannot take is refused with -116 and undone,
# no reader sees it, the start and the exit say when the file cannot be
# written, and after kill -9 a restart finds each answered write and none
# of the refused ones.
set -u
sim=$1
admin=$2
source "$(dirname "$0")/sim_lib.sh"
control="/usr/bin/python3 $(dirname "$0")/sim_control.py"

small=$tmp/small
mkdir "$small"
mounted=""
save_cleanup() {
  stop_sims
  if [ -n "$mounted" ]; then umount "$small"; fi
  sim_lib_cleanup
}
trap save_cleanup EXIT
if ! mount -t tmpfs -o size=256k,mode=0755 tmpfs "$small" 2>"$tmp/mount.err"; then
  echo "skipped: cannot mount a small tmpfs for the full-disk cases ($(cat "$tmp/mount.err"); root needed)"
  exit 77
fi
mounted=yes
file=$small/sim.json
fill() { dd if=/dev/zero of="$small/filler" bs=4k 2>/dev/null; }
unfill() { rm -f "$small/filler"; }
only_the_file() { [ "$(ls -A "$small" | grep -v '^filler$')" = sim.json ]; }

# An ACL larger than the disk: about a megabyte of JSON.
/usr/bin/python3 -c '
import sys
with open(sys.argv[1], "w") as f:
    f.writelines("ROLE%05d,%d,0\n" % (i, i) for i in range(20000))
' "$tmp/big.csv"

# ---- an answered write survives kill -9 at once ----
start_sim a --state "$file" --transition-ms 100
expect_run "a write the disk takes: answered" a 0 "$ok" "$ok" -- state set 7
stop_sim a KILL
start_sim b --state "$file"
expect_run "after kill -9: the answered write is there" b 0 '^database state: 7$' "$ok" -- state get

# ---- a write the disk cannot take: refused, undone, never seen ----
# Readers run throughout: none may see the refused ACL, even for a moment.
(for _ in $(seq 1 40); do
  ONCRPC_PMAP_PORT=$b_port "$admin" --server 127.0.0.1 acl get --max 1 2>&1 | tail -n 1
done) >"$tmp/readers.out" &
readers=$!
for i in 1 2 3; do
  expect_run "an ACL larger than the disk ($i): -116" b 1 '^$' '^-116: ' -- acl set "$tmp/big.csv"
done
wait "$readers"
check "readers meanwhile: every read answered" [ "$(grep -c '^# 1 of 3 entries' "$tmp/readers.out")" = 40 ]
check "readers meanwhile: none saw the refused ACL" bash -c "! grep -q 20000 '$tmp/readers.out'"
expect_run "the ACL as before" b 0 '# 1 of 3 entries' "$ok" -- acl get --max 1
check "the refusal logged" grep -qF "result -116 (not saved)" "$tmp/b.log"
check "the reason said" grep -qF "cannot save the state: No space left on device" "$tmp/b.log"
check "no temporary file left after a refusal" only_the_file

# With the disk full, every kind of write is refused the same way: the
# reply in the procedure's own shape, the state as it was.
fill
while IFS='|' read -r what words; do
  # shellcheck disable=SC2086
  expect_run "disk full: $what refused" b 1 '^$' '^-116: ' -- $words
done <<CASES
state set|state set 9
a database stop|db stop
exclusive use|lock take
a task|task add NEW --command new.exe
the system account|account set DOM user
CASES
expect_run "disk full: readings served, no lock held" b 0 '^database state: 7$' "$ok" -- state get
expect_run "disk full: the stop never began" b 0 '^database status: 1$' "$ok" -- db status
expect_run "disk full: no task added" b 0 'REPORTS' "$ok" -- tasks list
check "disk full: no task added (not listed)" lacks "$out" 'NEW'
expect_run "disk full: no system account" b 1 '^$' '^-103: ' -- account get
stop_sim b KILL
unfill

start_sim c --state "$file" --control
expect_run "after kill -9: the refused ACL absent" c 0 '# 1 of 3 entries' "$ok" -- acl get --max 1
expect_run "after kill -9: the refused state absent" c 0 '^database state: 7$' "$ok" -- state get
expect_run "after kill -9: the refused stop absent" c 0 '^database status: 1$' "$ok" -- db status
expect_run "with room again: a write answered" c 0 "$ok" "$ok" -- state set 11

# A reset of the control program is saved the same way.
expect_run "a fault to be reset" c 0 "$ok" "$ok" -- state set 12
$control 127.0.0.1 "$c_port" 2 26 3 0 || fail "SET_FAULT taken"
fill
$control 127.0.0.1 "$c_port" 3 2>"$tmp/reset.err"
check "disk full: RESET refused" [ $? = 1 ]
check "disk full: RESET answered SYSTEM_ERR" grep -qF 'accept state 5' "$tmp/reset.err"
unfill
run c state get
check "RESET undone: the fault kept" matches "$err" '^-121: '
$control 127.0.0.1 "$c_port" 2 26 0 0 || fail "SET_FAULT cleared"
expect_run "RESET undone: the state kept" c 0 '^database state: 12$' "$ok" -- state get
stop_sim c KILL
start_sim d --state "$file"
expect_run "after kill -9: the last answered write there" d 0 '^database state: 12$' "$ok" -- state get

# ---- a read-only file system: the same refusal ----
mount -o remount,ro "$small"
expect_run "read-only: a write refused" d 1 '^$' '^-116: ' -- state set 13
check "read-only: the reason said" grep -qF "Read-only file system" "$tmp/d.log"
mount -o remount,rw "$small"
expect_run "read-only: the state as before" d 0 '^database state: 12$' "$ok" -- state get

# ---- the exit: the last save failing exits 1, the file left whole ----
fill
stop_sim d
check "a failed save at exit: exit 1" [ "$stopped" = 1 ]
check "a failed save at exit: said" grep -qF "cannot write the state file at exit: No space left on device" "$tmp/d.log"
if have_json_reader; then check "a failed save at exit: the file still whole" valid_json "$file"; fi
check "a failed save at exit: the file holds the last write" grep -qF '"state": 12' "$file"
check "a failed save at exit: no temporary file left" only_the_file

# ---- the start: a state file that cannot be written stops it ----
# (One that serves all the same is stopped after a while, and fails.)
timeout 20 "$sim" --port 0 --state "$file" >"$tmp/full.out" 2>"$tmp/full.err"
check "a full disk at start: exit 1" [ $? = 1 ]
check "a full disk at start: said" grep -qF "cannot write the state file: No space left on device" "$tmp/full.err"
check "a full disk at start: no port printed" [ ! -s "$tmp/full.out" ]
check "a full disk at start: the file left as it was" grep -qF '"state": 12' "$file"
unfill
start_sim e --state "$file"
stop_sim e
check "with room: exit 0" [ "$stopped" = 0 ]

finish
