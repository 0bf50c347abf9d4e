"""One Client method on many servers at once, over the engine's fan-out.

    from talvane_admin import fleet
    for r in fleet.run(["db1", "db2", "db3"], "all_statuses", timeout=10):
        print(r.server, r.outcome, r.value if r.ok else r.error)

The engine runs the servers on threads of its own, each with a context of
its own, up to ``parallel`` at once, in this process: nothing is started
that could outlive it. Every server is reported exactly once, with the
engine's outcome: ``ok``, ``failed`` (its code in ``error``), ``timeout``,
``unknown`` (a write went out and what became of it is not known) or
``not-started`` (nothing was sent: safe to run again).
"""

import ctypes
import inspect
import signal
import threading
from dataclasses import dataclass
from types import FrameType
from typing import Any, Callable, Dict, List, Optional, Sequence

from ._library import FLEET_OPERATION, Context, engine, message
from .client import EXPORTS, Client, _port, _seconds_ms, unmask
from .diagnosis import Diagnosis
from .errors import TalvaneAdminError, error_for
from .values import check_int

__all__ = ["Result", "Interrupted", "run"]

E_RETRY = -180
E_SYSTEM = -128  # a failure caught inside a call, as the library says it
_EXPORT_OF: Dict[str, str] = {method: export for export, method in EXPORTS.items()}
_POLL_MS = 100  # the main thread's wait between looks at its signals

# The methods whose export, integers in and int32 words out, the engine's
# fan-out calls itself (no Python per server): their value from the words.
_NATIVE_VALUE: Dict[str, Callable[[List[int]], Any]] = {
    "all_statuses": lambda words: unmask(words[0]),
    "database_status": lambda words: words[0],
    "state": lambda words: words[0],
    "clock_status": lambda words: words[0],
    "in_failover_cluster": lambda words: words[0] != 0,
    "set_state": lambda words: None,
    "start_database": lambda words: None,
    "stop_database": lambda words: None,
    "start_database_from_cluster": lambda words: None,
    "stop_database_from_cluster": lambda words: None,
}


def _native_inputs(method: str, args: Any, kwargs: Any) -> Optional[List[int]]:
    """The integer arguments of a call the fan-out can make itself, in
    order (checked as the Client checks them), or None."""
    if method not in _NATIVE_VALUE:
        return None
    bound = inspect.signature(getattr(Client, method)).bind(None, *args, **kwargs)
    bound.apply_defaults()
    values = list(bound.arguments.values())[1:]
    if not all(isinstance(v, int) and not isinstance(v, bool) for v in values):
        return None
    return values


@dataclass(frozen=True)
class Result:
    """What one server gave: ``value`` (the method's return value) or
    ``error`` (a :class:`TalvaneAdminError`, and ``value`` None), with the
    engine's ``outcome``, whether a request (``sent``) and a write
    (``write_sent``) went out whole, and the ``seconds`` it took."""

    server: str
    value: Any = None
    error: Optional[TalvaneAdminError] = None
    outcome: str = "ok"
    sent: bool = False
    write_sent: bool = False
    seconds: float = 0.0

    @property
    def ok(self) -> bool:
        """Whether the call succeeded."""
        return self.outcome == "ok"

    @property
    def cause(self) -> Optional[Diagnosis]:
        """Why an unreached server was not reached (the error's diagnosis,
        found on first use); None for a server that was reached or not
        started."""
        if self.error is None or self.outcome == "not-started":
            return None
        return self.error.diagnosis


class Interrupted(KeyboardInterrupt):
    """A run ended by SIGINT: ``results`` holds every server, those the
    interrupt stopped as ``not-started`` or ``unknown``."""

    def __init__(self, results: List[Result]) -> None:
        super().__init__(f"interrupted: {sum(r.outcome != 'not-started' for r in results)} of "
                         f"{len(results)} servers started")
        self.results = results


def _check_servers(servers: Sequence[str]) -> List[str]:
    checked = list(servers)
    for i, server in enumerate(checked):
        if not isinstance(server, str):
            raise TypeError(f"servers[{i}] must be a str, not {type(server).__name__}")
        if not server or "\0" in server:
            raise ValueError(f"servers[{i}] is empty or holds a NUL byte")
    return checked


