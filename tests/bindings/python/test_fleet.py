"""talvane_admin.fleet.run: many servers at once on the engine's fan-out."""

import os
import signal
import socket
import subprocess
import sys
import textwrap
import threading
import time

import pytest

import talvane_admin as ta
from talvane_admin import fleet
from talvane_admin.testing import FAULT_DELAY

GET_STATE, SET_STATE = 26, 27


def hosts(first: int, last: int) -> list:
    return [f"127.0.0.{i}" for i in range(first, last + 1)]


def test_200_hosts_that_each_answer_after_100_ms_in_well_under_2_seconds():
    with ta.testing.simulator("--hosts", "127.0.0.2-127.0.0.201", "--delay", "all=100",
                              "--quiet") as sim:
        assert sim.hosts == hosts(2, 201) and sim.client().server == "127.0.0.2"
        start = time.monotonic()
        results = fleet.run(sim.hosts, "all_statuses")
        took = time.monotonic() - start
    assert [r.server for r in results] == hosts(2, 201)
    assert all(r.ok and r.outcome == "ok" and r.value == ta.unmask(1) for r in results)
    assert all(r.sent and not r.write_sent for r in results)
    # One at a time would take 20 s; 64 at once, four rounds of 100 ms.
    assert took < 1.5, took


# The reads and writes of integers run in the engine alone, the rest
# through a Client per server: both give the same values and refusals.
def test_the_engine_calls_the_integer_exports_itself():
    with ta.testing.simulator("--hosts", "127.0.0.2-127.0.0.5", "--quiet") as sim:
        written = fleet.run(sim.hosts, "set_state", 9)
        assert all(r.ok and r.value is None and r.write_sent for r in written)
        native = fleet.run(sim.hosts, "state")
        through_clients = fleet.run(sim.hosts, "task_list")
        assert [r.value for r in native] == [9] * 4
        assert all(r.ok and isinstance(r.value, bytes) for r in through_clients)
        assert [r.value for r in fleet.run(sim.hosts, "all_statuses")] == [
            sim.client().all_statuses()] * 4
        log = sim.request_log()
        with pytest.raises(OverflowError, match="^state"):
            fleet.run(sim.hosts, "set_state", 1 << 31)
        with pytest.raises(TypeError):
            fleet.run(sim.hosts, "set_state", "9")
        assert sim.request_log() == log  # refused before anything was sent


def test_failures_are_values_beside_the_successes_in_the_order_given():
    with ta.testing.simulator("--hosts", "127.0.0.2-127.0.0.7", "--quiet",
                              "--fault-hosts", "127.0.0.3", "--down",
                              "--fault-hosts", "127.0.0.5", "--locked") as sim:
        sim.client().set_state(4)
        seen = []
        results = fleet.run(list(reversed(sim.hosts)), "state", parallel=2,
                            on_result=seen.append)
        down = results[4]
        assert down.server == "127.0.0.3" and down.cause.cause == "no-portmapper"
    assert [r.server for r in results] == list(reversed(hosts(2, 7)))
    assert sorted(seen, key=results.index) == results  # each once, as it ended
    by_host = {r.server: r for r in results}
    down, locked = by_host.pop("127.0.0.3"), by_host.pop("127.0.0.5")
    assert isinstance(down.error, ta.UnreachableError) and down.value is None
    assert (down.outcome, down.error.server, down.error.export_name) == (
        "failed", "127.0.0.3", "GetRemoteTalvaneState")
    assert isinstance(locked.error, ta.ExclusiveUseError) and locked.error.code == -126
    assert locked.outcome == "failed" and locked.cause is None  # reached
    assert by_host.pop("127.0.0.2").value == 4
    assert all(r.ok and r.value != 4 for r in by_host.values())


def test_a_silent_host_ends_at_its_timeout_and_stalls_no_other():
    with ta.testing.simulator("--hosts", "127.0.0.2-127.0.0.5", "--quiet",
                              "--fault-hosts", "127.0.0.4", "--drop", "all") as sim:
        start = time.monotonic()
        results = fleet.run(sim.hosts, "state", parallel=4, timeout=0.5)
        took = time.monotonic() - start
        silent = results[2]
        assert silent.cause.cause == "no-answer" and "in time" in silent.cause.found
    assert took < 1.5, took
    assert (silent.server, silent.outcome, silent.error.code) == ("127.0.0.4", "timeout", -180)
    assert isinstance(silent.error, TimeoutError) and 0.4 < silent.seconds < 1.0
    assert [r.outcome for i, r in enumerate(results) if i != 2] == ["ok"] * 3


