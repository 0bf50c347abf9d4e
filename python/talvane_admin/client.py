"""Client: one method per remote export of the library."""

import contextlib
import copy
import ctypes
import math
import threading
import time
from typing import (Any, Callable, Dict, Iterator, List, Optional, Sequence, Tuple, Type, TypeVar,
                    Union, cast)

from . import _exports
from . import policy
from ._library import Context, RightEntry, RoleEntry, RoleEntryEx, engine, library, message
from .diagnosis import Diagnosis, diagnose
from .errors import error_for
from .types import (Account, AclEntry, AuditTrail, BpcParameters, DatabaseVersion, Permissions,
                    Right, Role, StatusWord, TaskDefinition)
from .values import (INT16, INT32, NAME_ROLE, NAME_ROLE_EX, UINT32, check_int, check_name,
                     encode, name_most)

__all__ = ["Client", "unmask", "EXPORTS"]

E_DECODE = -121
E_DO_RETRY = -180
E_ROLE_NAME_TOO_LONG = -156


def __getattr__(name: str) -> int:
    # The bytes a written entry name may take, the engine's: a RoleEntry
    # name may fill its 32 bytes (what a read gave back goes back byte for
    # byte); a RoleEntryEx name ends within its 64 bytes.
    if name == "NAME_ROOM":
        return name_most(NAME_ROLE)
    if name == "NAME_ROOM_EX":
        return name_most(NAME_ROLE_EX)
    raise AttributeError(f"module {__name__!r} has no attribute {name!r}")


#: Which Client method (or module function) reaches each export of the library.
EXPORTS: Dict[str, str] = _exports.EXPORTS

_CEntry = Union[RightEntry, RoleEntry, RoleEntryEx]
_Named = TypeVar("_Named", Role, AclEntry)
_Buffer = "ctypes.Array[ctypes.c_char]"
_TextCall = Callable[[List["ctypes.Array[ctypes.c_char]"], List[ctypes.c_int32]], int]


def _int(value: Any, name: str, kind: int = INT32) -> int:
    """``value`` as an integer of its C type (the engine's value rules)."""
    return check_int(value, name, kind)


def _str(value: Any, name: str) -> str:
    if not isinstance(value, str):
        raise TypeError(f"{name} must be a str, not {type(value).__name__}")
    return value


def unmask(word: int) -> StatusWord:
    """Splits a packed status word into its parts (local, no server)."""
    word = _int(word, "word")
    lib = library(initialize=False)
    bits12, bit0, bit3 = ctypes.c_int32(), ctypes.c_int32(), ctypes.c_int32()
    lib.UnmaskTalvaneStatuses(word, ctypes.byref(bits12), ctypes.byref(bit0), ctypes.byref(bit3))
    return StatusWord(word=word, bit0=bit0.value, bits1_to_2=bits12.value, bit3=bit3.value)


def _limit(value: Optional[int], kind: int, name: str = "limit") -> int:
    """A caller's limit (or room) of a read of ``kind``: None for the
    kind's own; else at least 1 and at most what the engine lets a caller
    give, ValueError naming ``name`` otherwise."""
    if value is None:
        return 0
    number = _int(value, name)
    most = policy.most(kind)
    if not 1 <= number <= most:
        raise ValueError(f"{name}: {number} is not in the range 1 to {most}")
    return number


def _cut(raw: bytes) -> bytes:
    end = raw.find(b"\0")
    return raw if end < 0 else raw[:end]


def _reported(buffer: "ctypes.Array[ctypes.c_char]", size: ctypes.c_int32, room: int) -> bytes:
    """The bytes the library reported in ``size``, within the buffer's room."""
    return bytes(buffer.raw[:max(0, min(size.value, room))])


def _seconds_ms(timeout: Any) -> int:
    """A call's time limit in seconds as the engine's milliseconds (at least 1)."""
    if isinstance(timeout, bool) or not isinstance(timeout, (int, float)):
        raise TypeError(f"timeout must be a number of seconds, not {type(timeout).__name__}")
    if not timeout > 0 or math.isinf(timeout):
        raise ValueError(f"timeout: {timeout} is not a positive number of seconds")
    try:
        return check_int(max(1, math.ceil(timeout * 1000)), "timeout (in milliseconds)")
    except OverflowError as e:
        raise ValueError(str(e)) from None