def run(servers: Sequence[str], method: str, *args: Any, parallel: Optional[int] = None,
        timeout: Optional[float] = None, deadline: Optional[float] = None,
        pmap_port: Optional[int] = None, on_result: Optional[Callable[[Result], None]] = None,
        **kwargs: Any) -> List[Result]:
    """Calls ``Client(server).method(*args, **kwargs)`` for every server, up
    to ``parallel`` at once (None: the engine's default), on the engine's
    threads.

    ``timeout`` (seconds) bounds each server's calls, ``deadline``
    (seconds) the whole run: a server not started by then is
    ``not-started``, one running then ends as timed out. ``pmap_port`` is
    the portmapper's port of every call. ``on_result(result)`` is called in
    this thread as each server ends.

    Returns one :class:`Result` a server, in the order given. SIGINT
    (Ctrl-C) stops the run: no server starts any more, the calls running
    end at once, and :class:`Interrupted` (a KeyboardInterrupt) is raised
    with every server's result. Arguments are checked as the Client checks
    them; a mistake there (a ``TypeError``, an unknown method) is raised.
    """
    servers = _check_servers(servers)
    if not isinstance(method, str) or method.startswith("_") or not callable(
            getattr(Client, method, None)):
        raise ValueError(f"method: {method!r} is not a Client method")
    if parallel is None:
        parallel = int(engine().talvane_engine_fleet_parallel_default())
    if isinstance(parallel, bool) or not isinstance(parallel, int) or parallel < 1:
        raise ValueError("parallel must be an int of at least 1")
    parallel = check_int(parallel, "parallel")
    server_ms = 0 if timeout is None else _seconds_ms(timeout)
    run_ms = 0 if deadline is None else _seconds_ms(deadline)
    port = 0 if pmap_port is None else _port(pmap_port)
    export = _EXPORT_OF.get(method)
    if not servers:
        return []

    eng = engine()
    values: List[Any] = [None] * len(servers)
    errors: List[Optional[TalvaneAdminError]] = [None] * len(servers)
    mistakes: List[BaseException] = []
    handle: List[Optional[int]] = [None]

    def operation(_user: Optional[int], context: Optional[int], _server: bytes,
                  index: int) -> int:
        try:
            client = Client(servers[index], pmap_port=port or None,
                            context=Context(context or 0))
            values[index] = getattr(client, method)(*args, **kwargs)
            return 0
        except TalvaneAdminError as e:
            errors[index] = e
            return e.code
        except BaseException as e:  # noqa: B036 - the caller's mistake, raised in run()
            mistakes.append(e)
            if handle[0] is not None:
                eng.talvane_engine_fleet_interrupt(ctypes.c_void_p(handle[0]))
            return E_SYSTEM

    callback = FLEET_OPERATION(operation)
    names = (ctypes.c_char_p * len(servers))(
        *(s.encode("utf-8", "surrogateescape") for s in servers))
    inputs = _native_inputs(method, args, kwargs) if export is not None else None
    if inputs is not None and export is not None:
        Client.check_arguments(Client(servers[0]), method, *args, **kwargs)
        given = (ctypes.c_int64 * max(len(inputs), 1))(*inputs)
        fleet = eng.talvane_engine_fleet_start_export(names, len(servers), parallel, server_ms,
                                                      run_ms, port, export.encode(), given,
                                                      len(inputs))
    if inputs is None or not fleet:
        inputs = None
        fleet = eng.talvane_engine_fleet_start(names, len(servers), parallel, server_ms,
                                               run_ms, port, callback, None)
    if not fleet:
        raise MemoryError("the engine could not start the run")
    handle[0] = fleet
    pointer = ctypes.c_void_p(fleet)
    results: List[Optional[Result]] = [None] * len(servers)
    interrupted = [False]

    def on_sigint(_signum: int, _frame: Optional[FrameType]) -> None:
        interrupted[0] = True
        eng.talvane_engine_fleet_interrupt(pointer)

    # In the main thread, Ctrl-C interrupts the run through a handler of its
    # own, so that no result being taken is lost to the exception.
    own_handler = (threading.current_thread() is threading.main_thread()
                   and signal.getsignal(signal.SIGINT) is signal.default_int_handler)
    before = signal.signal(signal.SIGINT, on_sigint) if own_handler else None
    index, outcome, code = ctypes.c_size_t(), ctypes.c_int32(), ctypes.c_int32()
    sent, write_sent, seconds = ctypes.c_int32(), ctypes.c_int32(), ctypes.c_double()
    try:
        while True:
            try:
                got = eng.talvane_engine_fleet_next(
                    pointer, _POLL_MS, ctypes.byref(index), ctypes.byref(outcome),
                    ctypes.byref(code), ctypes.byref(sent), ctypes.byref(write_sent),
                    ctypes.byref(seconds))
            except KeyboardInterrupt:  # not the main thread's own handler
                on_sigint(signal.SIGINT, None)
                continue
            if got < 0:
                break
            if got == 0:
                continue
            i = index.value
            word = eng.talvane_engine_outcome_word(outcome.value).decode()
            if inputs is not None:
                if word == "ok":
                    got_words = (ctypes.c_int32 * 8)()
                    n = eng.talvane_engine_fleet_outputs(pointer, i, got_words, 8)
                    values[i] = _NATIVE_VALUE[method](list(got_words[:max(n, 0)]))
                elif word != "not-started":
                    failed = code.value or E_RETRY
                    errors[i] = error_for(
                        failed, message(failed), servers[i], export, 0, word, bool(sent.value),
                        bool(write_sent.value), port,
                        bool(eng.talvane_engine_fleet_timed_out(pointer, i)))
            result = _result(servers[i], values[i], errors[i], word, bool(sent.value),
                             bool(write_sent.value), seconds.value, export, port)
            results[i] = result
            if on_result is not None:
                on_result(result)
    finally:
        eng.talvane_engine_fleet_free(pointer)  # waits for its threads
        if own_handler:
            signal.signal(signal.SIGINT, before)
    done = [r for r in results if r is not None]
    assert len(done) == len(servers), "the engine reports every server once"
    if mistakes:
        raise mistakes[0]
    if interrupted[0]:
        raise Interrupted(done)
    return done


def _result(server: str, value: Any, error: Optional[TalvaneAdminError], outcome: str,
            sent: bool, write_sent: bool, seconds: float, export: Optional[str],
            port: int) -> Result:
    if outcome == "ok":
        return Result(server, value, None, outcome, sent, write_sent, seconds)
    # The error with the engine's outcome of the whole operation.
    code = error.code if error is not None else E_RETRY
    text = error.message if error is not None else message(code)
    where = error.export_name if error is not None else export
    needed = error.room_needed if error is not None else 0
    timed_out = outcome == "timeout" or (error is not None and error.timed_out)
    return Result(server, None,
                  error_for(code, text, server, where, needed, outcome, sent, write_sent, port,
                            timed_out),
                  outcome, sent, write_sent, seconds)
