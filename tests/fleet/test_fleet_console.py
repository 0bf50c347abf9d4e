"""talvane-admin --servers against one simulator serving a fleet of
loopback hosts, each with its own faults: the rows, the JSON, the closing
line, the confirmation rule, the progress bar and Ctrl-C."""
import json
import os
import re
import signal
import subprocess
import time

import pytest

from console_process import ADMIN, Sim, on_pty

STATUS = 7  # CheckAllStatuses, the procedure of `status`

OK = ["127.0.1.2", "127.0.1.3", "127.0.1.4"]
GARBAGE, SLOW, REFUSING, DOWN = "127.0.1.5", "127.0.1.6", "127.0.1.7", "127.0.1.8"
UNSERVED = "127.0.1.250"  # outside the simulator's range: nothing listens there
FLEET = [OK[0], GARBAGE, OK[1], SLOW, REFUSING, DOWN, UNSERVED, OK[2]]


@pytest.fixture(scope="module")
def fleet():
    s = Sim("--hosts", "127.0.1.2-127.0.1.21",
            "--fault-hosts", GARBAGE, "--garbage", str(STATUS),
            "--fault-hosts", SLOW, "--delay", f"{STATUS}=20000",
            "--fault-hosts", REFUSING, "--allow", "NOBODY\\nobody",
            "--fault-hosts", DOWN, "--down")
    yield s
    s.stop()


@pytest.fixture
def fresh():
    """A fleet of four plain hosts whose state the test may change."""
    s = Sim("--hosts", "127.0.2.2-127.0.2.5")
    yield s
    s.stop()


def table(stdout):
    """The rows of a table: the heading, then each line split on runs of
    two blanks or more."""
    lines = stdout.decode().splitlines()
    return [re.split(r"  +", line.strip()) for line in lines]


def on_terminal(env, *args, answer=None, after=None, deadline=30):
    """Runs the console on a pseudo-terminal; returns (bytes shown, exit
    status). Once `after` has been shown, `answer` is typed."""
    shown, status = on_pty(env, args, send=answer, after=after, deadline=deadline)
    return shown, os.waitstatus_to_exitcode(status)


# ---- every outcome, row by row and in JSON ----

EXPECTED = {
    OK[0]: (0, r"^No error\.$"),
    GARBAGE: (-121, r"^failed to decode"),
    OK[1]: (0, r"^No error\.$"),
    SLOW: (None, r"^no answer within 1 s \(--timeout\); the request was sent"),
    REFUSING: (-129, r"access permission"),
    # The portmapper's port is the test rig's, and said so.
    DOWN: (-180, r"^do retry: nothing answers at the portmapper, 127\.0\.1\.8 port \d+ "
                 r"\(from ONCRPC_PMAP_PORT\)$"),
    UNSERVED: (-180, r"^do retry: nothing answers at the portmapper, 127\.0\.1\.250 port"),
    OK[2]: (0, r"^No error\.$"),
}
SUMMARY = ("3 ok, 4 failed: 2 x -180 (do retry), 1 x -129 (", "1 x -121 (failed to decode",
           "; 1 timed out (1 after the request was sent)")


def test_every_outcome_has_its_row_in_list_order(fleet):
    start = time.monotonic()
    r = fleet.run("--servers", ",".join(FLEET), "--timeout", "1", "status")
    assert time.monotonic() - start < 5  # the slow host is stopped at its second
    assert r.returncode == 3  # the slow host's request went out: its outcome is unknown
    rows = table(r.stdout)
    assert rows[0] == ["SERVER", "CODE", "STATUS_WORD", "STATUS_BIT0", "STATUS_BITS1_TO2",
                       "STATUS_BIT3", "MESSAGE"]
    assert [row[0] for row in rows[1:]] == FLEET
    for row in rows[1:]:
        code, message = EXPECTED[row[0]]
        assert row[1] == ("-" if code is None else str(code)), row
        assert re.search(message, row[-1]), row
        assert row[2:-1] == (["1", "1", "0", "0"] if code == 0 else []), row
    err = r.stderr.decode()
    assert err.startswith("3 ok, 4 failed: ") and err.count("\n") == 1
    for part in SUMMARY:
        assert part in err
    assert "\r" not in err  # no progress bar when standard error is not a terminal


