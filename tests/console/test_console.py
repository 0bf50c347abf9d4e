"""talvane-admin as operators and scripts meet it, run as a process against
the simulator: on a pseudo-terminal where the terminal matters."""
import json
import fcntl
import os
import pty
import re
import shlex
import select
import signal
import socket
import struct
import subprocess
import termios
import threading
import time

import pytest

import console_process

from console_process import ADMIN, FakePortmapper
COMPLETION = os.environ.get("TALVANE_COMPLETION", "")
DB_STATUS = 25  # CheckRPCTalvaneStatus_V1


class Sim(console_process.Sim):
    def __init__(self, *args):
        super().__init__(*args, prefix=("--server", "127.0.0.1"))

    def run_bare(self, *args):
        """A run without --server (for --servers)."""
        return subprocess.run([ADMIN, *args], env=self.env, capture_output=True, timeout=60)


@pytest.fixture
def sim():
    s = Sim()
    yield s
    s.stop()


@pytest.fixture
def slow_status():
    s = Sim("--delay", f"{DB_STATUS}=2300")
    yield s
    s.stop()


@pytest.fixture
def silent_status():
    s = Sim("--drop", str(DB_STATUS))
    yield s
    s.stop()


def on_terminal(env, *args, interrupt_after=None, deadline=30):
    """Runs the console on a pseudo-terminal; returns (bytes shown, wait status).
    interrupt_after: send Ctrl-C once those bytes have been shown."""
    return console_process.on_pty(env, ["--server", "127.0.0.1", *args],
                                  send=None if interrupt_after is None else b"\x03",
                                  after=interrupt_after, deadline=deadline)


# ---- time bounds ----

def test_every_remote_call_shows_the_indicator_and_clears_it(slow_status):
    shown, status = on_terminal(slow_status.env, "db", "status")
    assert os.waitstatus_to_exitcode(status) == 0
    assert b"\rwaiting... 1s" in shown and b"\rwaiting... 2s" in shown
    # Blanked before the answer is printed, the answer on a clean line.
    assert shown.endswith(b"\r" + b" " * len(b"waiting... 2s") + b"\rdatabase status: 1\r\n")


def test_no_indicator_with_quiet_or_json(slow_status):
    for flag in ("--quiet", "--json"):
        shown, _ = on_terminal(slow_status.env, flag, "db", "status")
        assert b"waiting" not in shown


def test_ctrl_c_clears_the_line(silent_status):
    shown, status = on_terminal(silent_status.env, "db", "status",
                                interrupt_after=b"waiting... 1s")
    assert os.WIFSIGNALED(status) and os.WTERMSIG(status) == signal.SIGINT
    tail = shown[shown.rindex(b"waiting... "):]
    # The line is blanked, the terminal's echo of ^C included.
    assert tail.endswith(b"\r" + b" " * len(b"waiting... 1s^C") + b"\r")


@pytest.mark.parametrize("json_output", [False, True])
def test_timeout_bounds_the_command_and_says_why(silent_status, json_output):
    start = time.monotonic()
    r = silent_status.run(*(["--json"] if json_output else []), "db", "status", "--timeout=1.5")
    took = time.monotonic() - start
    assert r.returncode == 1
    assert 1.4 < took < 10
    text = "no answer from 127.0.0.1 within 1.5 s (--timeout)"
    assert text in r.stderr.decode()
    if json_output:
        out = json.loads(r.stdout)
        # The call's own code and outcome: its time limit ended it.
        assert out["code"] == -180 and out["outcome"] == "timeout"
        assert out["message"].startswith(text)
        assert out["diagnosis"]["cause"] == "no-answer"
        assert out["diagnosis"]["port"] == silent_status.port
    else:
        assert "takes connections but did not answer in time" in r.stderr.decode()


def test_timeout_that_is_not_reached_changes_nothing(sim):
    r = sim.run("-t", "30", "db", "status")
    assert (r.returncode, r.stdout, r.stderr) == (0, b"database status: 1\n", b"")


# ---- failures that say what to do ----

def test_refused_port_is_told_apart():
    # A portmapper (the simulator) that answers, then stops: nothing listens.
    s = Sim()
    env = s.env
    s.stop()
    r = subprocess.run([ADMIN, "-s", "127.0.0.1", "-j", "status"], env=env,
                       capture_output=True, timeout=60)
    out = json.loads(r.stdout)
    assert r.returncode == 1 and out["code"] == -180 and out["message"] == "do retry"
    assert out["diagnosis"]["cause"] == "no-portmapper"
    assert out["diagnosis"]["next"]


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


