"""Every export of the library is reached by a method, and each method works."""

import re
from typing import Callable, Dict

import pytest

import talvane_admin as ta
from talvane_admin import _library


def def_exports(source) -> list:
    text = (source / "admin_client" / "admin_client.def").read_text()
    body = text.split("EXPORTS", 1)[1]
    return re.findall(r"^\s+([A-Za-z_]\w*)\s*$", body, re.M)


def header_exports(source) -> list:
    text = (source / "admin_client" / "include" / "talvane_admin.h").read_text()
    return re.findall(r"TALVANE_ADMIN_CALL\s+(\w+)\s*\(", re.sub(r"\s+", " ", text))


def test_every_export_has_a_method_and_a_prototype(source):
    exports = def_exports(source)
    assert len(exports) == 46
    missing = [name for name in exports if name not in ta.EXPORTS]
    assert not missing, f"exports without a method: {missing}"
    prototypes = {name for name, _ in _library.PROTOTYPES}
    assert prototypes == set(exports) == set(header_exports(source))
    for name, method in ta.EXPORTS.items():
        assert hasattr(ta.Client, method) or hasattr(ta, method), (name, method)


def has(list_bytes: bytes, text: str) -> bool:
    return text.encode() in list_bytes


def eq(got: object, want: object) -> None:
    assert got == want


def expect_code(code: int, call: Callable[[], object]) -> None:
    with pytest.raises(ta.TalvaneAdminError) as e:
        call()
    assert e.value.code == code


def _set_account(c: ta.Client) -> None:
    c.set_system_account("LAB", "operator")
    assert c.system_account() == ta.Account("LAB", "operator")


def _stop_subsystem(c: ta.Client) -> None:
    c.stop_subsystem("SCHEDULER")
    assert has(c.subsystem_list(), "SCHEDULER\tstopped")


def _start_task(c: ta.Client) -> None:
    c.start_task("REPORTS")
    assert has(c.task_list(), "REPORTS\trunning")


def _stop_task(c: ta.Client) -> None:
    c.stop_task("JOURNAL")
    assert has(c.task_list(), "JOURNAL\tstopped")


def _run_task(c: ta.Client) -> None:
    c.run_task(ta.TaskDefinition("ADHOC", "adhoc.exe -once"))
    expect_code(-144, lambda: c.run_task(ta.TaskDefinition("ADHOC", "")))


def _add_task(c: ta.Client) -> None:
    c.add_task(ta.TaskDefinition("EXTRA", "extra.exe", ("auto",)))
    assert has(c.task_list(), "EXTRA\t")
    expect_code(-146, lambda: c.add_task(ta.TaskDefinition("E2", "x.exe"), position=0))


def _update_task(c: ta.Client) -> None:
    c.update_task(ta.TaskDefinition("REPORTS", "tlvreport.exe -v"))
    assert has(c.task_list(), "tlvreport.exe -v")


def _remove_task(c: ta.Client) -> None:
    c.remove_task("ARCHIVER")
    assert not has(c.task_list(), "ARCHIVER")


def _state(c: ta.Client) -> None:
    c.set_state(7)
    assert c.state() == 7


def _exclusive(c: ta.Client) -> None:
    with c.exclusive_use() as lock_id:
        assert isinstance(lock_id, int)
        with pytest.raises(ta.ExclusiveUseError):
            c.take_exclusive_use()
    c.give_back_exclusive_use(c.take_exclusive_use())


def _audit(c: ta.Client) -> None:
    assert c.set_audit_trail(4, 9).startswith("audit trail set to 4/9 by ")
    assert c.audit_trail().value2 == 9


def _bpc(c: ta.Client) -> None:
    c.set_bpc_parameters("WS-B", "2030-02-03")
    assert c.bpc_parameters() == ta.BpcParameters("WS-B", "2030-02-03")


def _set_acl(c: ta.Client) -> None:
    c.set_acl([ta.AclEntry("Ops", 1, 2)])
    assert c.acl() == [ta.AclEntry("Ops", 1, 2)]


def _set_acl_ex(c: ta.Client) -> None:
    name = "n" * 63  # and its NUL: the whole field
    c.set_acl_ex([ta.AclEntry(name, 5, 6)])
    assert c.acl_ex() == [ta.AclEntry(name, 5, 6)]


USES: Dict[str, Callable[[ta.Client], None]] = {
    "Client": lambda c: eq(ta.Client(c.server).version(), 2),
    "message": lambda c: eq(ta.message(-180), "do retry"),
    "unmask": lambda c: eq(ta.unmask(15), ta.StatusWord(15, 1, 3, 1)),
    "version": lambda c: eq(c.version(), 2),
    "version_raw": lambda c: eq(c.version_raw() & ~(1 << 28), 2),
    "system_account": lambda c: expect_code(-103, c.system_account),
    "set_system_account": _set_account,
    "service_account": lambda c: eq(c.service_account(), ta.Account("SIMHOST", "tasksrv")),
    "start_database": lambda c: c.start_database(),
    "stop_database": lambda c: c.stop_database(),
    "start_database_from_cluster": lambda c: c.start_database_from_cluster(),
    "stop_database_from_cluster": lambda c: c.stop_database_from_cluster(),
    "in_failover_cluster": lambda c: eq(c.in_failover_cluster(), False),
    "all_statuses": lambda c: eq(c.all_statuses(), ta.unmask(c.all_statuses().word)),
    "database_status": lambda c: eq(c.database_status(), 1),
    "state": _state,
    "set_state": _state,
    "exclusive_use": _exclusive,
    "stop_external_tasks": lambda c: c.stop_external_tasks(),
    "unmap_programs": lambda c: c.unmap_programs(),
    "stop_subsystem": _stop_subsystem,
    "start_task": _start_task,
    "stop_task": _stop_task,
    "task_list": lambda c: eq(has(c.task_list(), "CLOCK\t"), True),
    "subsystem_list": lambda c: eq(has(c.subsystem_list(), "NOTIFY"), True),
    "run_task": _run_task,
    "add_task": _add_task,
    "update_task": _update_task,
    "remove_task": _remove_task,
    "database_permissions": lambda c: eq(c.database_permissions(0).value1, 1),
    "database_version": lambda c: eq(c.database_version(),
                                     ta.DatabaseVersion(8, 2, 1, "Talvane 8.2.1 (simulated)")),
    "audit_trail": lambda c: eq(c.audit_trail().text2, "talvane_audit.log"),
    "set_audit_trail": _audit,
    "clock_status": lambda c: c.clock_status(),
    "bpc_parameters": lambda c: eq(c.bpc_parameters().workspace, "WS-MAIN"),
    "set_bpc_parameters": _bpc,
    "rights": lambda c: eq(c.rights()[1], ta.Right("Bypass", 2)),
    "rights_ex": lambda c: eq(c.rights_ex(), c.rights()),
    "roles": lambda c: eq(ta.Role("Auditors", 3, 3) in c.roles(), True),
    "roles_ex": lambda c: eq(c.roles_ex()[3].name, "Regional Operations Supervisors Group"),
    "refresh_roles": lambda c: c.refresh_roles(),
    "acl": lambda c: eq(c.acl()[0], ta.AclEntry("Administrators", 65535, 1)),
    "acl_ex": lambda c: eq(len(c.acl_ex()), 3),
    "set_acl": _set_acl,
    "set_acl_ex": _set_acl_ex,
}


def test_every_method_has_a_use():
    assert set(ta.EXPORTS.values()) <= set(USES)


@pytest.mark.parametrize("method", sorted(set(ta.EXPORTS.values())))
def test_method_works_against_the_simulator(client, method):
    USES[method](client)
