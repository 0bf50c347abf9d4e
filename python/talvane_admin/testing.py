"""A simulated task server for tests of scripts that use talvane_admin.

    from talvane_admin.testing import simulator

    with simulator() as sim:
        client = sim.client()
        assert client.version() == 2

Under pytest the fixture ``talvane_simulator`` does the same for one test
(registered automatically when the package is installed; otherwise add
``from talvane_admin.testing import talvane_simulator`` to a conftest.py).

The simulator binary is the ``binary`` argument (which must exist), else
the TALVANE_TASKSRV_SIM environment variable, else ``talvane-tasksrv-sim``
on PATH. With ``--hosts FIRST-LAST`` the simulator serves those loopback
addresses (``Simulator.hosts``); ``client()`` names the first of them.

While exclusive use is held, the simulator answers -126 to the database
service calls (accounts, database start and stop, the cluster flag, the
statuses, ``state`` and ``set_state``), also to the process holding it;
every other call is served. ``Simulator.client()`` gives its Client the
simulator's port (``pmap_port``); while it runs, ONCRPC_PMAP_PORT also
names its port in this process's environment, so other clients' port
look-ups (made on every call) go to it; the former value comes back when
it stops. The environment is the process's own: run one simulator at a
time in a process unless every client is given its port.
``set_fault``, ``reset`` and ``overlap_report`` steer it through its
control program.
"""

import contextlib
import ipaddress
import os
import queue
import shutil
import socket
import struct
import subprocess
import tempfile
import threading
from dataclasses import dataclass, field
from typing import IO, Any, Iterator, List, Optional, Tuple

from .client import Client

__all__ = ["Simulator", "simulator", "find_simulator", "ENV_SIMULATOR", "ControlError",
           "FAULT_NONE", "FAULT_DROP", "FAULT_DELAY", "FAULT_GARBAGE", "FAULT_OVERSIZE"]

ENV_SIMULATOR = "TALVANE_TASKSRV_SIM"
SIMULATOR_NAME = "talvane-tasksrv-sim"
LOOPBACK = "127.0.0.1"

# The simulator's control program (on its own port, with --control), and
# the procedures this module calls.
CONTROL_PROGRAM, CONTROL_VERSION = 300365, 1
_SET_FAULT, _RESET, _OVERLAP_REPORT = 2, 3, 4
#: Fault kinds of set_fault.
FAULT_NONE, FAULT_DROP, FAULT_DELAY, FAULT_GARBAGE, FAULT_OVERSIZE = range(5)


class ControlError(RuntimeError):
    """The simulator did not take a control request."""


def _control_call(host: str, port: int, procedure: int, body: bytes = b"",
                  seconds: float = 10.0) -> bytes:
    """One call of the control program over TCP: the results' bytes."""
    xid = int.from_bytes(os.urandom(4), "big")
    call = struct.pack(">10I", xid, 0, 2, CONTROL_PROGRAM, CONTROL_VERSION, procedure,
                       0, 0, 0, 0) + body
    with socket.create_connection((host, port), timeout=seconds) as s:
        s.sendall(struct.pack(">I", 0x80000000 | len(call)) + call)
        record = b""
        last = False
        while not last:
            mark = _receive(s, 4)
            (word,) = struct.unpack(">I", mark)
            last = bool(word & 0x80000000)
            record += _receive(s, word & 0x7FFFFFFF)
    if len(record) < 24:
        raise ControlError(f"a short control reply ({len(record)} bytes)")
    got, kind, status, _flavor, verf = struct.unpack(">5I", record[:20])
    at = 20 + ((verf + 3) & ~3)
    if (got, kind, status) != (xid, 1, 0) or struct.unpack(">I", record[at:at + 4]) != (0,):
        raise ControlError(f"the simulator refused control procedure {procedure}")
    return record[at + 4:]


def _receive(s: socket.socket, size: int) -> bytes:
    data = b""
    while len(data) < size:
        chunk = s.recv(size - len(data))
        if not chunk:
            raise ControlError("the simulator closed the control connection")
        data += chunk
    return data


@dataclass
class Simulator:
    """A running simulator: its ``port`` on ``host`` (127.0.0.1, or the first
    address of ``--hosts``); ``hosts`` lists every address it serves."""

    port: int
    process: "subprocess.Popen[bytes]"
    host: str = LOOPBACK
    log: Optional[IO[bytes]] = field(default=None, repr=False)
    hosts: List[str] = field(default_factory=lambda: [LOOPBACK])

    def client(self, **kwargs: Any) -> Client:
        """A Client of this simulator's first host, its portmapper port the
        simulator's (keyword arguments go to Client)."""
        kwargs.setdefault("pmap_port", self.port)
        return Client(self.host, **kwargs)

    def set_fault(self, procedure: int, kind: int, milliseconds: int = 0) -> None:
        """Sets a fault of the first host's admin procedure (``FAULT_DELAY``
        with ``milliseconds``, ``FAULT_DROP``, ..., ``FAULT_NONE`` to clear)."""
        _control_call(self.host, self.port, _SET_FAULT,
                      struct.pack(">Iii", procedure, kind, milliseconds))

    def reset(self) -> None:
        """The first host's state, version and faults back to how it started."""
        _control_call(self.host, self.port, _RESET)

    def overlap_report(self) -> Tuple[int, int]:
        """Since the last report: the most admin requests of one peer
        address the simulator had in service at once, and how many it
        served (taking it starts both afresh)."""
        peak, served = struct.unpack(">ii", _control_call(self.host, self.port,
                                                          _OVERLAP_REPORT)[:8])
        return peak, served

    def request_log(self) -> str:
        """What the simulator wrote to its standard error so far."""
        if self.log is None:
            return ""
        self.log.flush()
        with open(self.log.name, "rb") as f:
            return f.read().decode("utf-8", "replace")