@pytest.mark.parametrize("answer,cause,words", [
    (0, "not-registered", "has no admin program (300364 version 1) registered"),
    (free_port(), "refused", "but that port refuses connections"),
])
def test_unreached_server_is_diagnosed(answer, cause, words):
    pmap = FakePortmapper(answer)
    try:
        env = console_process.quiet_env(ONCRPC_PMAP_PORT=str(pmap.port))
        r = subprocess.run([ADMIN, "-s", "127.0.0.1", "db", "status"], env=env,
                           capture_output=True, timeout=60)
        assert r.returncode == 1 and r.stdout == b""
        lines = r.stderr.decode().splitlines()
        # What was found leads; the code and its message, then what to do.
        assert lines[0].startswith("talvane-admin: ") and words in lines[0]
        assert lines[1] == "-180: do retry"
        assert lines[2].startswith("  ") and lines[2].strip()
        r = subprocess.run([ADMIN, "-s", "127.0.0.1", "--json", "db", "status"], env=env,
                           capture_output=True, timeout=60)
        why = json.loads(r.stdout)["diagnosis"]
        assert why["cause"] == cause
        assert why["port"] == (answer or pmap.port)
    finally:
        pmap.close()


# ---- terminal-safe output ----

def test_server_texts_are_escaped_on_the_terminal(sim):
    hostile = "\x1b]0;owned\x07\x1b[2J"
    assert sim.run("task", "add", "ESC", "--command", "x.exe", "--text1", hostile).returncode == 0
    # The list holds a control byte, so it is a hex dump; the definition's
    # text also goes to JSON escaped.
    shown, _ = on_terminal(sim.env, "tasks", "list")
    assert b"\x1b" not in shown and b"\x07" not in shown
    out = json.loads(sim.run("--json", "tasks", "list").stdout)
    assert "hex" in out
    csv = b"name,value1,value2\n\"\x1b[31mred\",1,2\nCaf\xe9,3,4\n"
    assert sim.run("acl", "set", "-", stdin=csv).returncode == 0
    shown, _ = on_terminal(sim.env, "acl", "get")
    assert b"\x1b" not in shown
    assert b"\\x1b[31mred" in shown and b"Caf\\xe9" in shown
    assert shown.startswith(b"NAME ")


def test_success_is_quiet_and_verbose_says_so(sim):
    r = sim.run("state", "set", "3")
    assert (r.returncode, r.stdout, r.stderr) == (0, b"", b"")
    r = sim.run("--verbose", "state", "set", "3")
    assert r.stderr == b"0: No error.\n"


# ---- the ACL through JSON and CSV, byte for byte ----

def acl_csv(sim):
    r = sim.run("acl", "get", "--csv")
    assert r.returncode == 0
    return r.stdout


def test_json_round_trip_keeps_bytes_that_are_not_utf8(sim):
    names = [b"Caf\xe9", b"\xff\xfe", b"tab\there", b"line\nend", b"#hash", b"[bracket", b"plain"]
    csv = b"".join(b'"' + n.replace(b'"', b'""') + b'",1,2\n' for n in names)
    r = sim.run("acl", "set", "-", stdin=csv)
    assert r.returncode == 0, r.stderr
    before = acl_csv(sim)
    got = sim.run("--json", "acl", "get")
    doc = json.loads(got.stdout.decode("utf-8"))  # strict: valid UTF-8 JSON
    assert doc["code"] == 0 and doc["complete"] is True
    latin = doc["entries"][0]
    assert latin["name"] == "Caf\ufffd" and latin["nameHex"] == "436166e9"
    assert "nameHex" not in doc["entries"][6]
    assert sim.run("acl", "set", "-", stdin=b"[]").returncode == 0
    r = sim.run("acl", "set", "-", stdin=got.stdout)
    assert r.returncode == 0, r.stderr
    assert acl_csv(sim) == before
    # And the CSV itself reads back the same.
    assert sim.run("acl", "set", "-", stdin=before).returncode == 0
    assert acl_csv(sim) == before


def test_escape_beyond_the_basic_plane_is_utf8(sim):
    doc = b'[{"name": "smile \\ud83d\\ude00", "value1": 1, "value2": 2}]'
    assert sim.run("acl", "set", "-", stdin=doc).returncode == 0
    assert b"smile \xf0\x9f\x98\x80,1,2" in acl_csv(sim)


