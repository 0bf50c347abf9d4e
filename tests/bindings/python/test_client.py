"""Room that grows, limits, errors, exclusive use, names as bytes."""

import pickle
import re
import threading
import time
from typing import List

import pytest

import talvane_admin as ta


def test_room_grows_as_the_server_reports(client):
    workspace = "w" * 3000
    client.set_bpc_parameters(workspace, "2031-01-01")
    assert client.bpc_parameters().workspace == workspace

    many = [ta.AclEntry(f"role{i}", i, -i) for i in range(300)]
    client.set_acl(many)
    assert client.acl() == many

    for i in range(12):
        client.add_task(ta.TaskDefinition(f"T{i}", "c" * 500))
    tasks = client.task_list()
    assert len(tasks) > 6000 and b"T11\t" in tasks and b"CLOCK\t" in tasks


def test_a_read_stopped_by_its_limit_gives_the_one_limit_code(client):
    client.set_acl([ta.AclEntry("r", 1, 1)] * 100)
    with pytest.raises(ta.BufferTooSmallError) as e:
        client.acl(limit=10)
    assert (e.value.code, e.value.room_needed, e.value.export_name) == (
        -147, 100, "GetRemoteDatabaseACL")
    assert len(client.acl(limit=100)) == 100
    with pytest.raises(ta.BufferTooSmallError) as e:
        client.database_version(limit=8)
    assert e.value.code == -147
    # The server answers -134 for a task list beyond the room; the limit's
    # code is still -147.
    with pytest.raises(ta.BufferTooSmallError) as e:
        client.task_list(limit=16)
    assert e.value.code == -147


@pytest.mark.parametrize("code, kind", [
    (-129, ta.AccessDeniedError), (-119, ta.AccessDeniedError),
    (-124, ta.ExclusiveUseError), (-131, ta.ExclusiveUseError),
    (-122, ta.InProgressError), (-180, ta.UnreachableError), (-147, ta.BufferTooSmallError),
    (-173, ta.TalvaneAdminError),
])
def test_errors_by_code(code, kind):
    error = ta.errors.error_for(code, ta.message(code), "dbhost", "CheckRemoteAllStatuses")
    assert type(error) is kind and isinstance(error, ta.TalvaneAdminError)
    assert (error.code, error.message) == (code, ta.message(code))
    assert (error.server, error.export_name) == ("dbhost", "CheckRemoteAllStatuses")
    assert str(error) == f"dbhost: CheckRemoteAllStatuses: {code}: {ta.message(code)}"
    assert str(ta.errors.error_for(code, ta.message(code))) == f"{code}: {ta.message(code)}"
    copy = pickle.loads(pickle.dumps(error))
    assert type(copy) is kind and str(copy) == str(error)
    assert isinstance(error, ConnectionError) == (kind is ta.UnreachableError)


def test_an_error_names_its_server_and_export(client):
    with pytest.raises(ta.ExclusiveUseError) as e:
        client.give_back_exclusive_use(12345)
    assert (e.value.server, e.value.export_name, e.value.code) == (
        "127.0.0.1", "GetGiveRemoteTaskServExclUse", -131)
    assert str(e.value) == f"127.0.0.1: GetGiveRemoteTaskServExclUse: -131: {e.value.message}"


def test_message_of_any_code():
    assert ta.message(0) == "No error."
    assert ta.message(-187) == "unknown error = -187"
    assert ta.message(5) == "unknown error = 5"
    with pytest.raises(OverflowError, match="^code"):
        ta.message(2**32 - 180)
    with pytest.raises(TypeError, match="^code"):
        ta.message("-180")


def test_a_refusal_of_the_server_raises_its_subclass(sim):
    with ta.testing.simulator("--allow", "NOBODY\\none", "--quiet") as other:
        with pytest.raises(ta.AccessDeniedError) as e:
            other.client().state()
        assert e.value.code == -129
        assert e.value.message == "the users access permission does not allow the operation"


