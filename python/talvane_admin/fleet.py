"""One Client method on many servers at once.

    from talvane_admin import fleet
    for r in fleet.run(["db1", "db2", "db3"], "all_statuses"):
        print(r.server, r.value if r.error is None else r.error)

The library serialises the remote calls of one process (its one lock), so
threads in one process reach one host at a time and one silent host stalls
them all. :func:`run` therefore calls each server from a process with its
own library, up to ``parallel`` at once: on POSIX one helper process that
has never loaded the library forks a child for each server (cheap, and no
lock or thread of the caller's process is copied); where there is no fork,
worker processes each take the next server when done with one.
"""

import os
import pickle
import selectors
import signal
import struct
import subprocess
import sys
import time
from dataclasses import dataclass
from pathlib import Path
from typing import IO, Any, Dict, List, Optional, Sequence

from ._library import message
from .client import EXPORTS, Client
from .errors import TalvaneAdminError, error_for

__all__ = ["Result", "run"]

E_RETRY = -180
E_SYSTEM = -128  # a failure caught inside a call, as the library says it
_EXPORT_OF: Dict[str, str] = {method: export for export, method in EXPORTS.items()}


@dataclass(frozen=True)
class Result:
    """What one server gave: ``value`` (the method's return value) or
    ``error`` (the :class:`TalvaneAdminError`, and ``value`` None)."""

    server: str
    value: Any = None
    error: Optional[TalvaneAdminError] = None

    @property
    def ok(self) -> bool:
        """Whether the call succeeded."""
        return self.error is None


def _send(stream: IO[bytes], item: Any) -> None:
    data = pickle.dumps(item)
    view = memoryview(struct.pack(">I", len(data)) + data)
    while view:  # an unbuffered stream may take less at a time
        view = view[stream.write(view) or 0:]
    stream.flush()


def _read(stream: IO[bytes], size: int) -> bytes:
    """Exactly `size` bytes (EOFError before them); also from an unbuffered
    stream, whose reads may come short."""
    data = b""
    while len(data) < size:
        chunk = stream.read(size - len(data))
        if not chunk:
            raise EOFError
        data += chunk
    return data


def _receive(stream: IO[bytes]) -> Any:
    (size,) = struct.unpack(">I", _read(stream, 4))
    return pickle.loads(_read(stream, size))


def _call(server: str, method: str, args: tuple, kwargs: dict) -> tuple:
    """One server's (kind, payload): ("value", v), ("error", TalvaneAdminError)
    or ("raise", exception) for a mistake of the caller's."""
    try:
        return ("value", getattr(Client(server), method)(*args, **kwargs))
    except TalvaneAdminError as e:
        return ("error", e)
    except Exception as e:  # noqa: BLE001 - the caller's mistake, raised there
        try:
            pickle.dumps(e)
            return ("raise", e)
        except Exception:  # noqa: BLE001
            return ("raise", RuntimeError(f"{type(e).__name__}: {e}"))


def _ended(server: str, method: str) -> tuple:
    """The (kind, payload) of a server whose process ended without an
    answer (a crash inside the call): a failure of that server alone."""
    return ("error", error_for(E_SYSTEM, f"the process for {server} ended without an answer",
                               server, _EXPORT_OF.get(method)))


def _serve(requests: IO[bytes], replies: IO[bytes]) -> None:
    """A worker: (server, method, args, kwargs) in, (kind, payload) out."""
    while True:
        try:
            server, method, args, kwargs = _receive(requests)
        except EOFError:
            return
        _send(replies, _call(server, method, args, kwargs))


def _fork_serve(requests: IO[bytes], replies: IO[bytes]) -> None:
    """The helper: one job (servers, method, args, kwargs, parallel) in;
    a child forked for each server, up to `parallel` at once, and
    (index, kind, payload) out as each child answers."""
    servers, method, args, kwargs, parallel = _receive(requests)
    selector = selectors.DefaultSelector()
    next_index = 0

    def start(index: int) -> None:
        read_end, write_end = os.pipe()
        pid = os.fork()
        if pid == 0:  # the child: its own library, loaded now
            try:
                os.close(read_end)
                with os.fdopen(write_end, "wb") as out:
                    _send(out, _call(servers[index], method, args, kwargs))
            finally:
                os._exit(0)
        os.close(write_end)
        selector.register(os.fdopen(read_end, "rb"), selectors.EVENT_READ, (pid, index))

    while next_index < len(servers) and next_index < parallel:
        start(next_index)
        next_index += 1
    while selector.get_map():
        for key, _ in selector.select():
            pid, index = key.data
            try:
                kind, payload = _receive(key.fileobj)  # type: ignore[arg-type]
            except EOFError:
                kind, payload = _ended(servers[index], method)
            selector.unregister(key.fileobj)
            key.fileobj.close()  # type: ignore[union-attr]
            os.waitpid(pid, 0)
            _send(replies, (index, kind, payload))
            if next_index < len(servers):
                start(next_index)
                next_index += 1


def _python(entry: str) -> subprocess.Popen:
    """A Python process running ``talvane_admin.fleet.ENTRY`` over its pipes."""
    env = dict(os.environ)
    package_root = str(Path(__file__).resolve().parent.parent)
    env["PYTHONPATH"] = os.pathsep.join(
        [package_root] + ([env["PYTHONPATH"]] if env.get("PYTHONPATH") else []))
    return subprocess.Popen(
        [sys.executable, "-c", "import sys, talvane_admin.fleet as f; "
         f"f.{entry}(sys.stdin.buffer, sys.stdout.buffer)"],
        stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env,
        start_new_session=hasattr(os, "fork"),
        bufsize=0)  # unbuffered: a message read ahead would hide from select