@pytest.mark.parametrize("doc,where", [
    (b'[{"name": "A", "value1": 1, "value2": 2},\n {"name": "B", "value1": 1, "value1": 2}]',
     'entry 2: the key "value1" appears twice'),
    (b'{"entries": [], "entries": []}', 'the top object: the key "entries" appears twice'),
    (b'[{"name": "A\\q", "value1": 1, "value2": 2}]', "at line 1, column 14: syntax error"),
    (b'[{"name": "A\\u0000", "value1": 1, "value2": 2}]', "entry 1: the name holds a NUL"),
    (b'[{"name": "' + b"x" * 33 + b'", "value1": 1, "value2": 2}]', "is 33 bytes; at most 32 fit"),
    (b'[{"name": "A", "value1": 1, "value2": 2, "stat": 1}]', 'entry 1: unknown member "stat"'),
    (b'[{"nameHex": "4", "value1": 1, "value2": 2}]', '"nameHex" is not a string of hexadecimal'),
    (b'{"code": -129, "message": "x", "entries": []}', "the answer of a failed call"),
    (b'{"code": 0, "complete": false, "entries": []}', "--partial sets it anyway"),
    (b'[{"name": "A", "value1": 1e400, "value2": 2}]', "not valid JSON"),
])
def test_bad_json_is_refused_and_nothing_sent(sim, doc, where):
    before = acl_csv(sim)
    r = sim.run("acl", "set", "-", stdin=doc)
    assert r.returncode == 2
    assert where in r.stderr.decode() and "nothing was sent" in r.stderr.decode()
    assert acl_csv(sim) == before


def test_one_entry_is_said_in_the_singular_and_a_byte_order_mark_is_no_name(sim, tmp_path):
    csv = tmp_path / "one.csv"
    csv.write_bytes(b"\xef\xbb\xbfname,value1,value2\nsolo,1,2\n")
    r = sim.run("acl", "set", str(csv))
    assert r.returncode == 0, r.stderr
    assert r.stdout == b"1 entry set\n"
    assert sim.run("acl", "get").stdout.endswith(b"\n# 1 entry\n")
    doc = tmp_path / "one.json"
    doc.write_bytes(b"\xef\xbb\xbf" + sim.run("--json", "acl", "get").stdout)
    assert sim.run("acl", "set", str(doc)).returncode == 0
    assert acl_csv(sim) == b"name,value1,value2\nsolo,1,2\n"


def test_names_that_fill_the_older_field_are_said_as_perhaps_cut(sim, tmp_path):
    long_name = "N" * 40
    names = tmp_path / "names.csv"
    names.write_text(f"{long_name},1,2\n{'M' * 35},3,4\nshort,5,6\n")
    assert sim.run("acl", "set", "--ex", str(names)).returncode == 0
    table = sim.run("acl", "get").stdout.decode()
    assert table.endswith("# 3 entries\n# 2 names fill their 32-byte field: the server may "
                          "have cut them (--ex reads names of up to 63 bytes)\n")
    doc = json.loads(sim.run("--json", "acl", "get").stdout)
    assert doc["namesFillingField"] == 2
    # The newer call has the whole names: nothing to say.
    r = sim.run("--json", "acl", "get", "--ex")
    assert "namesFillingField" not in json.loads(r.stdout)
    assert long_name in r.stdout.decode()


def test_unreadable_inputs_are_refused(sim, tmp_path):
    r = sim.run("acl", "set", str(tmp_path))
    assert r.returncode == 2 and b"it is a directory" in r.stderr
    binary = tmp_path / "binary"
    binary.write_bytes(b"\x00\x01\x02,1,2\n")
    r = sim.run("acl", "set", str(binary))
    assert r.returncode == 2 and b"the name holds a NUL" in r.stderr


# ---- nothing lost: lists larger than the first room ----

