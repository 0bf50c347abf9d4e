"""A diagnosis made against the same server is the same from the Python
package, the C++ layer and the console: the cause, what was found and the
next step, whichever layer the caller chose."""

import json
import os
import socket
import subprocess
import threading
from typing import Iterator

import pytest

import talvane_admin as ta

FACTS = os.environ.get("TALVANE_LAYER_FACTS")
CONSOLE = os.environ.get("TALVANE_CONSOLE")

pytestmark = pytest.mark.skipif(not FACTS or not CONSOLE,
                                reason="needs TALVANE_LAYER_FACTS and TALVANE_CONSOLE")


def facts(*args: str) -> dict:
    out = subprocess.run([FACTS, *args], check=True, capture_output=True, text=True, timeout=60)
    return json.loads(out.stdout)


def free_port() -> int:
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


@pytest.fixture
def closing_listener() -> Iterator[int]:
    """A port that takes connections and closes each at once."""
    server = socket.socket()
    server.bind(("127.0.0.1", 0))
    server.listen(16)
    server.settimeout(0.1)
    stop = threading.Event()

    def serve() -> None:
        while not stop.is_set():
            try:
                conn, _ = server.accept()
            except socket.timeout:
                continue
            conn.close()

    thread = threading.Thread(target=serve, daemon=True)
    thread.start()
    yield server.getsockname()[1]
    stop.set()
    thread.join(5)
    server.close()


def console_diagnosis() -> dict:
    run = subprocess.run([CONSOLE, "--server", "127.0.0.1", "--json", "--quiet", "state", "get"],
                         capture_output=True, text=True, timeout=60)
    assert run.returncode != 0
    out = json.loads(run.stdout)
    assert out["code"] in (-180, -110)
    return {k: out["diagnosis"][k] for k in ("cause", "found", "next")}


def check_all_three(cause: str) -> None:
    client = ta.Client("127.0.0.1")
    with pytest.raises(ta.UnreachableError) as e:
        client.state()
    assert (e.value.server, e.value.export_name) == ("127.0.0.1", "GetRemoteTalvaneState")
    assert str(e.value) == f"127.0.0.1: GetRemoteTalvaneState: {e.value.code}: {e.value.message}"
    python = client.diagnose()
    assert python.cause == cause and e.value.diagnosis == python
    assert ta.Diagnosis(**facts("diagnose", "127.0.0.1")) == python
    assert ta.Diagnosis(**console_diagnosis()) == python


def test_nothing_at_the_portmapper(monkeypatch):
    monkeypatch.setenv("ONCRPC_PMAP_PORT", str(free_port()))
    check_all_three("no-portmapper")


@pytest.mark.parametrize("args, cause", [
    (("--unregistered",), "not-registered"),
    (("--mapped-port", "FREE"), "refused"),
    (("--mapped-port", "CLOSING"), "no-answer"),
])
def test_a_server_not_reached(args, cause, closing_listener):
    ports = {"FREE": str(free_port()), "CLOSING": str(closing_listener)}
    with ta.testing.simulator(*[ports.get(a, a) for a in args], "--quiet"):
        check_all_three(cause)