def test_a_write_that_timed_out_after_going_out_is_unknown():
    with ta.testing.simulator("--hosts", "127.0.0.2-127.0.0.3", "--quiet",
                              "--fault-hosts", "127.0.0.3", "--delay", f"{SET_STATE}=3000") as sim:
        results = fleet.run(sim.hosts, "set_state", 6, timeout=0.5)
    fine, slow = results
    assert (fine.outcome, fine.sent, fine.write_sent) == ("ok", True, True)
    assert (slow.outcome, slow.sent, slow.write_sent) == ("unknown", True, True)
    assert slow.error.outcome == "unknown" and slow.error.code == -180
    assert isinstance(slow.error, TimeoutError)  # its time ran out, whatever it did


def test_the_deadline_of_a_run_and_servers_never_started():
    with ta.testing.simulator("--hosts", "127.0.0.2-127.0.0.5", "--quiet", "--delay",
                              f"{GET_STATE}=400") as sim:
        start = time.monotonic()
        results = fleet.run(sim.hosts, "state", parallel=1, deadline=0.6)
        took = time.monotonic() - start
    assert took < 1.2, took
    assert [r.outcome for r in results] == ["ok", "timeout", "not-started", "not-started"]
    assert all(not r.sent and r.error.code == -180 and r.cause is None for r in results[2:])


def test_the_portmapper_port_of_a_run(monkeypatch):
    with ta.testing.simulator("--hosts", "127.0.0.2-127.0.0.3", "--quiet") as sim:
        monkeypatch.setenv("ONCRPC_PMAP_PORT", "1")
        assert [r.value for r in fleet.run(sim.hosts, "version", pmap_port=sim.port)] == [2, 2]
        assert [r.outcome for r in fleet.run(sim.hosts, "version")] == ["failed"] * 2


@pytest.fixture
def interrupt_when():
    """interrupt_when(condition): SIGINT to this process once condition()
    holds, polled from a thread; never after the test ended."""
    stop = threading.Event()
    threads = []

    def start(condition, within: float = 10.0) -> None:
        def watch() -> None:
            until = time.monotonic() + within
            while time.monotonic() < until and not condition() and not stop.is_set():
                time.sleep(0.01)
            if not stop.wait(0.2):  # connected: their requests go out too
                os.kill(os.getpid(), signal.SIGINT)

        threads.append(threading.Thread(target=watch, daemon=True))
        threads[-1].start()

    yield start
    stop.set()
    for thread in threads:
        thread.join(5)


def in_flight(sim, count: int):
    """Whether `count` admin requests are in service at the simulator."""
    def check() -> bool:
        return established_at(sim.port) >= count
    return check


def established_at(port: int) -> int:
    """Connections the simulator has at `port` that the peer has not closed
    (ss filters in the kernel: the tables of a busy machine are long)."""
    out = subprocess.run(["ss", "-Htn", "state", "established", f"( sport = :{port} )"],
                         capture_output=True, text=True, check=True, timeout=10).stdout
    return len(out.splitlines())


@pytest.fixture
def hanging_port():
    """A port whose connections never complete: a listener that accepts
    nothing, its backlog filled by one connection held."""
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(0)
    port = listener.getsockname()[1]
    held = socket.create_connection(("127.0.0.1", port), timeout=5)
    yield port
    held.close()
    listener.close()


def test_interrupting_a_run_before_any_call(hanging_port, interrupt_when):
    # Every server waits on its connection to the portmapper: nothing is
    # sent before the interrupt, and nothing after it.
    interrupt_when(lambda: True)
    start = time.monotonic()
    with pytest.raises(fleet.Interrupted) as e:
        fleet.run(["127.0.0.1"] * 5, "state", parallel=2, pmap_port=hanging_port)
    assert time.monotonic() - start < 1.5
    assert [(r.outcome, r.sent) for r in e.value.results] == [("not-started", False)] * 5