def test_lists_larger_than_the_default_room_come_whole(sim):
    entries = b"".join(b"role%03d,%d,1\n" % (i, i) for i in range(300))
    assert sim.run("acl", "set", "-", stdin=entries).returncode == 0
    csv = acl_csv(sim)
    assert csv.count(b"\n") == 301
    doc = json.loads(sim.run("--json", "acl", "get").stdout)
    assert doc["complete"] is True and doc["entryCount"] == doc["totalCount"] == 300
    table = sim.run("acl", "get").stdout
    assert table.endswith(b"# 300 entries\n")

    r = sim.run("acl", "get", "--csv", "--max", "10")
    assert r.returncode == 1 and r.stdout == b""
    assert b"holds 300 entries and --max 10 gives 10" in r.stderr
    r = sim.run("acl", "get", "--csv", "--max", "10", "--partial")
    assert r.returncode == 0 and r.stdout.count(b"\n") == 11
    doc = json.loads(sim.run("--json", "acl", "get", "--max=10").stdout)
    assert doc["complete"] is False and doc["totalCount"] == 300
    assert sim.run("acl", "get", "--max", "10").stdout.endswith(
        b"# 10 of 300 entries: --max 10 cut the list\n")
    # A partial backup is not restored without saying so.
    partial = sim.run("--json", "acl", "get", "--max", "10").stdout
    r = sim.run("acl", "set", "-", stdin=partial)
    assert r.returncode == 2 and acl_csv(sim) == csv


def test_a_list_beyond_the_read_limit_fails_and_never_goes_quiet(sim):
    entries = b"".join(b"r%d,%d,1\n" % (i, i) for i in range(20000))
    assert sim.run("acl", "set", "-", stdin=entries).returncode == 0
    r = sim.run("acl", "get")
    assert r.returncode == 0 and r.stdout.endswith(b"# 20000 entries\n")
    entries = b"".join(b"r%d,%d,1\n" % (i, i) for i in range(70000))
    assert sim.run("acl", "set", "-", stdin=entries).returncode == 0
    r = sim.run("acl", "get")
    assert r.returncode == 1 and b"# " not in r.stdout
    assert b"holds 70000 entries, more than the 65536 a read takes without --max: " \
        b"give --max 70000" in r.stderr and b"-147:" in r.stderr
    doc = json.loads(sim.run("--json", "acl", "get").stdout)
    assert doc["code"] == -147 and doc["complete"] is False and doc["totalCount"] == 70000
    assert "entries" not in doc
    assert sim.run("acl", "get", "--max", "70000").stdout.endswith(b"# 70000 entries\n")


def test_a_backup_of_full_names_restores_byte_for_byte(sim, tmp_path):
    # A RoleEntry name may fill its 32 bytes: what acl get gave, acl set takes.
    full = b"F" * 32
    assert sim.run("acl", "set", "-", stdin=full + b",1,2\n").returncode == 0
    backup = acl_csv(sim)
    assert full + b",1,2" in backup
    assert sim.run("acl", "set", "-", stdin=b"other,1,1\n").returncode == 0
    assert sim.run("acl", "set", "-", stdin=backup).returncode == 0
    assert acl_csv(sim) == backup
    # A RoleEntryEx name ends within its 64 bytes: 63 go, 64 are refused unsent.
    assert sim.run("acl", "set", "--ex", "-", stdin=b"E" * 63 + b",1,2\n").returncode == 0
    before = sim.run("acl", "get", "--ex", "--csv").stdout
    r = sim.run("acl", "set", "--ex", "-", stdin=b"E" * 64 + b",1,2\n")
    assert r.returncode == 2 and b"is 64 bytes; at most 63 fit" in r.stderr
    assert sim.run("acl", "get", "--ex", "--csv").stdout == before


def test_an_ex_name_filling_its_64_bytes_is_reported_as_not_writable(tmp_path):
    state = tmp_path / "state.json"
    state.write_text(json.dumps({"security": {"acl": [
        {"name": "L" * 64, "value1": 1, "value2": 2}, {"name": "ok", "value1": 3, "value2": 4}]}}))
    s = Sim("--state", str(state))
    try:
        r = s.run("acl", "get", "--ex", "--csv")
        assert r.returncode == 1 and r.stdout == b""
        assert b"cannot be written back" in r.stderr and b"--partial" in r.stderr
        r = s.run("acl", "get", "--ex", "--csv", "--partial")
        assert r.returncode == 0 and r.stdout == b"name,value1,value2\nok,3,4\n"
        doc = json.loads(s.run("--json", "acl", "get", "--ex").stdout)
        assert [e.get("writable", True) for e in doc["entries"]] == [False, True]
        assert b"cannot be written back" in s.run("acl", "get", "--ex").stdout
        # Its JSON is refused as a whole by acl set, and nothing is sent.
        r = s.run("acl", "set", "--ex", "-", stdin=json.dumps(doc).encode())
        assert r.returncode == 2 and b"nothing was sent" in r.stderr
        assert b"is 64 bytes; at most 63 fit" in r.stderr
        assert json.loads(s.run("--json", "acl", "get", "--ex").stdout)["entries"] == doc["entries"]
    finally:
        s.stop()


