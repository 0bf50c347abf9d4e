"""Why a server was not reached: the probes and the words of each cause.

The words are those of the C++ layer's ``talvane::admin::describe`` (and so
of the console's ``diagnosis`` in its JSON); a test holds the two together.
"""

import os
import socket
import struct
from dataclasses import dataclass

__all__ = ["Diagnosis", "CAUSES", "describe", "diagnose"]

#: The causes, in the order they are looked for.
CAUSES = ("unresolved", "no-portmapper", "not-registered", "refused", "no-answer")

ADMIN_PROGRAM = 300364
ADMIN_VERSION = 1
PORTMAPPER_PORT = 111
PROBE_SECONDS = 3.0


@dataclass(frozen=True)
class Diagnosis:
    """Why a server was not reached: ``cause`` (one of :data:`CAUSES`),
    ``found`` (what was found) and ``next`` (what to do about it)."""

    cause: str
    found: str
    next: str


def describe(cause: str, server: str, port: int, timed_out: bool = False,
             rig_port: bool = False) -> Diagnosis:
    """The words of ``cause`` for ``server`` and ``port`` (the portmapper's,
    or the admin program's for refused and no-answer); ``rig_port``: the
    portmapper's port came from ONCRPC_PMAP_PORT, and is said so."""
    at = f"{server} port {port}"
    if rig_port and cause in ("no-portmapper", "not-registered"):
        at += " (from ONCRPC_PMAP_PORT)"
    if cause == "unresolved":
        return Diagnosis(cause, f"the name {server} does not resolve to an address",
                         "check the spelling of the server name, or give the server's address")
    if cause == "no-portmapper":
        return Diagnosis(cause, f"nothing answers at the portmapper, {at}",
                         "check that the machine is up and its portmapper (rpcbind) runs, and "
                         "that no firewall blocks the port")
    if cause == "not-registered":
        return Diagnosis(cause,
                         f"the portmapper at {at} has no admin program (300364 version 1) "
                         "registered",
                         f"start the task server on {server}, or check that the server name "
                         "names the right machine")
    if cause == "refused":
        return Diagnosis(cause,
                         f"the admin program is registered at {at}, but that port refuses "
                         "connections",
                         "the task server may have stopped without unregistering: restart it")
    if cause == "no-answer":
        when = "in time" if timed_out else "the call"
        step = ("it may be busy: try again later, or give a longer time limit" if timed_out
                else "it may be busy, hung or closing connections: try again later, or check "
                     "the server")
        return Diagnosis(cause, f"the task server at {at} takes connections but did not answer "
                         f"{when}", step)
    return Diagnosis("", "", "")


def _portmapper_port() -> int:
    # As the library's runtime reads it.
    text = os.environ.get("ONCRPC_PMAP_PORT", "")
    if text.isdigit() and 0 < int(text) <= 0xFFFF:
        return int(text)
    return PORTMAPPER_PORT


def _addresses(server: str, port: int) -> list:
    return [info[4] for info in socket.getaddrinfo(server, port, type=socket.SOCK_STREAM)
            if info[0] in (socket.AF_INET, socket.AF_INET6)]


def _connect(server: str, port: int) -> "socket.socket | None":
    for address in _addresses(server, port):
        family = socket.AF_INET6 if len(address) == 4 else socket.AF_INET
        s = socket.socket(family, socket.SOCK_STREAM)
        s.settimeout(PROBE_SECONDS)
        try:
            s.connect(address)
            return s
        except OSError:
            s.close()
    return None


def _recv_exactly(s: socket.socket, n: int) -> bytes:
    data = b""
    while len(data) < n:
        chunk = s.recv(n - len(data))
        if not chunk:
            raise OSError("closed")
        data += chunk
    return data


def _getport(server: str, portmapper: int) -> "int | None":
    """PMAPPROC_GETPORT of the admin program over TCP: its port, 0 when it is
    not registered, None when the look-up got no answer."""
    s = _connect(server, portmapper)
    if s is None:
        return None
    with s:
        xid = int.from_bytes(os.urandom(4), "big")
        call = struct.pack(">10I4I", xid, 0, 2, 100000, 2, 3, 0, 0, 0, 0,
                           ADMIN_PROGRAM, ADMIN_VERSION, socket.IPPROTO_TCP, 0)
        try:
            s.sendall(struct.pack(">I", 0x80000000 | len(call)) + call)
            record = b""
            last = False
            while not last:
                (mark,) = struct.unpack(">I", _recv_exactly(s, 4))
                last = bool(mark & 0x80000000)
                size = mark & 0x7FFFFFFF
                if size > 400 - len(record):
                    return None
                record += _recv_exactly(s, size)
        except OSError:
            return None
    if len(record) < 24:
        return None
    got_xid, kind, reply_stat, _flavor, verf_len = struct.unpack(">5I", record[:20])
    body = 20 + ((verf_len + 3) & ~3)
    if (got_xid, kind, reply_stat) != (xid, 1, 0) or len(record) < body + 8:
        return None
    accept_stat, port = struct.unpack(">2I", record[body:body + 8])
    if accept_stat != 0 or port > 0xFFFF:
        return None
    return port


def _probe(server: str) -> "tuple[str, int]":
    portmapper = _portmapper_port()
    try:
        _addresses(server, portmapper)
    except (OSError, UnicodeError):
        return "unresolved", 0
    s = _connect(server, portmapper)
    if s is None:
        return "no-portmapper", portmapper
    s.close()
    port = _getport(server, portmapper)
    if port is None:
        # It takes connections but gave no answer to the look-up, which says
        # nothing of what is registered.
        return "no-portmapper", portmapper
    if port == 0:
        return "not-registered", portmapper
    s = _connect(server, port)
    if s is None:
        return "refused", port
    s.close()
    return "no-answer", port


def diagnose(server: str, timed_out: bool = False) -> Diagnosis:
    """Looks into why ``server`` was not reached, with requests of its own
    (name resolution, the portmapper, the admin program's registration, its
    port; never the failed call again), each bounded by a few seconds."""
    cause, port = _probe(server)
    return describe(cause, server, port, timed_out, bool(os.environ.get("ONCRPC_PMAP_PORT")))