def test_exclusive_use_is_always_given_back(client):
    with pytest.raises(RuntimeError, match="inside"):
        with client.exclusive_use():
            raise RuntimeError("inside")
    with client.exclusive_use() as lock_id:
        with pytest.raises(ta.ExclusiveUseError) as e:
            client.take_exclusive_use()
        assert e.value.code == -124
    assert lock_id != 0
    client.give_back_exclusive_use(client.take_exclusive_use())


def test_a_failed_give_back_raises_unless_the_block_did(client):
    with pytest.raises(ta.ExclusiveUseError) as e:
        with client.exclusive_use() as lock_id:
            client.give_back_exclusive_use(lock_id)
    assert e.value.code == -131
    with pytest.raises(KeyError):  # the block's own error goes on
        with client.exclusive_use() as lock_id:
            client.give_back_exclusive_use(lock_id)
            raise KeyError("block")


def test_names_round_trip_byte_for_byte(sim):
    client = sim.client()
    raw = [b"\xff\xfeop", "Café".encode(), b"A" * 32]
    client.set_acl([ta.AclEntry(n.decode("utf-8", "surrogateescape"), 1, 2) for n in raw])
    read = client.acl()
    assert [e.name.encode("utf-8", "surrogateescape") for e in read] == raw
    client.set_acl(read)  # written back: the same bytes
    assert client.acl() == read

    latin = sim.client(encoding="latin-1", errors="strict")
    assert latin.encoding == "latin-1"
    assert [e.name for e in latin.acl()][1] == "CafÃ©"


def test_names_that_cannot_go_are_refused_before_sending(client):
    client.set_acl([ta.AclEntry("Kept", 1, 1)])
    with pytest.raises(ta.TalvaneAdminError) as e:
        client.set_acl([ta.AclEntry("ok", 1, 1), ta.AclEntry("x" * 33, 1, 1)])
    assert (e.value.code, e.value.outcome, e.value.sent) == (-156, "not-started", False)
    assert f"entries[1] '{'x' * 33}' is 33 bytes long" in str(e.value)
    client.set_acl_ex([ta.AclEntry("y" * 63, 1, 1)])  # ends within its 64 bytes
    with pytest.raises(ta.TalvaneAdminError, match=r"entries\[0\] 'yy.*' is 64 bytes") as e:
        client.set_acl_ex([ta.AclEntry("y" * 64, 1, 1)])
    client.set_acl([ta.AclEntry("Kept", 1, 1)])
    with pytest.raises(ValueError):
        client.set_acl([ta.AclEntry("a\0b", 1, 1)])
    with pytest.raises(ValueError):
        client.start_task("a\0b")
    with pytest.raises(ValueError):
        ta.TaskDefinition("n", "c", ("1", "2", "3", "4", "5", "6")).all_texts()
    assert client.acl() == [ta.AclEntry("Kept", 1, 1)]