def test_room_too_small_names_the_room_to_give(sim):
    r = sim.run("bpc", "get", "--room", "3")
    assert r.returncode == 1
    assert b"give --room" in r.stderr
    # Without --room the text comes whole.
    r = sim.run("bpc", "set", "W" * 300, "2030-01-01")
    assert r.returncode == 0
    r = sim.run("--json", "bpc", "get")
    doc = json.loads(r.stdout)
    assert r.returncode == 0 and doc["workspace"] == "W" * 300 and doc["complete"] is True


# ---- the engine's read policy, value rules and version query ----

BPC_GET, VERSION = 38, 33


def test_the_account_is_read_whole(sim):
    user = "u" * 300  # beyond the first room of a text
    assert sim.run("account", "set", "DOMAIN", user).returncode == 0
    r = sim.run("--json", "account", "get")
    doc = json.loads(r.stdout)
    assert r.returncode == 0 and (doc["domain"], doc["user"]) == ("DOMAIN", user)
    assert sim.run("account", "get").stdout == f"system account: DOMAIN\\{user}\n".encode()


def test_a_text_beyond_the_limit_names_the_room_it_grew_to_and_one_the_console_takes():
    s = Sim("--oversize", str(BPC_GET))
    try:
        r = s.run("bpc", "get")
        assert r.returncode == 1
        err = r.stderr.decode()
        # The room it grew to, not the first one; no advice it would refuse.
        assert "did not fit in 1048576 bytes" in err and "256" not in err, err
        # Asked once with a room the advice could name, up to the most.
        shown = s.run("--json", "bpc", "get", "--room", "3")
        assert json.loads(shown.stdout)["code"] == -147
        assert s.run("bpc", "get", "--room", str(16 << 20)).returncode != 2
        r = s.run("bpc", "get", "--room", str((16 << 20) + 1))
        assert r.returncode == 2 and b"bad --room" in r.stderr
    finally:
        s.stop()


def test_an_accented_task_name_is_a_name_and_control_bytes_a_hex_dump(sim):
    assert sim.run("task", "add", "Caf\u00e9", "--command", "/bin/x").returncode == 0
    doc = json.loads(sim.run("--json", "tasks", "list").stdout)
    assert "hex" not in doc and ["Caf\u00e9", "stopped", "/bin/x"] == doc["entries"][-1][:3]
    assert "Caf\u00e9".encode() in sim.run("tasks", "list").stdout
    assert sim.run("task", "add", "Bell\x07", "--command", "/bin/x").returncode == 0
    doc = json.loads(sim.run("--json", "tasks", "list").stdout)
    assert "entries" not in doc and "42656c6c07" in doc["hex"]


@pytest.mark.parametrize("fault, code", [("--garbage", -121), ("--drop", None)])
def test_a_version_query_that_fails_is_never_version_1(fault, code):
    s = Sim(fault, str(VERSION))
    try:
        r = s.run("--json", "--timeout", "2", "version")
        assert r.returncode == 1
        doc = json.loads(r.stdout)
        assert "version" not in doc
        if code is None:
            assert doc["message"].startswith("no answer from 127.0.0.1 within 2 s (--timeout)")
            assert doc["diagnosis"]["cause"] == "no-answer"
        else:
            assert doc["code"] == code
        # In a fleet, the same host is a failed row, not "ok, version 1".
        r = s.run_bare("--json", "--servers", "127.0.0.1", "--timeout", "1", "version")
        row = json.loads(r.stdout)["servers"][0]
        assert row["outcome"] == ("failed" if code else "timeout") and "version" not in row, row
        assert row["code"] == code
    finally:
        s.stop()


def test_the_portmapper_port_reaches_the_wire_without_the_environment(sim):
    env = console_process.quiet_env()  # no ONCRPC_PMAP_PORT
    port = str(sim.port)
    for args in (["-s", "127.0.0.1"], ["--servers", "127.0.0.1"]):
        r = subprocess.run([ADMIN, "--json", "--pmap-port", port, *args, "state", "get"],
                           env=env, capture_output=True, timeout=60)
        assert r.returncode == 0, r.stderr
    # The diagnosis asks the same port, and says it is no rig's.
    with socket.socket() as closed:
        closed.bind(("127.0.0.1", 0))
        nobody = closed.getsockname()[1]
    r = subprocess.run([ADMIN, "--json", "--pmap-port", str(nobody), "-s", "127.0.0.1", "status"],
                       env=env, capture_output=True, timeout=60)
    doc = json.loads(r.stdout)
    assert doc["code"] == -180 and doc["diagnosis"]["cause"] == "no-portmapper"
    assert doc["diagnosis"]["port"] == nobody and "ONCRPC_PMAP_PORT" not in doc["diagnosis"]["found"]


