"""Client: one method per remote export of the library."""

import contextlib
import ctypes
from typing import Callable, Dict, Iterator, List, Optional, Sequence, Tuple, Type, TypeVar, Union

from ._library import RightEntry, RoleEntry, RoleEntryEx, library, message
from .errors import error_for
from .types import (Account, AclEntry, AuditTrail, BpcParameters, DatabaseVersion, Permissions,
                    Right, Role, StatusWord, TaskDefinition)

__all__ = ["Client", "unmask", "EXPORTS"]

E_ENCODE = -120
E_DECODE = -121
E_INSERT_POSITION = -146
E_BUFFER_TOO_SMALL = -147
E_STRING_SIZE = -134
E_ROLE_NAME_TOO_LONG = -156
_ROOM_CODES = (E_BUFFER_TOO_SMALL, E_STRING_SIZE)

FIRST_TEXT_ROOM = 256  # bytes
TEXT_LIMIT = 1 << 20  # bytes of one text
FIRST_LIST_ROOM = 4096  # bytes of a task or subsystem list
LIST_LIMIT = 1 << 24
FIRST_ENTRY_ROOM = 64  # entries
ENTRY_LIMIT = 1 << 16
REPLY_TEXT_ROOM = 4096  # the reply text of a write, asked once

#: Which Client method (or module function) reaches each export of the library.
EXPORTS: Dict[str, str] = {
    "InitializeTalvaneAdmin": "Client",
    "UninitializeTalvaneAdmin": "Client",
    "GetTalvaneAdminErrorMessage": "message",
    "UnmaskTalvaneStatuses": "unmask",
    "GetRemoteTskServerRPCServerVersion": "version",
    "GetRemoteTskServerRPCServerVersionEx": "version_raw",
    "GetRemoteTalvaneSystemAccountFromRegistry": "system_account",
    "PutRemoteTalvaneSystemAccountToRegistry": "set_system_account",
    "GetRemoteTaskServerAccount": "service_account",
    "StartRemoteTalvane": "start_database",
    "StopRemoteTalvane": "stop_database",
    "StartRemoteTalvaneFromCluster": "start_database_from_cluster",
    "StopRemoteTalvaneFromCluster": "stop_database_from_cluster",
    "GetRemoteIsInFailoverCluster": "in_failover_cluster",
    "CheckRemoteAllStatuses": "all_statuses",
    "CheckRemoteTalvaneStatus": "database_status",
    "GetRemoteTalvaneState": "state",
    "SetRemoteTalvaneState": "set_state",
    "GetGiveRemoteTaskServExclUse": "exclusive_use",
    "StopRemoteExternalTasks": "stop_external_tasks",
    "RequestRemotePrograms2Unmap": "unmap_programs",
    "StopRemoteSubSystem": "stop_subsystem",
    "StartRemoteTaskByName": "start_task",
    "StopRemoteTaskByName": "stop_task",
    "GetRemoteTaskList": "task_list",
    "GetRemoteSubSysList": "subsystem_list",
    "StartRemoteTask": "run_task",
    "AddRemoteTaskToList": "add_task",
    "RemoveRemoteTask": "remove_task",
    "UpdateRemoteTask": "update_task",
    "GetRemoteDBPermis": "database_permissions",
    "GetRemoteDBVersion": "database_version",
    "GetRemoteAuditTrailConfiguration": "audit_trail",
    "SetRemoteAuditTrailConfiguration": "set_audit_trail",
    "GetRemoteDBClockStatus": "clock_status",
    "GetRemoteBPCParameters": "bpc_parameters",
    "SetRemoteBPCParameters": "set_bpc_parameters",
    "GetRemoteRightsList": "rights",
    "GetRemoteRolesList": "roles",
    "RefreshRemoteRolesList": "refresh_roles",
    "GetRemoteRightsListEx": "rights_ex",
    "GetRemoteRolesListEx": "roles_ex",
    "GetRemoteDatabaseACL": "acl",
    "SetRemoteDatabaseACL": "set_acl",
    "GetRemoteDatabaseACLEx": "acl_ex",
    "SetRemoteDatabaseACLEx": "set_acl_ex",
}