def _close(process: subprocess.Popen, kill: bool) -> None:
    if kill and process.poll() is None:
        if hasattr(os, "killpg"):
            try:
                os.killpg(process.pid, signal.SIGKILL)  # the helper and its children
            except OSError:
                pass
        process.kill()
    for stream in (process.stdin, process.stdout):
        if stream is not None:
            try:
                stream.close()
            except OSError:
                pass
    process.wait()


class _Worker:
    def __init__(self) -> None:
        self.process = _python("_serve")
        self.index: Optional[int] = None

    def give(self, index: int, task: tuple) -> None:
        self.index = index
        assert self.process.stdin is not None
        _send(self.process.stdin, task)

    def take(self) -> tuple:
        assert self.process.stdout is not None
        return _receive(self.process.stdout)

    def close(self, kill: bool = False) -> None:
        _close(self.process, kill)


def run(servers: Sequence[str], method: str, *args: Any, parallel: int = 64,
        timeout: Optional[float] = None, **kwargs: Any) -> List[Result]:
    """Calls ``Client(server).method(*args, **kwargs)`` for every server, up
    to ``parallel`` at once, each in a worker process with its own library.

    Returns one :class:`Result` a server, in the order given: a server that
    failed has its :class:`TalvaneAdminError` in ``error`` beside the
    others' values; a server whose process ended without an answer (a
    crash inside the call) has a TalvaneAdminError -128, and the others go
    on. ``timeout`` (seconds) bounds the whole run: servers not
    done by then get an :class:`~talvane_admin.UnreachableError` (-180) and
    their workers are stopped. Arguments are checked as the Client checks
    them; a mistake there (a ``TypeError``, an unknown method) is raised.
    """
    servers = list(servers)
    for i, server in enumerate(servers):
        if not isinstance(server, str):
            raise TypeError(f"servers[{i}] must be a str, not {type(server).__name__}")
        if not server or "\0" in server:
            raise ValueError(f"servers[{i}] is empty or holds a NUL byte")
    if not isinstance(method, str) or method.startswith("_") or not callable(
            getattr(Client, method, None)):
        raise ValueError(f"method: {method!r} is not a Client method")
    if isinstance(parallel, bool) or not isinstance(parallel, int) or parallel < 1:
        raise ValueError("parallel must be an int of at least 1")
    deadline = None if timeout is None else time.monotonic() + timeout
    results: List[Optional[Result]] = [None] * len(servers)
    if servers and hasattr(os, "fork"):
        _run_forking(servers, method, args, kwargs, parallel, deadline, results)
    elif servers:
        _run_workers(servers, method, args, kwargs, parallel, deadline, results)
    export = _EXPORT_OF.get(method)
    return [r if r is not None else
            Result(server, None, error_for(E_RETRY, message(E_RETRY), server, export))
            for server, r in zip(servers, results)]


def _wait(deadline: Optional[float]) -> Optional[float]:
    return None if deadline is None else max(0.0, deadline - time.monotonic())


def _store(results: List[Optional[Result]], servers: List[str], index: int, kind: str,
           payload: Any) -> None:
    if kind == "raise":
        raise payload
    value, error = (payload, None) if kind == "value" else (None, payload)
    results[index] = Result(servers[index], value, error)


def _run_forking(servers: List[str], method: str, args: tuple, kwargs: dict, parallel: int,
                 deadline: Optional[float], results: List[Optional[Result]]) -> None:
    helper = _python("_fork_serve")
    done = False
    try:
        assert helper.stdin is not None and helper.stdout is not None
        _send(helper.stdin, (servers, method, args, kwargs, parallel))
        with selectors.DefaultSelector() as selector:
            selector.register(helper.stdout, selectors.EVENT_READ)
            left = len(servers)
            while left:
                if not selector.select(_wait(deadline)):
                    return  # the deadline: the rest stay unanswered
                try:
                    index, kind, payload = _receive(helper.stdout)
                except EOFError:
                    raise RuntimeError("the fleet helper process ended early") from None
                _store(results, servers, index, kind, payload)
                left -= 1
        done = True
    finally:
        _close(helper, kill=not done)


def _run_workers(servers: List[str], method: str, args: tuple, kwargs: dict, parallel: int,
                 deadline: Optional[float], results: List[Optional[Result]]) -> None:
    workers = [_Worker() for _ in range(min(parallel, len(servers)))]
    selector = selectors.DefaultSelector()
    next_index = 0
    try:
        for worker in workers:
            if next_index < len(servers):
                worker.give(next_index, (servers[next_index], method, args, kwargs))
                next_index += 1
                selector.register(worker.process.stdout, selectors.EVENT_READ, worker)  # type: ignore[arg-type]
        busy = len(selector.get_map())
        while busy:
            events = selector.select(_wait(deadline))
            if not events:
                return  # the deadline: the rest stay unanswered
            for key, _ in events:
                worker = key.data
                index = worker.index
                try:
                    kind, payload = worker.take()
                except EOFError:
                    kind, payload = _ended(servers[index], method)
                    selector.unregister(key.fileobj)
                    worker.close(kill=True)
                    place = workers.index(worker)
                    worker = workers[place] = _Worker()  # in its place
                    selector.register(worker.process.stdout, selectors.EVENT_READ, worker)  # type: ignore[arg-type]
                _store(results, servers, index, kind, payload)
                if next_index < len(servers):
                    worker.give(next_index, (servers[next_index], method, args, kwargs))
                    next_index += 1
                else:
                    selector.unregister(worker.process.stdout)  # type: ignore[arg-type]
                    worker.index = None
                    busy -= 1
    finally:
        selector.close()
        for worker in workers:
            worker.close(kill=worker.index is not None)