def find_simulator(binary: Optional[str] = None) -> str:
    """The simulator to run: ``binary`` (FileNotFoundError when it is not an
    executable file), else TALVANE_TASKSRV_SIM, else PATH."""
    if binary is not None:
        if os.path.isfile(binary) and os.access(binary, os.X_OK):
            return binary
        raise FileNotFoundError(f"the simulator given is not an executable file: {binary}")
    tried: List[str] = []
    candidate = os.environ.get(ENV_SIMULATOR)
    if candidate:
        if os.path.isfile(candidate) and os.access(candidate, os.X_OK):
            return candidate
        tried.append(f"{ENV_SIMULATOR}: {candidate} (not an executable file)")
    else:
        tried.append(f"{ENV_SIMULATOR} (not set)")
    found = shutil.which(SIMULATOR_NAME)
    if found:
        return found
    tried.append(f"{SIMULATOR_NAME} on PATH (not found)")
    raise FileNotFoundError("cannot find the task server simulator; tried: " + "; ".join(tried))


def _hosts(args: Tuple[str, ...]) -> List[str]:
    """The addresses of a ``--hosts FIRST-LAST`` among ``args``, else 127.0.0.1."""
    for i, arg in enumerate(args):
        text = args[i + 1] if arg == "--hosts" and i + 1 < len(args) else (
            arg[len("--hosts="):] if arg.startswith("--hosts=") else None)
        if text is not None:
            first, _, last = text.partition("-")
            try:
                low = int(ipaddress.IPv4Address(first))
                high = int(ipaddress.IPv4Address(last or first))
            except ValueError:
                return [LOOPBACK]  # the simulator refuses it
            return [str(ipaddress.IPv4Address(n)) for n in range(low, high + 1)]
    return [LOOPBACK]


def _read_lines(stream: IO[bytes], lines: "queue.Queue[Optional[bytes]]") -> None:
    # Reads every line, so that the simulator never blocks on a full pipe.
    for line in iter(stream.readline, b""):
        lines.put(line)
    lines.put(None)


@contextlib.contextmanager
def simulator(*args: str, binary: Optional[str] = None,
              start_timeout: float = 10.0) -> Iterator[Simulator]:
    """Runs ``talvane-tasksrv-sim --port 0 --control ARGS...`` on a free
    loopback port for the ``with`` block, with ONCRPC_PMAP_PORT set to its
    port, and stops it afterwards (SIGTERM, then a kill if it does not end).
    ``--control`` lets a test steer it through the control program."""
    path = find_simulator(binary)
    hosts = _hosts(args)
    log = tempfile.NamedTemporaryFile(prefix="talvane-sim-", suffix=".log")
    process = subprocess.Popen([path, "--port", "0", "--control", *args], stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE, stderr=log)
    lines: "queue.Queue[Optional[bytes]]" = queue.Queue()
    assert process.stdout is not None
    reader = threading.Thread(target=_read_lines, args=(process.stdout, lines), daemon=True)
    reader.start()
    previous = os.environ.get("ONCRPC_PMAP_PORT")
    try:
        try:
            first = lines.get(timeout=start_timeout)
        except queue.Empty:
            first = None
        port_text = (first or b"").strip()
        if not port_text.isdigit():
            process.kill()
            process.wait()
            log.flush()
            with open(log.name, "rb") as f:
                err = f.read().decode("utf-8", "replace").strip()
            raise RuntimeError(f"{path} printed no port (exit status {process.returncode}): {err}")
        sim = Simulator(port=int(port_text), process=process, host=hosts[0], log=log,
                        hosts=hosts)
        os.environ["ONCRPC_PMAP_PORT"] = str(sim.port)
        yield sim
    finally:
        if previous is None:
            os.environ.pop("ONCRPC_PMAP_PORT", None)
        else:
            os.environ["ONCRPC_PMAP_PORT"] = previous
        if process.poll() is None:
            process.terminate()
            try:
                process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        reader.join(10)  # the pipe ends with the process
        process.stdout.close()
        log.close()


try:
    import pytest
except ImportError:  # pragma: no cover - the context manager works without pytest
    pytest = None  # type: ignore[assignment]

if pytest is not None:

    @pytest.fixture
    def talvane_simulator() -> Iterator[Simulator]:
        """A simulator for one test (see :func:`simulator`)."""
        with simulator() as sim:
            yield sim