@pytest.mark.parametrize("parallel", [[], ["--parallel", "1"]])
def test_every_outcome_in_json(fleet, parallel):
    # With one worker for all, each server starts afresh: no diagnosis of
    # the host before it.
    r = fleet.run("--json", "--servers", ",".join(FLEET), "--timeout", "1", *parallel, "status")
    assert r.returncode == 3
    out = json.loads(r.stdout)
    assert out["code"] == 3 and out["message"].startswith("3 ok, 4 failed: 2 x -180")
    assert [e["server"] for e in out["servers"]] == FLEET
    for e in out["servers"]:
        code, message = EXPECTED[e["server"]]
        assert e["code"] == code, e
        assert e["outcome"] == ("ok" if code == 0 else "timeout" if code is None else "failed")
        # Only a row without a code says whether its request went out.
        assert e.get("sent") == (True if code is None else None), e
        assert re.search(message.split(":")[0].rstrip("$"), e["message"]), e
        if code == 0:
            assert (e["statusWord"], e["statusBit0"], e["statusBits1To2"]) == (1, 1, 0)
        else:
            assert "statusWord" not in e
        if code == -180:
            assert e["diagnosis"]["cause"] == "no-portmapper"
            assert e["diagnosis"]["host"] == e["server"]
        else:
            assert "diagnosis" not in e, e
    summary = out["summary"]
    assert (summary["total"], summary["ok"], summary["failed"], summary["timedOut"],
            summary["timedOutSent"], summary["notDone"]) == (8, 3, 4, 1, 1, 0)
    assert summary["interrupted"] is False
    assert [(c["code"], c["count"]) for c in summary["codes"]] == [(-180, 2), (-129, 1), (-121, 1)]
    # Every code is the library's, so a filter on codes below 0 finds every failure.
    assert all(e["code"] is None or e["code"] <= 0 for e in out["servers"])
    assert r.stderr == b""


def test_all_answering_is_exit_0_and_lists_give_a_row_per_entry(fleet):
    r = fleet.run("--servers", f"{OK[2]},{OK[0]}", "acl", "get")
    assert r.returncode == 0, r.stderr
    rows = table(r.stdout)
    assert rows[0] == ["SERVER", "CODE", "NAME", "VALUE1", "VALUE2", "MESSAGE"]
    assert [row[0] for row in rows[1:]] == [OK[2]] * 3 + [OK[0]] * 3
    assert rows[1][1:] == ["0", "Administrators", "65535", "1", "No error."]
    assert r.stderr == b"2 ok, 0 failed\n"


def test_lists_from_a_file_and_from_standard_input(fleet, tmp_path):
    listed = tmp_path / "hosts"
    listed.write_text(f"# the fleet\n{OK[2]}\n\n  {OK[1]}   # second\n{OK[0]}\n")
    by_file = fleet.run("--json", "--servers", f"@{listed}", "db", "status")
    by_stdin = fleet.run("--json", "--servers", "-", "db", "status", stdin=listed.read_bytes())
    for r in (by_file, by_stdin):
        assert r.returncode == 0, r.stderr
        out = json.loads(r.stdout)
        assert [e["server"] for e in out["servers"]] == [OK[2], OK[1], OK[0]]
        assert all(e["databaseStatus"] == 1 for e in out["servers"])


def test_each_host_runs_once_however_often_and_however_written(fleet, tmp_path):
    first, second = tmp_path / "a", tmp_path / "b"
    first.write_text(f"{OK[0]}\n127.0.1.3-127.0.1.4\n")
    second.write_text(f"127.0.1.02\n{OK[1]}\n")
    both = first.read_bytes() + second.read_bytes()  # cat a b | talvane-admin --servers -
    r = fleet.run("--json", "--servers", "-", "db", "status", stdin=both)
    assert r.returncode == 0, r.stderr
    out = json.loads(r.stdout)
    assert [e["server"] for e in out["servers"]] == [OK[0], OK[1], OK[2]]
    assert out["dropped"] == [
        "127.0.1.02 (standard input line 3) is 127.0.1.2 (standard input line 1)",
        "127.0.1.3 (standard input line 4) is 127.0.1.3 (standard input line 2)"]
    err = r.stderr.decode().splitlines()
    assert err == [f"talvane-admin: {d}: run once" for d in out["dropped"]]


def test_standard_input_on_a_terminal_says_it_waits_for_names(fleet):
    hint = b"reading server names from standard input, one a line; end the list with Ctrl-D"
    shown, status = on_terminal(fleet.env, "--servers", "-", "state", "get",
                                answer=f"{OK[0]}\n".encode() + b"\x04", after=hint)
    assert hint in shown
    assert status == 0 and b"1 ok, 0 failed" in shown