def test_calls_from_threads(client):
    results = []

    def work():
        results.append([client.version() for _ in range(20)])

    threads = [threading.Thread(target=work) for _ in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert results == [[2] * 20] * 4


GET_STATE, SET_STATE, SERVER_VERSION = 26, 27, 33


def test_a_client_per_thread_runs_at_once(sim):
    # Each answer takes 400 ms: eight one after the other would take 3.2 s.
    sim.set_fault(GET_STATE, ta.testing.FAULT_DELAY, 400)
    sim.overlap_report()
    got: List[int] = []
    start = time.monotonic()
    threads = [threading.Thread(target=lambda: got.append(ta.Client(sim.host).state()))
               for _ in range(8)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    took = time.monotonic() - start
    peak, served = sim.overlap_report()
    assert len(got) == 8 and served == 8
    assert peak >= 4, peak  # overlapped in the simulator, not only in time
    assert took < 2.4, took


def test_the_timeout_bounds_each_call(sim):
    sim.set_fault(GET_STATE, ta.testing.FAULT_DELAY, 3000)
    client = ta.Client(sim.host, timeout=0.3)
    assert client.timeout == 0.3
    start = time.monotonic()
    with pytest.raises(ta.CallTimeoutError) as e:
        client.state()
    assert time.monotonic() - start < 1.0
    error = e.value
    assert isinstance(error, TimeoutError) and isinstance(error, ConnectionError)
    assert isinstance(error, ta.UnreachableError)
    assert (error.code, error.outcome, error.sent, error.write_sent) == (
        -180, "timeout", True, False)
    # A write that went out and was not answered in time: its outcome is unknown.
    sim.set_fault(SET_STATE, ta.testing.FAULT_DELAY, 3000)
    with pytest.raises(ta.CallTimeoutError) as e:
        client.set_state(5)
    assert (e.value.outcome, e.value.write_sent, e.value.timed_out) == ("unknown", True, True)
    assert ta.Client(sim.host).version() == 2  # no limit: the library's own bounds
    for bad, kind in ((0, ValueError), (-1, ValueError), (float("nan"), ValueError),
                      ("1", TypeError)):
        with pytest.raises(kind, match="^timeout"):
            ta.Client(sim.host, timeout=bad)


def test_a_deadline_bounds_several_calls_together(sim):
    sim.set_fault(GET_STATE, ta.testing.FAULT_DELAY, 3000)
    client = ta.Client(sim.host, timeout=30)
    client.deadline = time.monotonic() + 0.5
    assert client.version() == 2  # time was left: the call ran
    start = time.monotonic()
    with pytest.raises(ta.CallTimeoutError) as e:
        client.state()  # ends at the deadline, not at its own 30 s
    assert time.monotonic() - start < 1.0
    assert (e.value.outcome, e.value.sent) == ("timeout", True)
    # Once it has passed, a call sends nothing, not even a write.
    before = sim.request_log()
    with pytest.raises(ta.CallTimeoutError) as e:
        client.set_state(5)
    assert (e.value.code, e.value.outcome, e.value.sent, e.value.write_sent) == (
        -180, "timeout", False, False)
    assert e.value.export_name == "SetRemoteTalvaneState"
    time.sleep(0.2)
    assert "SetRPCTalvaneState" not in sim.request_log()[len(before):]
    # Cleared, the client's own timeout stands again.
    client.deadline = None
    assert client.deadline is None and client.version() == 2
    with pytest.raises(TypeError, match="^deadline"):
        client.deadline = "soon"


def test_the_portmapper_port_goes_through_the_client(sim, monkeypatch):
    monkeypatch.setenv("ONCRPC_PMAP_PORT", "1")
    assert ta.Client(sim.host, pmap_port=sim.port).version() == 2
    with pytest.raises(ta.UnreachableError) as e:
        ta.Client(sim.host).version()
    assert e.value.diagnosis.cause == "no-portmapper"
    for bad, kind in ((0, ValueError), (65536, ValueError), (-1, ValueError), ("1", TypeError)):
        with pytest.raises(kind, match="^pmap_port"):
            ta.Client(sim.host, pmap_port=bad)


def test_a_silent_version_query_is_a_failure_not_version_1(sim):
    sim.set_fault(SERVER_VERSION, ta.testing.FAULT_DROP)
    with pytest.raises(ta.UnreachableError) as e:
        ta.Client(sim.host, timeout=0.5).version()
    assert e.value.export_name == "GetRemoteTskServerRPCServerVersion"
    sim.set_fault(SERVER_VERSION, ta.testing.FAULT_GARBAGE)
    with pytest.raises(ta.TalvaneAdminError):
        sim.client().version_raw()


def test_the_diagnosis_of_an_error_is_found_once(sim, monkeypatch):
    with pytest.raises(ta.ExclusiveUseError) as e:
        sim.client().give_back_exclusive_use(1)
    assert e.value.diagnosis is None  # reached
    monkeypatch.setenv("ONCRPC_PMAP_PORT", "1")
    with pytest.raises(ta.UnreachableError) as e:
        ta.Client("127.0.0.1").state()
    error = e.value
    first = error.diagnosis
    assert first.cause == "no-portmapper" and "(from ONCRPC_PMAP_PORT)" in first.found
    calls = []
    monkeypatch.setattr(ta.diagnosis, "diagnose", lambda *a, **k: calls.append(a))
    assert error.diagnosis is first and calls == []
    copy = pickle.loads(pickle.dumps(error))
    assert copy.diagnosis == first and calls == []


# Each call with one bad value, the parameter the error must name, and the
# error. None of them may reach the server.
BAD_VALUES = [
    (lambda c: c.set_state(2**32 + 7), "state", OverflowError),
    (lambda c: c.set_state(-2**31 - 1), "state", OverflowError),
    (lambda c: c.set_state("7"), "state", TypeError),
    (lambda c: c.set_state(7.0), "state", TypeError),
    (lambda c: c.set_state(True), "state", TypeError),
    (lambda c: c.start_database(option=2**31), "option", OverflowError),
    (lambda c: c.stop_task("JOURNAL", short_option=2**15), "short_option", OverflowError),
    (lambda c: c.stop_task(b"JOURNAL"), "name", TypeError),
    (lambda c: c.give_back_exclusive_use(0xFFFFFFFF), "lock_id", OverflowError),
    (lambda c: c.add_task(ta.TaskDefinition("N", "c"), position=0xFFFFFFFF), "position",
     OverflowError),
    (lambda c: c.add_task(ta.TaskDefinition("N", None)), "task.command_line", TypeError),  # type: ignore[arg-type]
    (lambda c: c.run_task("N"), "task", TypeError),
    (lambda c: c.database_permissions(None), "query", TypeError),
    (lambda c: c.set_audit_trail(1, 2**40), "value2", OverflowError),
    (lambda c: c.set_acl([ta.AclEntry("r", 2**32 + 1, 0)]), "entries[0].value1", OverflowError),
    (lambda c: c.set_acl([ta.AclEntry("ok", 1, 1), ta.AclEntry("r", 0, "1")]),
     "entries[1].value2", TypeError),
    (lambda c: c.set_acl([ta.AclEntry(7, 0, 0)]), "entries[0].name", TypeError),
    (lambda c: c.set_acl([("r", 1, 1)]), "entries[0]", TypeError),
    (lambda c: c.set_acl_ex(ta.AclEntry("r", 1, 1)), "entries", TypeError),
    (lambda c: c.acl(limit=2**31), "limit", OverflowError),
    (lambda c: c.task_list(limit="big"), "limit", TypeError),
    (lambda c: c.set_bpc_parameters("w", None), "active_date", TypeError),
    (lambda c: c.acl(limit=-1), "limit", ValueError),
    (lambda c: c.task_list(limit=0), "limit", ValueError),
    (lambda c: c.bpc_parameters(limit=ta.policy.TEXT_MOST + 1), "limit", ValueError),
    (lambda c: c.set_audit_trail(1, 2, room=-5), "room", ValueError),
    (lambda c: c.start_task(""), "name", ValueError),
    (lambda c: c.remove_task(""), "name", ValueError),
    (lambda c: c.add_task(ta.TaskDefinition("", "c")), "task.name", ValueError),
    (lambda c: c.stop_task("J\ud800"), "name", ValueError),
    (lambda c: c.set_acl([ta.AclEntry("ok", 1, 1), ta.AclEntry("\udbff", 1, 1)]),
     "entries[1].name", ValueError),
    (lambda c: ta.Client(c.server, encoding="latin-1").set_bpc_parameters("W", "\u65e5"),
     "active_date", ValueError),
    (lambda c: ta.Client(c.server, encoding="ascii", errors="strict").start_task("Caf\u00e9"),
     "name", ValueError),
]


@pytest.fixture(scope="module")
def logged_sim():
    """A simulator that logs every request it serves."""
    with ta.testing.simulator("--transition-ms", "0") as s:
        yield s


def served_after_a_mark(sim, client) -> List[str]:
    """The requests the simulator logged before a version request made now
    (the log is written after each reply, so it is read up to that mark:
    the mark is the version request that was not logged before)."""
    def logged():
        return [line for line in sim.request_log().splitlines() if " caller " in line]

    marks = sum(" 33 " in line for line in logged())
    client.version()
    for _ in range(200):
        lines = logged()
        if sum(" 33 " in line for line in lines) > marks and " 33 " in lines[-1]:
            return lines[:-1]
        time.sleep(0.01)
    raise AssertionError("the simulator did not log the version request")


@pytest.mark.parametrize("call, parameter, error", BAD_VALUES)
def test_a_bad_value_is_refused_before_sending(logged_sim, call, parameter, error):
    sim = logged_sim
    client = sim.client()
    client.set_state(3)
    client.set_acl([ta.AclEntry("Kept", 1, 1)])
    before = served_after_a_mark(sim, client)
    with pytest.raises(error, match=rf"^{re.escape(parameter)}(?![\w.\[])"):
        call(client)
    after = served_after_a_mark(sim, client)
    assert after[len(before) + 1:] == []  # nothing but the mark in between
    assert client.state() == 3 and client.acl() == [ta.AclEntry("Kept", 1, 1)]


def test_the_server_name_and_task_texts_are_checked_when_made():
    for server, error in ((None, TypeError), (b"dbhost", TypeError), ("", ValueError),
                          ("db\0host", ValueError)):
        with pytest.raises(error, match="^server"):
            ta.Client(server)  # type: ignore[arg-type]
    with pytest.raises(TypeError, match="texts"):
        ta.TaskDefinition("n", "c", "auto")


class _Checking:
    """A client whose every method checks its arguments and sends nothing."""

    def __init__(self, client):
        self.client = client
        self.server = client.server

    def __getattr__(self, name):
        return lambda *args, **kwargs: self.client.check_arguments(name, *args, **kwargs)


@pytest.mark.parametrize("call, parameter, error", BAD_VALUES)
def test_check_arguments_refuses_what_the_call_refuses(logged_sim, call, parameter, error):
    client = logged_sim.client()
    with pytest.raises(error) as sent:
        call(client)
    before = served_after_a_mark(logged_sim, client)
    with pytest.raises(error) as checked:
        call(_Checking(client))
    assert str(checked.value) == str(sent.value)
    assert served_after_a_mark(logged_sim, client)[len(before) + 1:] == []


def test_check_arguments_sends_nothing_and_knows_its_calls(logged_sim):
    client = logged_sim.client()
    client.set_state(3)
    before = served_after_a_mark(logged_sim, client)
    assert client.check_arguments("set_state", 9) is None
    assert client.check_arguments("set_acl", [ta.AclEntry("x" * 32, 1, 1)]) is None
    assert client.check_arguments("acl", limit=5) is None
    with pytest.raises(ta.TalvaneAdminError) as e:
        client.check_arguments("set_acl", [ta.AclEntry("x" * 33, 1, 1)])
    assert (e.value.code, e.value.export_name) == (-156, "SetRemoteDatabaseACL")
    for name in ("exclusive_use", "diagnose", "_run", "server", "no_such_call", 7):
        with pytest.raises(ValueError, match="not a call of Client"):
            client.check_arguments(name)
    assert served_after_a_mark(logged_sim, client)[len(before) + 1:] == []
    assert client.state() == 3


# A server that always holds one byte more than the room asked (the
# simulator's oversize fault): each read grows at least twofold, so it
# stops at its limit after a few attempts, with the one limit code.
@pytest.mark.parametrize("procedure, read, limit, most_attempts", [
    (18, lambda c, limit: c.database_version(limit=limit), None, 13),  # 256 B .. 1 MiB
    (18, lambda c, limit: c.database_version(limit=limit), 1000, 3),  # 256, 512, 1000
    (11, lambda c, limit: c.task_list(limit=limit), 100000, 6),  # 4 KiB .. 100000
    (38, lambda c, limit: c.bpc_parameters(limit=limit), 5000, 6),
])
def test_a_server_that_always_wants_one_byte_more(sim, procedure, read, limit, most_attempts):
    sim.set_fault(procedure, ta.testing.FAULT_OVERSIZE)
    sim.overlap_report()
    with pytest.raises(ta.BufferTooSmallError) as e:
        read(sim.client(), limit)
    _, served = sim.overlap_report()
    assert e.value.code == -147 and e.value.outcome == "failed"
    assert 2 <= served <= most_attempts, served