# ---- options that cannot hold together, and misplaced ones ----

@pytest.mark.parametrize("args, error", [
    (["--json", "acl", "get", "--csv"], "--json and --csv do not go together"),
    (["--parallel", "4", "status"], "--parallel goes with --servers"),
    (["status", "--yes"], "--yes goes with --servers"),
    (["--max", "5", "roles", "list"],
     "--max is an option of roles list: give it after the command"),
])
def test_what_cannot_hold_is_refused_before_anything_is_sent(sim, args, error):
    r = sim.run(*args)
    assert r.returncode == 2
    assert error in r.stderr.decode()
    if "--json" in args:
        assert json.loads(r.stdout)["code"] == 2
    else:
        assert r.stdout == b""


def test_small_things_said_plainly(sim):
    # Refused by the engine's value rule before anything is sent, also the
    # 32-bit pattern that once went out as -1.
    for value in ("99999999999", "4294967295"):
        r = sim.run("state", "set", value)
        assert r.returncode == 2
        assert (f"bad STATE: {value} is not in the range -2147483648 to 2147483647".encode()
                in r.stderr)
    assert json.loads(sim.run("--json", "state", "get").stdout)["state"] == 0
    r = sim.run("state", "set", "x")
    assert b"bad STATE x (an integer from -2147483648 to 2147483647)" in r.stderr
    taken = sim.run("lock", "take")
    assert taken.returncode == 0
    r = sim.run("lock", "release")
    assert r.returncode == 1
    assert r.stderr.decode().splitlines()[-1] == (
        "  no LOCKID was given: give the lock id that lock take printed "
        "(talvane-admin lock release LOCKID)")
    lock_id = taken.stdout.split()[-1].decode()
    assert sim.run("lock", "release", lock_id).returncode == 0
    doc = json.loads(sim.run("--json", "ping").stdout)
    assert doc["roundTripMs"] == round(doc["roundTripMs"], 3)
    assert b"DOMAIN [USER]" in sim.run("help", "account", "set").stdout


# ---- JSON where it is asked for ----

@pytest.mark.parametrize("args, code, members", [
    (["--json", "--version"], 0, {"version"}),
    (["--json", "help"], 0, {"help"}),
    (["--json", "help", "acl", "get"], 0, {"help", "usage"}),
    (["--json", "message", "-121"], 0, {"errorCode", "errorMessage"}),
    (["--json", "message", "12345"], 1, {"errorCode", "errorMessage"}),
])
def test_local_commands_answer_in_json(args, code, members):
    r = subprocess.run([ADMIN, *args], capture_output=True, timeout=30)
    assert r.returncode == code
    doc = json.loads(r.stdout)
    assert doc["code"] == code and members <= set(doc)
    if "errorCode" in doc:
        # The code asked about is not the command's result.
        assert doc["errorCode"] == int(args[-1])
    if code == 0 and "help" in doc:
        assert doc["help"].startswith("usage: talvane-admin")


def test_an_unknown_code_is_said_as_unknown():
    r = subprocess.run([ADMIN, "message", "12345"], capture_output=True, timeout=30)
    assert r.returncode == 1
    assert b"12345 is not a result code of the library" in r.stderr
    r = subprocess.run([ADMIN, "message", "-121"], capture_output=True, timeout=30)
    assert r.returncode == 0 and r.stdout == b"failed to decode the input string\n"


# ---- output that cannot be written ----