@pytest.mark.parametrize("args, error", [
    (["--servers", f"{OK[0]},,{OK[1]}", "status"], "--servers item 2 is empty"),
    (["--servers", "@/dev/zero", "status"], "cannot read /dev/zero: it is larger than 64 MiB"),
    (["--servers", "127.0.1.9-127.0.1.2", "status"], "range 127.0.1.9-127.0.1.2 runs backwards"),
    (["--servers", "@/nonexistent/hosts", "status"], "cannot read /nonexistent/hosts"),
    (["--servers", OK[0], "--server", OK[1], "status"], "do not go together"),
    (["--servers", OK[0], "unmask", "1"], "unmask does not use a server"),
    (["--servers", OK[0], "--parallel", "0", "status"], "bad --parallel 0"),
    (["--servers", OK[0], "acl", "set", "-"], "from a FILE, not standard input"),
])
def test_what_cannot_run_is_a_usage_error(fleet, args, error):
    r = fleet.run(*args)
    assert r.returncode == 2
    assert error in r.stderr.decode()
    assert r.stdout == b""


# ---- changes need consent ----

def states(sim, hosts):
    r = sim.run("--json", "--servers", ",".join(hosts), "state", "get")
    return [e["state"] for e in json.loads(r.stdout)["servers"]]


def test_a_change_on_many_servers_without_a_terminal_needs_yes(fresh):
    hosts = ["127.0.2.2", "127.0.2.3", "127.0.2.4"]
    r = fresh.run("--servers", ",".join(hosts), "state", "set", "1")
    assert r.returncode == 2
    assert "state set changes 3 servers: give --yes" in r.stderr.decode()
    assert states(fresh, hosts) == [0, 0, 0]
    r = fresh.run("--servers", ",".join(hosts), "--yes", "state", "set", "1")
    assert r.returncode == 0, r.stderr
    assert states(fresh, hosts) == [1, 1, 1]
    # One server is no fleet: no consent asked.
    r = fresh.run("--servers", "127.0.2.5", "state", "set", "2")
    assert r.returncode == 0, r.stderr
    assert states(fresh, ["127.0.2.5"]) == [2]


@pytest.mark.parametrize("answer, changed", [(b"n\n", False), (b"y\n", True)])
def test_a_change_on_many_servers_asks_on_a_terminal(fresh, answer, changed):
    hosts = ["127.0.2.2", "127.0.2.3"]
    prompt = b"talvane-admin state set changes 2 servers. Go on? [y/N] "
    shown, status = on_terminal(fresh.env, "--servers", ",".join(hosts), "state", "set", "3",
                                answer=answer, after=prompt)
    assert prompt in shown
    assert states(fresh, hosts) == ([3, 3] if changed else [0, 0])
    if changed:
        assert status == 0 and b"2 ok, 0 failed" in shown
    else:
        assert status == 1 and b"not confirmed; nothing was sent" in shown


def test_reading_commands_need_no_consent(fleet):
    r = fleet.run("--servers", f"{OK[0]},{OK[1]}", "state", "get")
    assert r.returncode == 0 and r.stderr == b"2 ok, 0 failed\n"


def test_an_interrupted_write_tells_sent_from_not_started(tmp_path):
    """Each stop hangs in the simulator once received; the signal comes
    while the first three hang, before the other three were started."""
    hosts = [f"127.0.5.{n}" for n in range(2, 8)]
    sim = Sim("--hosts", "127.0.5.2-127.0.5.7", "--delay", "5=3000", "--transition-ms", "100")
    try:
        listed = tmp_path / "hosts"
        listed.write_text("\n".join(hosts) + "\n")
        proc = subprocess.Popen([ADMIN, "--json", "--servers", f"@{listed}", "-p", "3", "--yes",
                                 "db", "stop"], env=sim.env, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)
        time.sleep(1)
        proc.send_signal(signal.SIGINT)
        out, err = proc.communicate(timeout=10)
        assert proc.returncode == 130, err  # as a shell reports Ctrl-C; the rows came first
        result = json.loads(out)
        assert result["code"] == 130
        rows = {e["server"]: e for e in result["servers"]}
        started = [h for h in hosts if rows[h]["outcome"] == "unknown"]
        assert len(started) == 3, result
        for h in hosts:
            e = rows[h]
            assert e["code"] is None
            if h in started:
                assert e["sent"] is True and "its outcome is unknown" in e["message"]
            else:
                assert (e["outcome"], e["sent"]) == ("not-started", False), e
                assert e["message"] == "interrupted before anything was sent"
        summary = result["summary"]
        assert (summary["unknown"], summary["notStarted"], summary["interrupted"]) == (3, 3, True)
        assert result["message"] == ("0 ok, 0 failed; 3 sent, outcome unknown; 3 not started"
                                     " (interrupted)")
        # The hung requests are carried out after all; nothing else is.
        time.sleep(3)
        r = sim.run("--json", "--servers", ",".join(hosts), "db", "status")
        status = {e["server"]: e["databaseStatus"] for e in json.loads(r.stdout)["servers"]}
        assert status == {h: 0 if h in started else 1 for h in hosts}
    finally:
        sim.stop()


