"""talvane-admin and its simulator as processes: the helpers of the
console's and the fleet's tests."""
import os
import pty
import select
import subprocess
import time

ADMIN = os.environ["TALVANE_ADMIN"]
SIM = os.environ["TALVANE_SIM"]


class Sim:
    """A simulator on a port of its own; `prefix` goes before the
    arguments of each run."""

    def __init__(self, *args, prefix=()):
        self.prefix = list(prefix)
        self.proc = subprocess.Popen([SIM, "--port", "0", "--quiet", *args],
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.port = int(self.proc.stdout.readline())
        self.env = dict(os.environ, ONCRPC_PMAP_PORT=str(self.port))

    def run(self, *args, stdin=None):
        return subprocess.run([ADMIN, *self.prefix, *args], env=self.env,
                              input=stdin, capture_output=True, timeout=60)

    def stop(self):
        self.proc.terminate()
        self.proc.wait()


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
