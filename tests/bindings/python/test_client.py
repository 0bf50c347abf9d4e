"""Room that grows, limits, errors, exclusive use, names as bytes."""

import pickle
import threading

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