def test_the_fleet_runs_on_threads_of_the_console_itself(fleet):
    """No process is started for a server: while a slow host holds a
    part, the console has threads of its own and no child."""
    proc = subprocess.Popen([ADMIN, "--json", "--servers", f"{OK[0]},{SLOW},{OK[1]}",
                             "--timeout", "3", "status"], env=fleet.env,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        time.sleep(1)
        tasks = os.listdir(f"/proc/{proc.pid}/task")
        children = "".join(open(f"/proc/{proc.pid}/task/{t}/children").read() for t in tasks)
        assert len(tasks) > 1 and children == ""
    finally:
        out, _ = proc.communicate(timeout=30)
    rows = {e["server"]: e for e in json.loads(out)["servers"]}
    assert rows[SLOW]["outcome"] == "timeout" and rows[OK[1]]["outcome"] == "ok"


def test_a_write_sent_and_unanswered_at_the_timeout_is_unknown():
    sim = Sim("--hosts", "127.0.6.2-127.0.6.3", "--fault-hosts", "127.0.6.3",
              "--delay", "27=3000")
    try:
        r = sim.run("--json", "--servers", "127.0.6.2,127.0.6.3", "--timeout", "1", "--yes",
                    "state", "set", "4")
        assert r.returncode == 3
        rows = {e["server"]: e for e in json.loads(r.stdout)["servers"]}
        assert (rows["127.0.6.2"]["outcome"], rows["127.0.6.2"]["code"]) == ("ok", 0)
        hung = rows["127.0.6.3"]
        assert (hung["outcome"], hung["code"], hung["sent"]) == ("unknown", None, True)
        assert hung["message"] == ("no answer within 1 s (--timeout); the request was sent; "
                                   "its outcome is unknown")
        # A value the engine's rule refuses is refused before any server.
        r = sim.run("--servers", "127.0.6.2,127.0.6.3", "--yes", "state", "set", "4294967295")
        assert r.returncode == 2 and b"is not in the range" in r.stderr
    finally:
        sim.stop()


# ---- on a terminal: progress and Ctrl-C ----

def test_progress_bar_on_a_terminal_but_not_with_json(fleet):
    hosts = FLEET + [f"127.0.1.{n}" for n in range(9, 22)]
    shown, status = on_terminal(fleet.env, "--servers", ",".join(hosts), "--timeout", "1",
                                "--parallel", "4", "status")
    assert status == 3
    text = shown.decode()
    assert re.search(r"\r\[[#.]+\] \d+/21  \d+ failed  \d+/s  (--|\d+s) left", text), text
    assert "21/21  5 failed" in text
    # Erased before the table, which starts on a clean line.
    assert "\r\x1b[KSERVER" in text
    shown, _ = on_terminal(fleet.env, "--json", "--servers", ",".join(FLEET), "--timeout", "1",
                           "status")
    assert b"failed  " not in shown and b"\x1b[K" not in shown
    json.loads(shown.decode().strip())


def test_ctrl_c_keeps_what_answered_and_marks_the_rest(fleet):
    start = time.monotonic()
    shown, status = on_terminal(fleet.env, "--servers", f"{OK[0]},{SLOW},{OK[1]}", "status",
                                answer=b"\x03", after=b"2/3")
    assert time.monotonic() - start < 10  # not the slow host's 20 s
    assert status == 130
    text = re.sub(r"\x1b\[[0-9;]*m", "", shown.decode())  # the outcomes' colours
    rows = [re.split(r"  +", line.strip()) for line in text.split("\r\n") if line.startswith("127.")]
    assert [row[:2] for row in rows] == [[OK[0], "0"], [SLOW, "-"], [OK[1], "0"]]
    assert rows[1][-1] == "interrupted after the request was sent; its outcome is unknown"
    assert "2 ok, 0 failed; 1 sent, outcome unknown (interrupted)" in text


# ---- rows that go on: CSV with a server column, a row back into acl set ----

def test_acl_csv_has_a_server_column_and_leaves_out_what_failed(fresh):
    acl = b"name,value1,value2\n\"Ops, night\",7,1\n"
    assert fresh.run("-s", "127.0.2.3", "acl", "set", "-", stdin=acl).returncode == 0
    r = fresh.run("--servers", "127.0.2.2,127.0.2.250,127.0.2.3", "acl", "get", "--csv")
    assert r.returncode == 1  # one server gave no list
    lines = r.stdout.decode().splitlines()
    assert lines[0] == "server,name,value1,value2"
    rows = [line.split(",", 1) for line in lines[1:]]
    assert {server for server, _ in rows} == {"127.0.2.2", "127.0.2.3"}
    assert ["127.0.2.3", "\"Ops, night\",7,1"] in rows
    err = r.stderr.decode()
    assert "talvane-admin: 127.0.2.250: left out: do retry" in err and err.count("left out") == 1
    # A cut list (127.0.2.2 holds more than one entry) is left out unless
    # --partial says to write it.
    r = fresh.run("--servers", "127.0.2.2,127.0.2.3", "acl", "get", "--csv", "--max", "1")
    assert r.returncode == 1
    assert r.stdout.decode().splitlines() == ["server,name,value1,value2",
                                              "127.0.2.3,\"Ops, night\",7,1"]
    assert "127.0.2.2: left out: the list is partial" in r.stderr.decode()
    r = fresh.run("--servers", "127.0.2.2,127.0.2.3", "acl", "get", "--csv", "--max", "1",
                  "--partial")
    assert r.returncode == 0 and len(r.stdout.decode().splitlines()) == 3


def test_a_row_of_acl_get_servers_sets_another_server(fresh):
    acl = b"name,value1,value2\nNight shift,3,4\nCaf\xc3\xa9,5,6\n"
    assert fresh.run("-s", "127.0.2.4", "acl", "set", "-", stdin=acl).returncode == 0
    out = json.loads(fresh.run("--json", "--servers", "127.0.2.4,127.0.2.250", "acl",
                               "get").stdout)
    good, bad = out["servers"]
    r = fresh.run("-s", "127.0.2.5", "acl", "set", "-", stdin=json.dumps(good).encode())
    assert r.returncode == 0, r.stderr
    copied = json.loads(fresh.run("--json", "-s", "127.0.2.5", "acl", "get").stdout)
    assert copied["entries"] == good["entries"]
    # A failed server's row is no list to set.
    r = fresh.run("-s", "127.0.2.5", "acl", "set", "-", stdin=json.dumps(bad).encode())
    assert r.returncode == 2 and b"the answer of a failed call" in r.stderr


# ---- colour ----

def test_outcomes_are_coloured_on_a_terminal_only(fleet):
    hosts = f"{OK[0]},{DOWN}"
    shown, status = on_terminal(fleet.env, "--servers", hosts, "status")
    assert status == 1
    text = shown.decode()
    ok_row = next(line for line in text.split("\r\n") if line.startswith(OK[0]))
    down_row = next(line for line in text.split("\r\n") if line.startswith(DOWN))
    assert "\x1b[32m0\x1b[0m" in ok_row and "\x1b[32mNo error.\x1b[0m" in ok_row
    assert "\x1b[31m-180\x1b[0m" in down_row and "\x1b[31mdo retry: " in down_row
    # The columns stay aligned: the colour takes no room.
    plain = [re.sub(r"\x1b\[[0-9;]*m", "", line) for line in (ok_row, down_row)]
    assert plain[0].index("No error.") == plain[1].index("do retry")
    for args, env in [(["--color=never"], fleet.env), ([], dict(fleet.env, NO_COLOR="1"))]:
        shown, _ = on_terminal(env, *args, "--servers", hosts, "status")
        assert b"\x1b[3" not in shown, args
    # Not a terminal: none, unless asked for.
    assert b"\x1b[" not in fleet.run("--servers", hosts, "status").stdout
    r = fleet.run("--color=always", "--servers", hosts, "status")
    assert b"\x1b[31m-180\x1b[0m" in r.stdout
    assert fleet.run("--color=sometimes", "status").returncode == 2