def test_a_closed_pipe_ends_quietly_and_a_full_disk_loudly():
    slow = Sim("--delay", f"{DB_STATUS}=500")
    try:
        proc = subprocess.Popen([ADMIN, "--server", "127.0.0.1", "--json", "db", "status"],
                                env=slow.env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        proc.stdout.close()  # the reader leaves before the answer is written
        err = proc.stderr.read()
        proc.wait(timeout=30)
        assert err == b""
        assert proc.returncode == -signal.SIGPIPE
        with open("/dev/full", "wb") as full:
            r = subprocess.run([ADMIN, "--server", "127.0.0.1", "db", "status"], env=slow.env,
                               stdout=full, stderr=subprocess.PIPE, timeout=30)
        assert r.returncode == 1
        assert b"cannot write standard output: No space left on device" in r.stderr
    finally:
        slow.stop()


def test_running_out_of_memory_is_said_and_exits_1(tmp_path):
    import resource

    def little_memory():
        resource.setrlimit(resource.RLIMIT_AS, (80 << 20, 80 << 20))

    # Reading 60 MB of entries (within the 64 MiB bound) takes more than is left.
    big = tmp_path / "acl.csv"
    with open(big, "wb") as f:
        f.write(b"a,1,2\n" * (10 << 20))
    sim = Sim()
    try:
        r = subprocess.run([ADMIN, "--server", "127.0.0.1", "acl", "set", str(big)], env=sim.env,
                           capture_output=True, timeout=30, preexec_fn=little_memory)
    finally:
        sim.stop()
    if b"Sanitizer" in r.stderr:
        pytest.skip("a sanitizer's shadow memory needs more than the limit")
    assert r.returncode == 1, r.stderr
    assert b"talvane-admin: out of memory" in r.stderr
    assert b"terminate called" not in r.stderr


# ---- help fits the terminal ----

def help_on_terminal(columns, *args):
    pid, fd = pty.fork()
    if pid == 0:
        fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 24, columns, 0, 0))
        os.execv(ADMIN, [ADMIN, *args])
    shown = b""
    while True:
        try:
            chunk = os.read(fd, 65536)
        except OSError:
            break
        if not chunk:
            break
        shown += chunk
    os.waitpid(pid, 0)
    os.close(fd)
    return shown.decode().replace("\r\n", "\n")


@pytest.mark.parametrize("columns", [None, 64, 120])
@pytest.mark.parametrize("args", [["--help"], ["help", "task", "add"], ["help", "db"]])
def test_help_is_wrapped_to_the_terminal_with_its_column_aligned(columns, args):
    if columns is None:  # not a terminal: 80
        text, width = subprocess.run([ADMIN, *args], capture_output=True, text=True).stdout, 80
    else:
        text, width = help_on_terminal(columns, *args), columns
    lines = text.splitlines()
    assert max(len(line) for line in lines) <= width, text
    if args == ["--help"]:
        block = lines[lines.index("Commands:") + 1:]
        block = block[:block.index("")]
        # Every summary, first line or further, starts at one column.
        starts = {len(line) - len(line[40:].lstrip()) for line in block
                  if len(line) > 40 and line[36:40] == "    "}
        assert starts == {40}, block


# ---- each command sends what its row of the table names ----

SAMPLES = [
    ["ping"], ["version"], ["status"], ["db", "status"], ["db", "cluster"], ["db", "clock"],
    ["db", "permissions", "1"], ["db", "version"], ["state", "get"], ["state", "set", "0"],
    ["account", "get"], ["account", "get", "--service"], ["account", "set", "D", "U"],
    ["tasks", "list"], ["subsystems", "list"], ["task", "remove", "none"],
    ["audit", "get"], ["audit", "set", "1", "2"], ["bpc", "get"], ["bpc", "set", "W", "D"],
    ["rights", "list"], ["rights", "list", "--ex"], ["roles", "list", "--ex"],
    ["roles", "refresh"], ["acl", "get"], ["acl", "get", "--ex"], ["lock", "take"],
    ["db", "stop"], ["db", "start", "--cluster"],
]