def _port(port: Any) -> int:
    """A portmapper port: an int that a C uint16_t holds, not 0."""
    if isinstance(port, bool) or not isinstance(port, int):
        raise TypeError(f"pmap_port must be an int, not {type(port).__name__}")
    if port == 0 or ctypes.c_uint16(port).value != port:
        raise ValueError(f"pmap_port: {port} is not a port (1 to {ctypes.c_uint16(-1).value})")
    return port


class Client:
    """The task server of one host, reached through the engine.

    ``Client("dbhost")`` holds the server name (checked here: a str with
    no NUL byte, not empty) and an engine context of its own; each method
    is one call of the library on that context, opens its own connection
    and returns the values, or raises :class:`TalvaneAdminError` (or a
    subclass) for a nonzero result code, naming the server and the export.
    Reads follow :mod:`talvane_admin.policy`: a text or list that does not
    fit is asked again with more room, up to ``limit`` (at least 1). Writes
    are sent once, never again.

    ``timeout`` (seconds) bounds each call in all (its connection, the
    version query of a gated call, the call itself) below the library's own
    bounds; a call it ends raises :class:`CallTimeoutError` (also a
    ``TimeoutError``), or an UnreachableError with outcome ``unknown`` for a
    write already sent. :attr:`deadline` bounds all later calls together.
    ``pmap_port`` is the portmapper's port of this
    client's calls (default: 111, or ONCRPC_PMAP_PORT). ``context`` runs
    the client on an engine context given (a fan-out's), whose settings
    stand; by default the Client makes one of its own.

    Every argument is checked by the engine's value rules before anything
    is sent: an integer outside its C type raises ``OverflowError``, a value
    of the wrong type ``TypeError``, a text that cannot be sent (a NUL byte,
    a character ``encoding`` lacks, a lone surrogate) or an empty task name
    ``ValueError``, each naming the parameter.

    Names and texts are bytes on the wire: they are decoded and encoded
    with ``encoding`` and ``errors`` (UTF-8 with ``surrogateescape`` by
    default, so that what is read and written back is the same bytes).

    Clients run at once: each on its own context, so a Client per thread
    makes its calls while the others make theirs (ctypes releases the
    interpreter lock during a call). One Client's calls run one at a time.
    For many servers at once see :func:`talvane_admin.fleet.run`.
    """

    def __init__(self, server: str, encoding: str = "utf-8", errors: str = "surrogateescape",
                 *, timeout: Optional[float] = None, pmap_port: Optional[int] = None,
                 context: Optional[Context] = None) -> None:
        self._encoding = _str(encoding, "encoding")
        self._errors = _str(errors, "errors")
        self._server = _str(server, "server")
        if not server:
            raise ValueError("server is empty")
        self._server_bytes = self._c_text(server, "server")
        time_limit = None if timeout is None else _seconds_ms(timeout)
        port = None if pmap_port is None else _port(pmap_port)
        library()  # the messages and the status word's parts
        self._engine = engine()
        # A context given (a fan-out's) keeps the settings its owner made.
        self._context = context if context is not None else Context()
        self._lock = threading.Lock()
        self._last = threading.local()
        self._timeout = timeout
        self._time_limit_ms = time_limit or 0
        self._deadline: Optional[float] = None
        self._pmap_port = port or 0
        if time_limit is not None:
            self._engine.talvane_engine_context_set_time_limit_ms(self._context.handle,
                                                                  time_limit)
        if port is not None:
            self._engine.talvane_engine_context_set_pmap_port(self._context.handle, port)

    @property
    def server(self) -> str:
        """The server's host name."""
        return self._server

    @property
    def encoding(self) -> str:
        """The encoding of names and texts."""
        return self._encoding

    @property
    def timeout(self) -> Optional[float]:
        """The time limit of each call in seconds (None: the library's own bounds)."""
        return self._timeout

    @property
    def deadline(self) -> Optional[float]:
        """A :func:`time.monotonic` instant that no later call of this client
        runs past (None, the default: no such instant). Each call's time
        limit is then what is left until it (or ``timeout``, where that is
        less), and a call begun after it sends nothing and raises
        :class:`CallTimeoutError` (-180, outcome ``timeout``): one bound for
        a caller's several calls."""
        return self._deadline

    @deadline.setter
    def deadline(self, when: Optional[float]) -> None:
        if when is not None and (isinstance(when, bool) or not isinstance(when, (int, float))
                                 or math.isnan(when)):
            raise TypeError(f"deadline must be a time.monotonic() instant or None, not {when!r}")
        if when is None and self._deadline is not None:  # back to the client's own limit
            with self._lock:
                self._engine.talvane_engine_context_set_time_limit_ms(self._context.handle,
                                                                      self._time_limit_ms)
        self._deadline = when

    @property
    def pmap_port(self) -> Optional[int]:
        """The portmapper's port of this client's calls (None: the runtime's)."""
        return self._pmap_port or None

    def __repr__(self) -> str:
        return f"Client({self._server!r})"

    def diagnose(self, timed_out: bool = False) -> Diagnosis:
        """Why the server was not reached, after a call failed with -180 or
        -110: found out by the engine with requests of its own (never the
        failed call again) at this client's portmapper port; the same cause
        and words as the console's diagnosis. ``error.diagnosis`` gives the
        same for an error raised."""
        return diagnose(self._server, timed_out, context=self._context)

    def check_arguments(self, method: str, *args: Any, **kwargs: Any) -> None:
        """Checks the arguments of a call of ``method`` (a method name, such
        as ``"set_state"``) as that call would, and sends nothing: raises what
        the call would raise before sending (TypeError, ValueError,
        OverflowError, or TalvaneAdminError -156 for an entry name too long),
        else returns None."""
        call = getattr(type(self), method, None) if isinstance(method, str) else None
        if not callable(call) or method.startswith("_") or method in _NOT_CHECKED:
            raise ValueError(f"{method!r} is not a call of Client whose arguments are checked")
        unsent = copy.copy(self)

        def not_sent(export_name: str, *_: Any) -> int:
            raise _NotSent(export_name)

        unsent._call = not_sent  # type: ignore[assignment]
        try:
            call(unsent, *args, **kwargs)
        except _NotSent:
            pass

    # ---- helpers ----

    def _call(self, export_name: str, *args: Any) -> int:
        """``talvane_engine_<export_name>(context, *args)``: its code. What
        the call's end was is kept for this thread (another thread's call on
        this Client may come next)."""
        fn = getattr(self._engine, "talvane_engine_" + export_name)
        handle = self._context.handle
        with self._lock:
            if self._deadline is not None:
                left = self._deadline - time.monotonic()
                if left <= 0:  # nothing sent: the caller's time is spent
                    self._last.end = (E_DO_RETRY, "timeout", False, False, True)
                    return E_DO_RETRY
                limit = min(math.ceil(left * 1000), 2**31 - 1)
                if self._time_limit_ms:
                    limit = min(limit, self._time_limit_ms)
                self._engine.talvane_engine_context_set_time_limit_ms(handle, max(1, limit))
            code = int(fn(handle, *args))
            if code == 0:
                self._last.end = None
                return code
            outcome = self._engine.talvane_engine_last_outcome(handle, code)
            self._last.end = (code, self._engine.talvane_engine_outcome_word(outcome).decode(),
                              bool(self._engine.talvane_engine_last_sent(handle)),
                              bool(self._engine.talvane_engine_last_write_sent(handle)),
                              bool(self._engine.talvane_engine_last_timed_out(handle)))
        return code

    def _fail(self, code: int, export_name: str, room_needed: int = 0) -> None:
        last, outcome, sent, write_sent, timed_out = getattr(
            self._last, "end", None) or (code, "failed", False, False, False)
        if last != code:  # a code of the policy's (its limit), not the call's
            outcome, timed_out = "failed", False
        raise error_for(code, message(code), self._server, export_name, room_needed, outcome,
                        sent, write_sent, self._pmap_port, timed_out)

    def _refuse(self, code: int, export_name: str, reason: str) -> None:
        """A code the engine's value rules gave before anything was sent."""
        raise error_for(code, f"{message(code)}: {reason}", self._server, export_name,
                        outcome="not-started")

    def _run(self, export_name: str, *args: Any) -> None:
        """Calls ``export_name(server, 0, *args)``; raises for a nonzero code."""
        code = self._call(export_name, self._server_bytes, 0, *args)
        if code != 0:
            self._fail(code, export_name)

    def _decode(self, raw: bytes) -> str:
        return raw.decode(self._encoding, self._errors)

    def _text(self, raw: bytes) -> str:
        """A text read from the server: its bytes up to the first NUL, decoded."""
        return self._decode(_cut(raw))

    def _c_text(self, text: Any, what: str) -> bytes:
        return encode(text, what, self._encoding, self._errors)

    def _value(self, export_name: str) -> int:
        value = ctypes.c_int32(0)
        self._run(export_name, ctypes.byref(value))
        return value.value

    def _read(self, export_name: str, kind: int, limit: int,
              attempt: Callable[[int], Tuple[int, int, bool]]) -> None:
        """A read under the engine's policy; raises for a code it ends with."""
        done = policy.read(kind, attempt, limit=limit)
        if done.code != 0:
            if done.code == policy.limit_code():
                self._fail(done.code, export_name, done.needed)
            self._fail(done.code, export_name)

    def _fetch_texts(self, export_name: str, count: int, kind: int, limit: int,
                     call: _TextCall) -> List[bytes]:
        """``count`` texts read into buffers of one room, which grows while
        the server reports that one did not fit; each text is its reported
        bytes."""
        got: List[bytes] = []

        def attempt(room: int) -> Tuple[int, int, bool]:
            buffers = [ctypes.create_string_buffer(room) for _ in range(count)]
            sizes = [ctypes.c_int32(room) for _ in range(count)]
            code = call(buffers, sizes)
            reported = max(s.value for s in sizes)
            got[:] = [_reported(b, s, room) for b, s in zip(buffers, sizes)]
            return code, max(reported, 0), code == 0 and reported > room

        self._read(export_name, kind, limit, attempt)
        return got

    def _fetch_entries(self, ctype: Type[_CEntry], export_name: str,
                       limit: Optional[int]) -> List[_CEntry]:
        """An entry list read with room that grows while the server has more."""
        got: List[_CEntry] = []

        def attempt(room: int) -> Tuple[int, int, bool]:
            array = (ctype * room)()
            count, total = ctypes.c_int32(room), ctypes.c_int32(0)
            code = self._call(export_name, self._server_bytes, 0, ctypes.byref(count), array,
                              ctypes.byref(total))
            if code != 0:
                return code, total.value if total.value > room else 0, False
            if not 0 <= count.value <= room:
                return E_DECODE, 0, False
            got[:] = list(array[:count.value])
            more = count.value == room and total.value > room
            return 0, total.value if more else 0, more

        self._read(export_name, policy.ENTRIES, _limit(limit, policy.ENTRIES), attempt)
        return got

    def _rights(self, entries: Sequence[Any]) -> List[Right]:
        return [Right(self._decode(e.name), e.value) for e in entries]

    def _roles(self, entries: Sequence[Any], kind: Type[_Named]) -> List[_Named]:
        return [kind(self._decode(e.name), e.value1, e.value2) for e in entries]

    def _put_entries(self, ctype: Type[Union[RoleEntry, RoleEntryEx]], export_name: str,
                     entries: Sequence[Union[AclEntry, Role]]) -> None:
        kind = NAME_ROLE if ctype is RoleEntry else NAME_ROLE_EX
        if isinstance(entries, (str, bytes)) or not isinstance(entries, Sequence):
            raise TypeError(f"entries must be a sequence of AclEntry or Role, not "
                            f"{type(entries).__name__}")
        array = (ctype * max(len(entries), 1))()
        for i, entry in enumerate(entries):
            if not isinstance(entry, (AclEntry, Role)):
                raise TypeError(f"entries[{i}] must be an AclEntry or a Role, not "
                                f"{type(entry).__name__}")
            raw = self._c_text(entry.name, f"entries[{i}].name")
            value1 = _int(entry.value1, f"entries[{i}].value1")
            value2 = _int(entry.value2, f"entries[{i}].value2")
            refused = check_name(raw, f"entries[{i}] {entry.name!r}", kind)
            if refused is not None:
                self._refuse(refused[0], export_name, refused[1])
            array[i].name = raw
            array[i].value1 = value1
            array[i].value2 = value2
        self._run(export_name, len(entries), array)

    def _named(self, name: Any, what: str = "name", empty: bool = True) -> Tuple[bytes, int]:
        raw = self._c_text(name, what)
        if not raw and not empty:
            raise ValueError(f"{what} is empty")
        return raw, check_int(len(raw) + 1, what + " (its length)", UINT32)

    def _texts(self, task: Any) -> List[Any]:
        if not isinstance(task, TaskDefinition):
            raise TypeError(f"task must be a TaskDefinition, not {type(task).__name__}")
        args: List[Any] = list(self._named(task.name, "task.name", empty=False))
        args += self._named(task.command_line, "task.command_line")
        for i, text in enumerate(task.all_texts()):
            args += [None, 0] if text is None else list(self._named(text, f"task.texts[{i}]"))
        return args

    # ---- server version ----

    def _version(self, export_name: str, raw: bool) -> int:
        # The engine says how the query went: where the export answers
        # version 1 for a query that failed, this raises its code.
        version = ctypes.c_int32(0)
        code = self._call("server_version", self._server_bytes, int(raw), ctypes.byref(version))
        if code != 0:
            self._fail(code, export_name)
        return version.value

    def version(self) -> int:
        """The RPC server version (bit 28 cleared). A query that fails
        raises its code (the export itself would answer version 1)."""
        return self._version("GetRemoteTskServerRPCServerVersion", False)

    def version_raw(self) -> int:
        """The RPC server version word as the server sent it (a failed
        query raises, as :meth:`version`)."""
        return self._version("GetRemoteTskServerRPCServerVersionEx", True)

    # ---- accounts ----

    def _account(self, export_name: str, limit: Optional[int]) -> Account:
        domain, user = self._fetch_texts(
            export_name, 2, policy.TEXT, _limit(limit, policy.TEXT),
            lambda b, s: self._call(export_name, self._server_bytes, 0, b[0], ctypes.byref(s[0]),
                                    b[1], ctypes.byref(s[1])))
        return Account(self._text(domain), self._text(user))

    def system_account(self, limit: Optional[int] = None) -> Account:
        """The Talvane system account kept in the server host's registry."""
        return self._account("GetRemoteTalvaneSystemAccountFromRegistry", limit)

    def service_account(self, limit: Optional[int] = None) -> Account:
        """The account the task server service runs under."""
        return self._account("GetRemoteTaskServerAccount", limit)

    def set_system_account(self, domain: str, user: str) -> None:
        """Writes the Talvane system account (each name sent with its NUL)."""
        d, dn = self._named(domain, "domain")
        u, un = self._named(user, "user")
        self._run("PutRemoteTalvaneSystemAccountToRegistry", d, dn, u, un)

    # ---- database start and stop ----

    def start_database(self, option: int = 0) -> None:
        """Starts the database."""
        self._run("StartRemoteTalvane", _int(option, "option"))

    def stop_database(self, option: int = 0) -> None:
        """Stops the database."""
        self._run("StopRemoteTalvane", _int(option, "option"))

    def start_database_from_cluster(self, option: int = 0) -> None:
        """Starts the database of a failover-cluster member."""
        self._run("StartRemoteTalvaneFromCluster", _int(option, "option"))

    def stop_database_from_cluster(self, option: int = 0) -> None:
        """Stops the database of a failover-cluster member."""
        self._run("StopRemoteTalvaneFromCluster", _int(option, "option"))

    def in_failover_cluster(self) -> bool:
        """Whether the server is a failover-cluster member."""
        return self._value("GetRemoteIsInFailoverCluster") != 0

    # ---- status and state ----

    def all_statuses(self) -> StatusWord:
        """The packed status word and its parts."""
        return unmask(self._value("CheckRemoteAllStatuses"))

    def database_status(self) -> int:
        """The database status."""
        return self._value("CheckRemoteTalvaneStatus")

    def state(self) -> int:
        """The database state."""
        return self._value("GetRemoteTalvaneState")

    def set_state(self, state: int) -> None:
        """Sets the database state."""
        self._run("SetRemoteTalvaneState", _int(state, "state"))

    # ---- exclusive use ----

    def take_exclusive_use(self) -> int:
        """Takes exclusive use of the task server and returns the lock id.
        Prefer :meth:`exclusive_use`, which always gives it back. While it is
        held, the simulator answers -126 (ExclusiveUseError) to the database
        service calls, from this process as from any other: the accounts
        (read and write), database start and stop (also from the cluster),
        :meth:`in_failover_cluster`, :meth:`all_statuses`,
        :meth:`database_status`, :meth:`state` and :meth:`set_state`; the
        task, list, BPC, audit trail, roles and ACL calls are served."""
        lock_id = ctypes.c_int32(0)
        self._run("GetGiveRemoteTaskServExclUse", 1, ctypes.byref(lock_id))
        return lock_id.value

    def give_back_exclusive_use(self, lock_id: int) -> None:
        """Gives back exclusive use taken with ``lock_id``."""
        given = ctypes.c_int32(_int(lock_id, "lock_id"))
        self._run("GetGiveRemoteTaskServExclUse", 0, ctypes.byref(given))

    @contextlib.contextmanager
    def exclusive_use(self) -> Iterator[int]:
        """``with client.exclusive_use() as lock_id:`` takes exclusive use and
        gives it back when the block ends, however it ends. A failed give-back
        raises, unless the block itself raised (its exception goes on). While
        it is held the server refuses its changing calls with -126 (see
        :meth:`take_exclusive_use`)."""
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
        self._run("StopRemoteExternalTasks", _int(option, "option"))

    def unmap_programs(self, option: int = 0) -> None:
        """Asks the server to unmap its programs."""
        self._run("RequestRemotePrograms2Unmap", _int(option, "option"))

    def _by_name(self, export_name: str, name: str, option: int, short_option: int) -> None:
        option = _int(option, "option")
        short_option = _int(short_option, "short_option", INT16)
        self._run(export_name, option, short_option, *self._named(name, empty=False))

    def stop_subsystem(self, name: str, option: int = 0, short_option: int = 0) -> None:
        """Stops a subsystem by name."""
        self._by_name("StopRemoteSubSystem", name, option, short_option)

    def start_task(self, name: str, option: int = 0, short_option: int = 0) -> None:
        """Starts a registered task by name."""
        self._by_name("StartRemoteTaskByName", name, option, short_option)

    def stop_task(self, name: str, option: int = 0, short_option: int = 0) -> None:
        """Stops a task by name."""
        self._by_name("StopRemoteTaskByName", name, option, short_option)

    # ---- task and subsystem lists ----

    def task_list(self, option: int = 0, short_option: int = 0,
                  limit: Optional[int] = None) -> bytes:
        """The registered task list, packed by the server, as the bytes it sent."""
        option = _int(option, "option")
        short_option = _int(short_option, "short_option", INT16)
        (data,) = self._fetch_texts(
            "GetRemoteTaskList", 1, policy.LIST, _limit(limit, policy.LIST),
            lambda b, s: self._call("GetRemoteTaskList", self._server_bytes, 0, option,
                                    short_option, b[0], ctypes.byref(s[0])))
        return data

    def subsystem_list(self, option: int = 0, limit: Optional[int] = None) -> bytes:
        """The subsystem list, packed by the server, as the bytes it sent."""
        option = _int(option, "option")
        (data,) = self._fetch_texts(
            "GetRemoteSubSysList", 1, policy.LIST, _limit(limit, policy.LIST),
            lambda b, s: self._call("GetRemoteSubSysList", self._server_bytes, 0, option, b[0],
                                    ctypes.byref(s[0])))
        return data

    # ---- task definitions ----

    def run_task(self, task: TaskDefinition, option: int = 0, short_option: int = 0) -> None:
        """Starts a task from a definition."""
        option = _int(option, "option")
        short_option = _int(short_option, "short_option", INT16)
        self._run("StartRemoteTask", option, short_option, *self._texts(task))

    def add_task(self, task: TaskDefinition, position: int = -1, option: int = 0,
                 short_option: int = 0) -> None:
        """Adds a definition to the registered task list. The library accepts
        only ``position`` -1 (no given place); any other raises -146."""
        option = _int(option, "option")
        short_option = _int(short_option, "short_option", INT16)
        position = _int(position, "position")
        self._run("AddRemoteTaskToList", option, short_option, position, *self._texts(task))

    def update_task(self, task: TaskDefinition, option: int = 0, short_option: int = 0) -> None:
        """Replaces the definition of a registered task."""
        option = _int(option, "option")
        short_option = _int(short_option, "short_option", INT16)
        self._run("UpdateRemoteTask", option, short_option, *self._texts(task))

    def remove_task(self, name: str, option: int = 0) -> None:
        """Removes a task from the registered task list."""
        option = _int(option, "option")
        self._run("RemoveRemoteTask", option, *self._named(name, empty=False))

    # ---- database information, audit trail, clock ----

    def database_permissions(self, query: int) -> Permissions:
        """The server's two values for a permissions query."""
        query = _int(query, "query")
        v1, v2 = ctypes.c_int32(0), ctypes.c_int32(0)
        self._run("GetRemoteDBPermis", query, ctypes.byref(v1), ctypes.byref(v2))
        return Permissions(v1.value, v2.value)

    def database_version(self, limit: Optional[int] = None) -> DatabaseVersion:
        """The database version numbers and text."""
        v = [ctypes.c_int32(0) for _ in range(3)]
        (text,) = self._fetch_texts(
            "GetRemoteDBVersion", 1, policy.TEXT, _limit(limit, policy.TEXT),
            lambda b, s: self._call("GetRemoteDBVersion", self._server_bytes, 0,
                                    *map(ctypes.byref, v), b[0], ctypes.byref(s[0])))
        return DatabaseVersion(v[0].value, v[1].value, v[2].value, self._text(text))

    def audit_trail(self, limit: Optional[int] = None) -> AuditTrail:
        """The audit trail configuration."""
        v1, v2 = ctypes.c_int32(0), ctypes.c_int32(0)
        t1, t2 = self._fetch_texts(
            "GetRemoteAuditTrailConfiguration", 2, policy.TEXT, _limit(limit, policy.TEXT),
            lambda b, s: self._call("GetRemoteAuditTrailConfiguration", self._server_bytes, 0,
                                    ctypes.byref(v1), ctypes.byref(v2), b[0], ctypes.byref(s[0]),
                                    b[1], ctypes.byref(s[1])))
        return AuditTrail(v1.value, v2.value, self._text(t1), self._text(t2))

    def set_audit_trail(self, value1: int, value2: int, room: Optional[int] = None) -> str:
        """Sets the audit trail values; returns the server's reply text. The
        write is sent once: a reply text that does not fit in ``room`` bytes
        (default :data:`policy.REPLY_TEXT_ROOM`) is not asked for again: the
        call raises -147 (the values may be set all the same) or the text
        comes back as the server sent it."""
        value1 = _int(value1, "value1")
        value2 = _int(value2, "value2")
        room = _limit(room, policy.REPLY_TEXT, "room") or policy.first(policy.REPLY_TEXT)
        buffer = ctypes.create_string_buffer(room)
        size = ctypes.c_int32(room)
        self._run("SetRemoteAuditTrailConfiguration", value1, value2, ctypes.byref(size), buffer)
        return self._text(_reported(buffer, size, room))

    def clock_status(self) -> int:
        """The status of the database clock task."""
        return self._value("GetRemoteDBClockStatus")

    # ---- BPC parameters ----

    def bpc_parameters(self, limit: Optional[int] = None) -> BpcParameters:
        """The BPC workspace and active date."""
        w, d = self._fetch_texts(
            "GetRemoteBPCParameters", 2, policy.TEXT, _limit(limit, policy.TEXT),
            lambda b, s: self._call("GetRemoteBPCParameters", self._server_bytes, 0, b[0],
                                    ctypes.byref(s[0]), b[1], ctypes.byref(s[1])))
        return BpcParameters(self._text(w), self._text(d))

    def set_bpc_parameters(self, workspace: str, active_date: str) -> None:
        """Writes the BPC workspace and active date (each sent with its NUL)."""
        w, wn = self._named(workspace, "workspace")
        d, dn = self._named(active_date, "active_date")
        self._run("SetRemoteBPCParameters", w, wn, d, dn)

    # ---- rights and roles ----

    def rights(self, limit: Optional[int] = None) -> List[Right]:
        """The rights list."""
        return self._rights(self._fetch_entries(RightEntry, "GetRemoteRightsList", limit))

    def rights_ex(self, limit: Optional[int] = None) -> List[Right]:
        """The rights list through the newer procedure (the older one on an older server)."""
        return self._rights(self._fetch_entries(RightEntry, "GetRemoteRightsListEx", limit))

    def roles(self, limit: Optional[int] = None) -> List[Role]:
        """The roles list (names of up to 32 bytes)."""
        return self._roles(self._fetch_entries(RoleEntry, "GetRemoteRolesList", limit), Role)

    def roles_ex(self, limit: Optional[int] = None) -> List[Role]:
        """The roles list with names of up to 64 bytes."""
        return self._roles(self._fetch_entries(RoleEntryEx, "GetRemoteRolesListEx", limit), Role)

    def refresh_roles(self) -> None:
        """Asks the server to refresh its roles list (-173 on an older server)."""
        code = self._call("RefreshRemoteRolesList", self._server_bytes)
        if code != 0:
            self._fail(code, "RefreshRemoteRolesList")

    # ---- database access control list ----

    def acl(self, limit: Optional[int] = None) -> List[AclEntry]:
        """The database access control list (names of up to 32 bytes)."""
        return self._roles(self._fetch_entries(RoleEntry, "GetRemoteDatabaseACL", limit),
                           AclEntry)

    def acl_ex(self, limit: Optional[int] = None) -> List[AclEntry]:
        """The database access control list with names of up to 64 bytes."""
        return self._roles(self._fetch_entries(RoleEntryEx, "GetRemoteDatabaseACLEx", limit),
                           AclEntry)

    def set_acl(self, entries: Sequence[Union[AclEntry, Role]]) -> None:
        """Replaces the ACL. A name may fill its 32 bytes (a list read with
        :meth:`acl` is written back byte for byte); a longer one raises -156
        and nothing is sent."""
        self._put_entries(RoleEntry, "SetRemoteDatabaseACL", entries)

    def set_acl_ex(self, entries: Sequence[Union[AclEntry, Role]]) -> None:
        """Replaces the ACL with names that end within their 64 bytes: up to
        63 bytes (31 on an older server, refused by the library); a longer
        one raises -156 and nothing is sent."""
        self._put_entries(RoleEntryEx, "SetRemoteDatabaseACLEx", entries)


class _NotSent(Exception):
    """Raised by check_arguments's copy where a call would reach the engine."""


# Methods that are no single call with arguments to check.
_NOT_CHECKED = frozenset(["check_arguments", "diagnose", "exclusive_use"])