@pytest.mark.parametrize("stage", ["before-their-calls", "calls-in-flight", "after-all-ended"])
def test_interrupting_a_run_at_every_stage(stage, interrupt_when):
    # 127.0.0.2 answers at once, the others after 2 s.
    with ta.testing.simulator("--hosts", "127.0.0.2-127.0.0.7", "--quiet", "--fault-hosts",
                              "127.0.0.3-127.0.0.7", "--delay", f"{GET_STATE}=2000") as sim:
        results_seen = []

        def on_result(result) -> None:
            results_seen.append(result)
            ended = len(results_seen)
            if (stage == "before-their-calls" and ended == 1) or (
                    stage == "after-all-ended" and ended == len(sim.hosts)):
                os.kill(os.getpid(), signal.SIGINT)

        servers = sim.hosts if stage != "after-all-ended" else sim.hosts[:1] * 6
        parallel = 1 if stage == "before-their-calls" else 3
        if stage == "calls-in-flight":
            interrupt_when(in_flight(sim, 3))
        start = time.monotonic()
        with pytest.raises(fleet.Interrupted) as e:
            fleet.run(servers, "state", parallel=parallel, on_result=on_result)
        took = time.monotonic() - start
    results = e.value.results
    assert isinstance(e.value, KeyboardInterrupt)
    assert [r.server for r in results] == servers  # every server, in order
    outcomes = [r.outcome for r in results]
    assert took < 1.5, took
    if stage == "before-their-calls":
        # The engine may have started the next server before the signal.
        assert outcomes[0] == "ok" and outcomes[1] in ("unknown", "not-started")
        assert outcomes[2:] == ["not-started"] * 4
    elif stage == "calls-in-flight":
        # The first answers at once; three are cut off in their calls (what
        # their request did is unknown), and no other started.
        assert outcomes == ["ok"] + ["unknown"] * 3 + ["not-started"] * 2
        assert all(r.sent for r in results if r.outcome == "unknown")
        assert not any(isinstance(r.error, TimeoutError) for r in results)  # interrupted
    else:
        assert outcomes == ["ok"] * 6
    assert signal.getsignal(signal.SIGINT) is signal.default_int_handler


def test_the_callers_mistakes_are_raised():
    with ta.testing.simulator("--hosts", "127.0.0.2-127.0.0.3", "--quiet") as sim:
        with pytest.raises(TypeError, match="^state"):
            fleet.run(sim.hosts, "set_state", "7")
        with pytest.raises(ValueError, match="^method"):
            fleet.run(sim.hosts, "_run")
        with pytest.raises(TypeError, match=r"^servers\[1\]"):
            fleet.run(["127.0.0.2", None], "state")
        with pytest.raises(ValueError, match="^timeout"):
            fleet.run(sim.hosts, "state", timeout=-1)
        assert fleet.run([], "state") == []
        assert [r.value for r in fleet.run(sim.hosts, "acl", limit=5)] == [
            sim.client().acl()] * 2


CALLER = textwrap.dedent("""
    import sys
    from talvane_admin import fleet
    print("started", flush=True)
    fleet.run(sys.argv[1:], "state", parallel=16)
""")


@pytest.mark.parametrize("signum", [signal.SIGTERM, signal.SIGKILL])
def test_nothing_outlives_a_caller_ended_by_a_signal(signum):
    with ta.testing.simulator("--hosts", "127.0.0.2-127.0.0.9", "--quiet", "--delay",
                              f"{GET_STATE}=20000") as sim:
        caller = subprocess.Popen([sys.executable, "-c", CALLER, *sim.hosts],
                                  stdout=subprocess.PIPE, text=True)
        try:
            assert caller.stdout.readline() == "started\n"
            until = time.monotonic() + 10
            while established_at(sim.port) < len(sim.hosts) and time.monotonic() < until:
                time.sleep(0.02)
            assert established_at(sim.port) == len(sim.hosts)
            with open(f"/proc/{caller.pid}/status") as f:
                threads = int(next(line for line in f if line.startswith("Threads:")).split()[1])
            assert threads > len(sim.hosts)  # the engine's threads, in the caller
            children = [p for p in filter(str.isdigit, os.listdir("/proc"))
                        if parent_of(p) == caller.pid]
            assert children == []
            caller.send_signal(signum)
            start = time.monotonic()
            caller.wait(5)
            while established_at(sim.port) and time.monotonic() - start < 1.0:
                time.sleep(0.02)
            # Every connection closed, within a second of the signal.
            assert established_at(sim.port) == 0
            assert time.monotonic() - start < 1.0
            assert caller.returncode == -signum
        finally:
            caller.kill()
            caller.wait()
            caller.stdout.close()


def parent_of(pid: str) -> int:
    try:
        with open(f"/proc/{pid}/stat") as f:
            return int(f.read().rsplit(")", 1)[1].split()[1])
    except (OSError, IndexError, ValueError):
        return -1