_CEntry = Union[RightEntry, RoleEntry, RoleEntryEx]
_Named = TypeVar("_Named", Role, AclEntry)


def unmask(word: int) -> StatusWord:
    """Splits a packed status word into its parts (local, no server)."""
    lib = library(initialize=False)
    bits12, bit0, bit3 = ctypes.c_int32(), ctypes.c_int32(), ctypes.c_int32()
    lib.UnmaskTalvaneStatuses(word, ctypes.byref(bits12), ctypes.byref(bit0), ctypes.byref(bit3))
    return StatusWord(word=word, bit0=bit0.value, bits1_to_2=bits12.value, bit3=bit3.value)


def _check(code: int) -> None:
    if code != 0:
        raise error_for(code, message(code))


def _grown(room: int, reported: int, limit: int) -> int:
    """The next room after one that did not fit: what the server reported when
    that is more, else twice as much; never above the limit."""
    return min(reported if reported > room else room * 2, limit)


def _limit(limit: Optional[int], default: int) -> int:
    if limit is None or limit <= 0:
        return default
    return min(limit, 0x7FFFFFFF)


def _cut(raw: bytes) -> bytes:
    end = raw.find(b"\0")
    return raw if end < 0 else raw[:end]


def _reported(buffer: ctypes.Array, size: ctypes.c_int32, room: int) -> bytes:
    """The bytes the library reported in ``size``, within the buffer's room."""
    return buffer.raw[:max(0, min(size.value, room))]


