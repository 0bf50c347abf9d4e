"""talvane_admin.fleet.run: many servers at once, in processes."""

import os
import signal
import threading
import time

import pytest

import talvane_admin as ta
from talvane_admin import fleet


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
    assert all(r.error is None and r.value == ta.unmask(1) for r in results)
    # One at a time would take 20 s; 64 at once, four rounds of 100 ms.
    assert took < 1.5, took


@pytest.fixture(params=["fork", "workers"])
def way(request, monkeypatch):
    """Both ways of running: forked children, and worker processes (where
    there is no fork)."""
    if request.param == "workers":
        monkeypatch.delattr(os, "fork")
    return request.param


def test_failures_are_values_beside_the_successes_in_the_order_given(way):
    with ta.testing.simulator("--hosts", "127.0.0.2-127.0.0.7", "--quiet",
                              "--fault-hosts", "127.0.0.3", "--down",
                              "--fault-hosts", "127.0.0.5", "--locked") as sim:
        sim.client().set_state(4)
        results = fleet.run(list(reversed(sim.hosts)), "state", parallel=2)
    assert [r.server for r in results] == list(reversed(hosts(2, 7)))
    by_host = {r.server: r for r in results}
    down, locked = by_host.pop("127.0.0.3"), by_host.pop("127.0.0.5")
    assert isinstance(down.error, ta.UnreachableError) and down.value is None
    assert (down.error.server, down.error.export_name) == ("127.0.0.3", "GetRemoteTalvaneState")
    assert isinstance(locked.error, ta.ExclusiveUseError) and locked.error.code == -126
    assert by_host.pop("127.0.0.2").value == 4
    assert all(r.ok and r.value != 4 for r in by_host.values())


def test_a_silent_host_ends_at_the_timeout_and_stalls_no_other(way):
    with ta.testing.simulator("--hosts", "127.0.0.2-127.0.0.5", "--quiet",
                              "--fault-hosts", "127.0.0.4", "--drop", "all") as sim:
        start = time.monotonic()
        # The bound covers the workers' start too, which a loaded machine slows.
        results = fleet.run(sim.hosts, "version", parallel=4, timeout=3.0)
        took = time.monotonic() - start
    assert took < 8, took
    silent = results[2]
    assert silent.server == "127.0.0.4" and silent.error.code == -180
    assert silent.error.export_name == "GetRemoteTskServerRPCServerVersion"
    assert [r.value for i, r in enumerate(results) if i != 2] == [2, 2, 2]


def kill_the_fleet_process_in_a_call(within: float = 5.0) -> None:
    """SIGKILLs the one fleet process (forked child or worker) that holds a
    socket, the one still in a call."""
    until = time.monotonic() + within
    while time.monotonic() < until:
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                with open(f"/proc/{pid}/cmdline", "rb") as f:
                    if b"talvane_admin.fleet" not in f.read():
                        continue
                fds = os.listdir(f"/proc/{pid}/fd")
                if any(os.readlink(f"/proc/{pid}/fd/{fd}").startswith("socket:") for fd in fds):
                    os.kill(int(pid), signal.SIGKILL)
                    return
            except OSError:
                continue
        time.sleep(0.05)
    raise AssertionError("no fleet process in a call")


def test_a_process_that_dies_is_that_servers_failure_alone(way):
    # One process at a time: the first server's dies in its call, and the
    # next servers are still served.
    with ta.testing.simulator("--hosts", "127.0.0.2-127.0.0.4", "--quiet",
                              "--fault-hosts", "127.0.0.2", "--drop", "all") as sim:
        got = []
        runner = threading.Thread(
            target=lambda: got.append(fleet.run(sim.hosts, "version", parallel=1, timeout=20)))
        runner.start()
        kill_the_fleet_process_in_a_call()
        runner.join(30)
    assert not runner.is_alive() and len(got) == 1
    dead, *rest = got[0]
    assert dead.server == "127.0.0.2" and dead.error.code == -128
    assert "ended without an answer" in dead.error.message
    assert dead.error.export_name == "GetRemoteTskServerRPCServerVersion"
    assert [(r.server, r.value) for r in rest] == [("127.0.0.3", 2), ("127.0.0.4", 2)]


def test_the_callers_mistakes_are_raised(way):
    with ta.testing.simulator("--hosts", "127.0.0.2-127.0.0.3", "--quiet") as sim:
        with pytest.raises(TypeError, match="^state"):
            fleet.run(sim.hosts, "set_state", "7")
        with pytest.raises(ValueError, match="^method"):
            fleet.run(sim.hosts, "_run")
        with pytest.raises(TypeError, match=r"^servers\[1\]"):
            fleet.run(["127.0.0.2", None], "state")
        assert fleet.run([], "state") == []
        assert [r.value for r in fleet.run(sim.hosts, "acl", limit=5)] == [
            sim.client().acl()] * 2
