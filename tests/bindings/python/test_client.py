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
        client.set_acl([ta.AclEntry("x" * 33, 1, 1)])
    assert e.value.code == -156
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
]


@pytest.fixture(scope="module")
def logged_sim():
    """A simulator that logs every request it serves."""
    with ta.testing.simulator("--transition-ms", "0") as s:
        yield s


def served_after_a_mark(sim, client) -> List[str]:
    """The requests the simulator logged before a version request made now
    (the log is written after each reply, so it is read up to that mark)."""
    client.version()
    for _ in range(200):
        lines = [line for line in sim.request_log().splitlines() if " caller " in line]
        if lines and " 33 " in lines[-1]:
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