def test_each_command_sends_only_the_procedures_it_names():
    proc = subprocess.Popen([console_process.SIM, "--port", "0", "--cluster"],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    port = int(proc.stdout.readline())
    env = console_process.quiet_env(ONCRPC_PMAP_PORT=str(port))
    logged = []
    reader = threading.Thread(target=lambda: logged.extend(proc.stderr), daemon=True)
    reader.start()
    try:
        for words in SAMPLES:
            named = json.loads(subprocess.run([ADMIN, "--json", "help", *words[:2]],
                                              capture_output=True, timeout=30).stdout)
            before = len(logged)
            subprocess.run([ADMIN, "--server", "127.0.0.1", *words], env=env,
                           capture_output=True, timeout=30)
            time.sleep(0.05)
            sent = {int(line.split()[1]) for line in logged[before:]
                    if line.split()[1:2] and line.split()[1].isdigit()}
            assert sent, words
            assert sent <= set(named["procedures"]), (words, sent, named["procedures"])
    finally:
        proc.terminate()
        proc.wait()


# ---- completion ----

def complete(words):
    script = os.path.join(COMPLETION, "talvane-admin")
    line = " ".join(words)
    cmd = (f"source {script}; COMP_WORDS=({line}); COMP_CWORD={len(words) - 1}; "
           "_talvane_admin; printf '%s\\n' \"${COMPREPLY[@]}\"")
    return subprocess.run(["bash", "-c", cmd], capture_output=True, text=True,
                          check=True).stdout.split()


@pytest.mark.skipif(not COMPLETION, reason="no completion scripts in this build")
def test_bash_completion_follows_the_command_table():
    assert "status" in complete(["talvane-admin", "st"])
    assert set(complete(["talvane-admin", "--server", "h", "acl", ""])) >= {"get", "set"}
    assert "--max" in complete(["talvane-admin", "acl", "get", "--m"])
    assert "--json" in complete(["talvane-admin", "acl", "get", "--j"])
    # After a whole command only its options and the global ones follow.
    after = complete(["talvane-admin", "db", "clock", ""])
    assert "start" not in after and "--server" in after
    assert complete(["talvane-admin", "--server", "db", ""]) == complete(["talvane-admin", ""])
    # help's words are the command tree's, without options.
    assert set(complete(["talvane-admin", "help", "db", ""])) >= {"start", "stop", "clock"}
    assert not [w for w in complete(["talvane-admin", "help", "db", ""]) if w.startswith("-")]


@pytest.mark.skipif(not COMPLETION, reason="no completion scripts in this build")
def test_zsh_completion_describes_every_command_and_option():
    with open(os.path.join(COMPLETION, "_talvane-admin")) as f:
        script = f.read()
    nodes = dict(re.findall(r'^    "([^"]*)"\) descs=\((.*)\) ;;$', script, re.M))
    described = dict(entry.split(":", 1) for entry in shlex.split(nodes["db"]))
    described = {word: text.replace("\\:", ":") for word, text in described.items()}
    assert {"start", "stop", "status", "clock"} <= set(described)
    assert all(text.strip() for text in described.values()), described
    assert described["clock"] == "the database's clock task status (its meaning is the server's)"
    assert "--max" in nodes["acl get"] and "entries of room" in nodes["acl get"]


def typed_with_tab(text, cwd):
    """What an interactive bash shows after `text` and a TAB, the script
    sourced as a user would."""
    script = os.path.join(COMPLETION, "talvane-admin")
    pid, fd = pty.fork()
    if pid == 0:
        os.chdir(cwd)
        os.execvpe("bash", ["bash", "--norc", "--noprofile", "-i"],
                   dict(os.environ, PS1="$ ", INPUTRC="/dev/null", TERM="dumb"))
    shown = b""

    def until(marker, deadline=10):
        nonlocal shown
        end = time.monotonic() + deadline
        while marker not in shown and time.monotonic() < end:
            ready, _, _ = select.select([fd], [], [], 0.05)
            if ready:
                try:
                    shown += os.read(fd, 4096)
                except OSError:  # the shell has gone
                    break
        return marker in shown

    os.write(fd, f"source {script}; echo sourced\n".encode())
    until(b"sourced\r\n$ ")
    start = len(shown)
    os.write(fd, text.encode() + b"\t")
    time.sleep(0.5)
    until(b"\x00never", deadline=0.5)
    os.write(fd, b"\x15exit\n")
    until(b"\x00never", deadline=1)
    os.kill(pid, signal.SIGKILL)
    os.waitpid(pid, 0)
    os.close(fd)
    line = ""
    for c in shown[start:].decode(errors="replace"):  # as the terminal shows it
        if c == "\x08":
            line = line[:-1]
        elif c != "\x07":
            line += c
    return line


@pytest.mark.skipif(not COMPLETION, reason="no completion scripts in this build")
@pytest.mark.parametrize("typed, completed", [
    ("talvane-admin help db perm", "talvane-admin help db permissions "),
    ("talvane-admin --server h acl set backup-of-t", "talvane-admin --server h acl set "
                                                   "backup-of-today.csv"),
    ("talvane-admin --server h tasks list --output tasks-o", "--output tasks-out.bin"),
    ("talvane-admin --servers @east-r", "--servers @east-room.txt"),
    ("talvane-admin acl get --part", "talvane-admin acl get --partial "),
])
def test_bash_completes_as_it_is_typed(tmp_path, typed, completed):
    for name in ("backup-of-today.csv", "tasks-out.bin", "east-room.txt"):
        (tmp_path / name).write_text("")
    assert completed in typed_with_tab(typed, tmp_path)
