"""talvane-admin and its simulator as processes: the helpers of the
console's and the fleet's tests. The simulator runs through
talvane_admin.testing."""
import contextlib
import os
import pty
import select
import socket
import struct
import subprocess
import tempfile
import threading
import time

from talvane_admin.testing import simulator

ADMIN = os.environ["TALVANE_ADMIN"]
SIM = os.environ["TALVANE_SIM"]


# A directory that is not there: no configuration file.
_NO_CONFIG = os.path.join(tempfile.gettempdir(), f"talvane-admin-no-config-{os.getpid()}")


def quiet_env(**settings):
    """The test's environment without the machine user's configuration
    file or default server, plus `settings`."""
    env = dict(os.environ, XDG_CONFIG_HOME=_NO_CONFIG, **settings)
    env.pop("TALVANE_SERVER", None)
    env.pop("NO_COLOR", None)
    return env


class Sim:
    """A simulator on a port of its own; `prefix` goes before the
    arguments of each run, `env` is the environment that reaches it."""

    def __init__(self, *args, prefix=()):
        self.prefix = list(prefix)
        self._running = contextlib.ExitStack()
        self.port = self._running.enter_context(simulator("--quiet", *args, binary=SIM)).port
        self.env = quiet_env(ONCRPC_PMAP_PORT=str(self.port))

    def run(self, *args, stdin=None):
        return subprocess.run([ADMIN, *self.prefix, *args], env=self.env,
                              input=stdin, capture_output=True, timeout=60)

    def stop(self):
        self._running.close()


class FakePortmapper:
    """A portmapper on `host` (loopback) that answers every GETPORT with
    `answer`, counting the look-ups."""

    def __init__(self, answer=0, host="127.0.0.1"):
        self.answer = answer
        self.lookups = 0
        self.listener = socket.create_server((host, 0))
        self.port = self.listener.getsockname()[1]
        threading.Thread(target=self.serve, daemon=True).start()

    def serve(self):
        while True:
            try:
                conn, _ = self.listener.accept()
            except OSError:
                return
            with conn:
                try:
                    mark = conn.recv(4, socket.MSG_WAITALL)
                    length = struct.unpack(">I", mark)[0] & 0x7FFFFFFF
                    call = conn.recv(length, socket.MSG_WAITALL)
                    self.lookups += 1
                    # xid, REPLY, MSG_ACCEPTED, AUTH_NONE verifier, SUCCESS, the port
                    body = call[:4] + struct.pack(">IIIIII", 1, 0, 0, 0, 0, self.answer)
                    conn.sendall(struct.pack(">I", 0x80000000 | len(body)) + body)
                except (OSError, struct.error):
                    pass

    def close(self):
        self.listener.close()


def on_pty(env, args, send=None, after=b"", deadline=30):
    """Runs the console with `args` on a pseudo-terminal; returns (bytes
    shown, wait status). Once `after` has been shown, `send` is typed."""
    pid, fd = pty.fork()
    if pid == 0:
        os.execve(ADMIN, [ADMIN, *args], env)
    shown = b""
    sent = send is None
    end = time.monotonic() + deadline
    while time.monotonic() < end:
        ready, _, _ = select.select([fd], [], [], 0.05)
        if ready:
            try:
                chunk = os.read(fd, 4096)
            except OSError:
                break
            if not chunk:
                break
            shown += chunk
        if not sent and after in shown:
            os.write(fd, send)
            sent = True
    _, status = os.waitpid(pid, 0)
    os.close(fd)
    return shown, status