class Client:
    """The task server of one host, reached through the admin_client library.

    ``Client("dbhost")`` holds the server name; each method is one call of
    the library (a read whose text or list does not fit is asked again
    with more room, up to ``limit``), opens its own connection and returns
    the values, or raises :class:`TalvaneAdminError` (or a subclass) for a
    nonzero result code. Writes are sent once, never again.

    Names and texts are bytes on the wire: they are decoded and encoded
    with ``encoding`` and ``errors`` (UTF-8 with ``surrogateescape`` by
    default, so that what is read and written back is the same bytes).

    Calls are serialised: the library runs the remote calls of one process
    one at a time, whichever threads and clients make them (ctypes releases
    the interpreter lock during a call, so other Python threads run while
    one waits, but their library calls wait for it). The library's RPC
    layer is brought up on the first Client and down at interpreter exit.
    """

    def __init__(self, server: str, encoding: str = "utf-8",
                 errors: str = "surrogateescape") -> None:
        self._encoding = encoding
        self._errors = errors
        self._server = server
        self._server_bytes = self._c_text(server, "the server name")
        self._lib = library()

    @property
    def server(self) -> str:
        """The server's host name."""
        return self._server

    @property
    def encoding(self) -> str:
        """The encoding of names and texts."""
        return self._encoding

    def __repr__(self) -> str:
        return f"Client({self._server!r})"

    # ---- helpers ----

    def _encode(self, text: str) -> bytes:
        return text.encode(self._encoding, self._errors)

    def _decode(self, raw: bytes) -> str:
        return raw.decode(self._encoding, self._errors)

    def _text(self, raw: bytes) -> str:
        """A text read from the server: its bytes up to the first NUL, decoded."""
        return self._decode(_cut(raw))

    def _c_text(self, text: str, what: str) -> bytes:
        raw = self._encode(text)
        if b"\0" in raw:
            raise ValueError(f"{what} holds a NUL byte")
        return raw

    def _value(self, call: Callable[..., int]) -> int:
        value = ctypes.c_int32(0)
        _check(call(self._server_bytes, 0, ctypes.byref(value)))
        return value.value

    def _fetch_texts(self, count: int, first: int, limit: int,
                     call: Callable[[List[ctypes.Array], List[ctypes.c_int32]], int]
                     ) -> List[bytes]:
        """``count`` texts read into buffers whose room grows while the server
        reports that one did not fit; each text is its reported bytes."""
        rooms = [min(first, limit)] * count
        while True:
            buffers = [ctypes.create_string_buffer(room) for room in rooms]
            sizes = [ctypes.c_int32(room) for room in rooms]
            code = call(buffers, sizes)
            over = code == 0 and any(s.value > room for s, room in zip(sizes, rooms))
            if code == 0 and not over:
                return [_reported(b, s, room) for b, s, room in zip(buffers, sizes, rooms)]
            if code != 0 and code not in _ROOM_CODES:
                _check(code)
            grown = [_grown(room, s.value, limit) for room, s in zip(rooms, sizes)]
            if grown == rooms:
                _check(code or E_BUFFER_TOO_SMALL)
            rooms = grown

    def _fetch_entries(self, ctype: Type[_CEntry], call: Callable[..., int],
                       limit: Optional[int]) -> List[_CEntry]:
        """An entry list read with room that grows while the server has more."""
        most = _limit(limit, ENTRY_LIMIT)
        room = min(FIRST_ENTRY_ROOM, most)
        while True:
            array = (ctype * room)()
            count, total = ctypes.c_int32(room), ctypes.c_int32(0)
            code = call(self._server_bytes, 0, ctypes.byref(count), array, ctypes.byref(total))
            if code == 0 and not 0 <= count.value <= room:
                _check(E_DECODE)
            more = code == 0 and count.value == room and total.value > room
            if code == 0 and not more:
                return list(array[:count.value])
            if code != 0 and code != E_BUFFER_TOO_SMALL:
                _check(code)
            if room >= most:
                _check(E_BUFFER_TOO_SMALL)
            room = _grown(room, total.value if more else 0, most)

    def _rights(self, entries: Sequence[RightEntry]) -> List[Right]:
        return [Right(self._decode(e.name), e.value) for e in entries]

    def _roles(self, entries: Sequence[Union[RoleEntry, RoleEntryEx]], kind: Type[_Named]
               ) -> List[_Named]:
        return [kind(self._decode(e.name), e.value1, e.value2) for e in entries]

    def _put_entries(self, ctype: Type[Union[RoleEntry, RoleEntryEx]], call: Callable[..., int],
                     entries: Sequence[Union[AclEntry, Role]]) -> None:
        room = ctypes.sizeof(ctype) - 8
        array = (ctype * max(len(entries), 1))()
        for i, entry in enumerate(entries):
            raw = self._c_text(entry.name, "an entry name")
            if len(raw) > room:
                _check(E_ROLE_NAME_TOO_LONG)
            array[i].name = raw
            array[i].value1 = entry.value1
            array[i].value2 = entry.value2
        _check(call(self._server_bytes, 0, len(entries), array))

    def _named(self, name: str) -> Tuple[bytes, int]:
        raw = self._c_text(name, "the name")
        return raw, len(raw) + 1

    def _texts(self, task: TaskDefinition) -> list:
        args: list = []
        for text in (task.name, task.command_line) + task.all_texts():
            if text is None:
                args += [None, 0]
            else:
                args += list(self._named(text))
        return args

    # ---- server version ----

    def version(self) -> int:
        """The RPC server version (bit 28 cleared)."""
        return self._value(self._lib.GetRemoteTskServerRPCServerVersion)

    def version_raw(self) -> int:
        """The RPC server version word as the server sent it."""
        return self._value(self._lib.GetRemoteTskServerRPCServerVersionEx)

    # ---- accounts ----

    def _account(self, call: Callable[..., int], limit: Optional[int]) -> Account:
        domain, user = self._fetch_texts(
            2, FIRST_TEXT_ROOM, _limit(limit, TEXT_LIMIT),
            lambda b, s: call(self._server_bytes, 0, b[0], ctypes.byref(s[0]), b[1],
                              ctypes.byref(s[1])))
        return Account(self._text(domain), self._text(user))

    def system_account(self, limit: Optional[int] = None) -> Account:
        """The Talvane system account kept in the server host's registry."""
        return self._account(self._lib.GetRemoteTalvaneSystemAccountFromRegistry, limit)

    def service_account(self, limit: Optional[int] = None) -> Account:
        """The account the task server service runs under."""
        return self._account(self._lib.GetRemoteTaskServerAccount, limit)

    def set_system_account(self, domain: str, user: str) -> None:
        """Writes the Talvane system account (each name sent with its NUL)."""
        d, dn = self._named(domain)
        u, un = self._named(user)
        _check(self._lib.PutRemoteTalvaneSystemAccountToRegistry(self._server_bytes, 0, d, dn,
                                                                 u, un))

    # ---- database start and stop ----

    def start_database(self, option: int = 0) -> None:
        """Starts the database."""
        _check(self._lib.StartRemoteTalvane(self._server_bytes, 0, option))

    def stop_database(self, option: int = 0) -> None:
        """Stops the database."""
        _check(self._lib.StopRemoteTalvane(self._server_bytes, 0, option))

    def start_database_from_cluster(self, option: int = 0) -> None:
        """Starts the database of a failover-cluster member."""
        _check(self._lib.StartRemoteTalvaneFromCluster(self._server_bytes, 0, option))

    def stop_database_from_cluster(self, option: int = 0) -> None:
        """Stops the database of a failover-cluster member."""
        _check(self._lib.StopRemoteTalvaneFromCluster(self._server_bytes, 0, option))

    def in_failover_cluster(self) -> bool:
        """Whether the server is a failover-cluster member."""
        return self._value(self._lib.GetRemoteIsInFailoverCluster) != 0

    # ---- status and state ----

    def all_statuses(self) -> StatusWord:
        """The packed status word and its parts."""
        return unmask(self._value(self._lib.CheckRemoteAllStatuses))

    def database_status(self) -> int:
        """The database status."""
        return self._value(self._lib.CheckRemoteTalvaneStatus)

    def state(self) -> int:
        """The database state."""
        return self._value(self._lib.GetRemoteTalvaneState)

    def set_state(self, state: int) -> None:
        """Sets the database state."""
        _check(self._lib.SetRemoteTalvaneState(self._server_bytes, 0, state))

    # ---- exclusive use ----

    def take_exclusive_use(self) -> int:
        """Takes exclusive use of the task server and returns the lock id.
        Prefer :meth:`exclusive_use`, which always gives it back."""
        lock_id = ctypes.c_int32(0)
        _check(self._lib.GetGiveRemoteTaskServExclUse(self._server_bytes, 0, 1,
                                                      ctypes.byref(lock_id)))
        return lock_id.value

    def give_back_exclusive_use(self, lock_id: int) -> None:
        """Gives back exclusive use taken with ``lock_id``."""
        given = ctypes.c_int32(lock_id)
        _check(self._lib.GetGiveRemoteTaskServExclUse(self._server_bytes, 0, 0,
                                                      ctypes.byref(given)))

    @contextlib.contextmanager
    def exclusive_use(self) -> Iterator[int]:
        """``with client.exclusive_use() as lock_id:`` takes exclusive use and
        gives it back when the block ends, however it ends. A failed give-back
        raises, unless the block itself raised (its exception goes on)."""
        lock_id = self.take_exclusive_use()
        try:
            yield lock_id
        except BaseException:
            try:
                self.give_back_exclusive_use(lock_id)
            except Exception:  # the block's own exception matters more
                pass
            raise
        self.give_back_exclusive_use(lock_id)

    # ---- task control ----

    def stop_external_tasks(self, option: int = 0) -> None:
        """Stops the external tasks."""
        _check(self._lib.StopRemoteExternalTasks(self._server_bytes, 0, option))

    def unmap_programs(self, option: int = 0) -> None:
        """Asks the server to unmap its programs."""
        _check(self._lib.RequestRemotePrograms2Unmap(self._server_bytes, 0, option))

    def stop_subsystem(self, name: str, option: int = 0, short_option: int = 0) -> None:
        """Stops a subsystem by name."""
        _check(self._lib.StopRemoteSubSystem(self._server_bytes, 0, option, short_option,
                                             *self._named(name)))

    def start_task(self, name: str, option: int = 0, short_option: int = 0) -> None:
        """Starts a registered task by name."""
        _check(self._lib.StartRemoteTaskByName(self._server_bytes, 0, option, short_option,
                                               *self._named(name)))

    def stop_task(self, name: str, option: int = 0, short_option: int = 0) -> None:
        """Stops a task by name."""
        _check(self._lib.StopRemoteTaskByName(self._server_bytes, 0, option, short_option,
                                              *self._named(name)))

    # ---- task and subsystem lists ----

    def task_list(self, option: int = 0, short_option: int = 0,
                  limit: Optional[int] = None) -> bytes:
        """The registered task list, packed by the server, as the bytes it sent."""
        (data,) = self._fetch_texts(
            1, FIRST_LIST_ROOM, _limit(limit, LIST_LIMIT),
            lambda b, s: self._lib.GetRemoteTaskList(self._server_bytes, 0, option, short_option,
                                                     b[0], ctypes.byref(s[0])))
        return data

    def subsystem_list(self, option: int = 0, limit: Optional[int] = None) -> bytes:
        """The subsystem list, packed by the server, as the bytes it sent."""
        (data,) = self._fetch_texts(
            1, FIRST_LIST_ROOM, _limit(limit, LIST_LIMIT),
            lambda b, s: self._lib.GetRemoteSubSysList(self._server_bytes, 0, option, b[0],
                                                       ctypes.byref(s[0])))
        return data

    # ---- task definitions ----

    def run_task(self, task: TaskDefinition, option: int = 0, short_option: int = 0) -> None:
        """Starts a task from a definition."""
        _check(self._lib.StartRemoteTask(self._server_bytes, 0, option, short_option,
                                         *self._texts(task)))

    def add_task(self, task: TaskDefinition, position: int = -1, option: int = 0,
                 short_option: int = 0) -> None:
        """Adds a definition to the registered task list. The library accepts
        only ``position`` -1 (no given place); any other raises -146."""
        _check(self._lib.AddRemoteTaskToList(self._server_bytes, 0, option, short_option,
                                             position, *self._texts(task)))

    def update_task(self, task: TaskDefinition, option: int = 0, short_option: int = 0) -> None:
        """Replaces the definition of a registered task."""
        _check(self._lib.UpdateRemoteTask(self._server_bytes, 0, option, short_option,
                                          *self._texts(task)))

    def remove_task(self, name: str, option: int = 0) -> None:
        """Removes a task from the registered task list."""
        _check(self._lib.RemoveRemoteTask(self._server_bytes, 0, option, *self._named(name)))

    # ---- database information, audit trail, clock ----

    def database_permissions(self, query: int) -> Permissions:
        """The server's two values for a permissions query."""
        v1, v2 = ctypes.c_int32(0), ctypes.c_int32(0)
        _check(self._lib.GetRemoteDBPermis(self._server_bytes, 0, query, ctypes.byref(v1),
                                           ctypes.byref(v2)))
        return Permissions(v1.value, v2.value)

    def database_version(self, limit: Optional[int] = None) -> DatabaseVersion:
        """The database version numbers and text."""
        v = [ctypes.c_int32(0) for _ in range(3)]
        (text,) = self._fetch_texts(
            1, FIRST_TEXT_ROOM, _limit(limit, TEXT_LIMIT),
            lambda b, s: self._lib.GetRemoteDBVersion(self._server_bytes, 0, *map(ctypes.byref, v),
                                                      b[0], ctypes.byref(s[0])))
        return DatabaseVersion(v[0].value, v[1].value, v[2].value, self._text(text))

    def audit_trail(self, limit: Optional[int] = None) -> AuditTrail:
        """The audit trail configuration."""
        v1, v2 = ctypes.c_int32(0), ctypes.c_int32(0)
        t1, t2 = self._fetch_texts(
            2, FIRST_TEXT_ROOM, _limit(limit, TEXT_LIMIT),
            lambda b, s: self._lib.GetRemoteAuditTrailConfiguration(
                self._server_bytes, 0, ctypes.byref(v1), ctypes.byref(v2), b[0],
                ctypes.byref(s[0]), b[1], ctypes.byref(s[1])))
        return AuditTrail(v1.value, v2.value, self._text(t1), self._text(t2))

    def set_audit_trail(self, value1: int, value2: int, room: int = REPLY_TEXT_ROOM) -> str:
        """Sets the audit trail values; returns the server's reply text. The
        write is sent once: a reply text that does not fit in ``room`` bytes is
        not asked for again: the call raises -147 (the values may be set all the
        same) or the text comes back as the server sent it."""
        room = max(1, min(room, 0x7FFFFFFF))
        buffer = ctypes.create_string_buffer(room)
        size = ctypes.c_int32(room)
        _check(self._lib.SetRemoteAuditTrailConfiguration(self._server_bytes, 0, value1, value2,
                                                          ctypes.byref(size), buffer))
        return self._text(_reported(buffer, size, room))

    def clock_status(self) -> int:
        """The status of the database clock task."""
        return self._value(self._lib.GetRemoteDBClockStatus)

    # ---- BPC parameters ----

    def bpc_parameters(self, limit: Optional[int] = None) -> BpcParameters:
        """The BPC workspace and active date."""
        w, d = self._fetch_texts(
            2, FIRST_TEXT_ROOM, _limit(limit, TEXT_LIMIT),
            lambda b, s: self._lib.GetRemoteBPCParameters(self._server_bytes, 0, b[0],
                                                          ctypes.byref(s[0]), b[1],
                                                          ctypes.byref(s[1])))
        return BpcParameters(self._text(w), self._text(d))

    def set_bpc_parameters(self, workspace: str, active_date: str) -> None:
        """Writes the BPC workspace and active date (each sent with its NUL)."""
        w, wn = self._named(workspace)
        d, dn = self._named(active_date)
        _check(self._lib.SetRemoteBPCParameters(self._server_bytes, 0, w, wn, d, dn))

    # ---- rights and roles ----

    def rights(self, limit: Optional[int] = None) -> List[Right]:
        """The rights list."""
        return self._rights(self._fetch_entries(RightEntry, self._lib.GetRemoteRightsList, limit))

    def rights_ex(self, limit: Optional[int] = None) -> List[Right]:
        """The rights list through the newer procedure (the older one on an older server)."""
        return self._rights(self._fetch_entries(RightEntry, self._lib.GetRemoteRightsListEx,
                                                limit))

    def roles(self, limit: Optional[int] = None) -> List[Role]:
        """The roles list (names of up to 32 bytes)."""
        return self._roles(self._fetch_entries(RoleEntry, self._lib.GetRemoteRolesList, limit),
                           Role)

    def roles_ex(self, limit: Optional[int] = None) -> List[Role]:
        """The roles list with names of up to 64 bytes."""
        return self._roles(self._fetch_entries(RoleEntryEx, self._lib.GetRemoteRolesListEx,
                                               limit), Role)

    def refresh_roles(self) -> None:
        """Asks the server to refresh its roles list (-173 on an older server)."""
        _check(self._lib.RefreshRemoteRolesList(self._server_bytes))

    # ---- database access control list ----

    def acl(self, limit: Optional[int] = None) -> List[AclEntry]:
        """The database access control list (names of up to 32 bytes)."""
        return self._roles(self._fetch_entries(RoleEntry, self._lib.GetRemoteDatabaseACL, limit),
                           AclEntry)

    def acl_ex(self, limit: Optional[int] = None) -> List[AclEntry]:
        """The database access control list with names of up to 64 bytes."""
        return self._roles(self._fetch_entries(RoleEntryEx, self._lib.GetRemoteDatabaseACLEx,
                                               limit), AclEntry)

    def set_acl(self, entries: Sequence[Union[AclEntry, Role]]) -> None:
        """Replaces the ACL. A name longer than 32 bytes raises -156 and nothing is sent."""
        self._put_entries(RoleEntry, self._lib.SetRemoteDatabaseACL, entries)

    def set_acl_ex(self, entries: Sequence[Union[AclEntry, Role]]) -> None:
        """Replaces the ACL with names of up to 64 bytes (longer: -156, nothing sent)."""
        self._put_entries(RoleEntryEx, self._lib.SetRemoteDatabaseACLEx, entries)
