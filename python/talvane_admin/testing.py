"""A simulated task server for tests of scripts that use talvane_admin.

    from talvane_admin.testing import simulator

    with simulator() as sim:
        client = sim.client()
        assert client.version() == 2

Under pytest the fixture ``talvane_simulator`` does the same for one test
(registered automatically when the package is installed; otherwise add
``from talvane_admin.testing import talvane_simulator`` to a conftest.py).

The simulator binary is the ``binary`` argument, else the
TALVANE_TASKSRV_SIM environment variable, else ``talvane-tasksrv-sim`` on
PATH. While it runs, ONCRPC_PMAP_PORT names its port in this process's
environment, so the library's port look-ups (made on every call) go to it;
the former value comes back when it stops. The environment is the
process's own: run one simulator at a time in a process.
"""

import contextlib
import os
import queue
import shutil
import subprocess
import tempfile
import threading
from dataclasses import dataclass, field
from typing import IO, Any, Iterator, List, Optional

from .client import Client

__all__ = ["Simulator", "simulator", "find_simulator", "ENV_SIMULATOR"]

ENV_SIMULATOR = "TALVANE_TASKSRV_SIM"
SIMULATOR_NAME = "talvane-tasksrv-sim"
LOOPBACK = "127.0.0.1"


@dataclass
class Simulator:
    """A running simulator: its ``port`` on ``host`` (127.0.0.1)."""

    port: int
    process: "subprocess.Popen[bytes]"
    host: str = LOOPBACK
    log: Optional[IO[bytes]] = field(default=None, repr=False)

    def client(self, **kwargs: Any) -> Client:
        """A Client of this simulator (keyword arguments go to Client)."""
        return Client(self.host, **kwargs)

    def request_log(self) -> str:
        """What the simulator wrote to its standard error so far."""
        if self.log is None:
            return ""
        self.log.flush()
        with open(self.log.name, "rb") as f:
            return f.read().decode("utf-8", "replace")


def find_simulator(binary: Optional[str] = None) -> str:
    """The simulator to run: ``binary``, TALVANE_TASKSRV_SIM, or PATH."""
    tried: List[str] = []
    for what, candidate in (("argument", binary), (ENV_SIMULATOR, os.environ.get(ENV_SIMULATOR))):
        if candidate:
            if os.path.isfile(candidate) and os.access(candidate, os.X_OK):
                return candidate
            tried.append(f"{what}: {candidate} (not an executable file)")
        else:
            tried.append(f"{what} (not given)")
    found = shutil.which(SIMULATOR_NAME)
    if found:
        return found
    tried.append(f"{SIMULATOR_NAME} on PATH (not found)")
    raise FileNotFoundError("cannot find the task server simulator; tried: " + "; ".join(tried))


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
    log = tempfile.NamedTemporaryFile(prefix="talvane-sim-", suffix=".log")
    process = subprocess.Popen([path, "--port", "0", "--control", *args], stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE, stderr=log)
    lines: "queue.Queue[Optional[bytes]]" = queue.Queue()
    assert process.stdout is not None
    threading.Thread(target=_read_lines, args=(process.stdout, lines), daemon=True).start()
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
        sim = Simulator(port=int(port_text), process=process, log=log)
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
