"""Why a server was not reached: the engine's probes and words
(talvane_engine_diagnose, talvane_engine_describe), the same as every
layer's and the console's ``diagnosis``."""

import ctypes
from dataclasses import dataclass, field
from typing import Optional

from ._library import Context, engine

__all__ = ["Diagnosis", "describe", "diagnose"]

_ROOM = 1024


@dataclass(frozen=True)
class Diagnosis:
    """Why a server was not reached: ``cause`` (unresolved, no-portmapper,
    not-registered, refused or no-answer), ``found`` (what was found),
    ``next`` (what to do about it) and ``port``, the port the words name
    (not compared)."""

    cause: str
    found: str
    next: str
    port: int = field(default=0, compare=False)

    def __str__(self) -> str:
        return f"{self.found}; {self.next}" if self.cause else ""


def _text(buffer: "ctypes.Array[ctypes.c_char]") -> str:
    return buffer.value.decode("utf-8", "replace")


def _server(server: str) -> bytes:
    if not isinstance(server, str):
        raise TypeError(f"server must be a str, not {type(server).__name__}")
    return server.encode("utf-8", "surrogateescape")


def describe(cause: str, server: str, port: int, timed_out: bool = False,
             rig_port: bool = False) -> Diagnosis:
    """The words of ``cause`` for ``server`` and ``port`` (the portmapper's,
    or the admin program's for refused and no-answer); ``rig_port``: the
    portmapper's port came from ONCRPC_PMAP_PORT, and is said so.
    ValueError for an unknown cause."""
    from .values import check_int
    port = check_int(port, "port")
    found, next_ = ctypes.create_string_buffer(_ROOM), ctypes.create_string_buffer(_ROOM)
    if engine().talvane_engine_describe(str(cause).encode("utf-8", "replace"), _server(server),
                                        port, int(bool(timed_out)), int(bool(rig_port)), found,
                                        _ROOM, next_, _ROOM) != 0:
        raise ValueError(f"cause: {cause!r} is not a cause the engine knows")
    return Diagnosis(cause, _text(found), _text(next_), port)


def diagnose(server: str, timed_out: bool = False, pmap_port: Optional[int] = None,
             context: Optional[Context] = None) -> Diagnosis:
    """Looks into why ``server`` was not reached, with requests of its own
    (name resolution, the portmapper, the admin program's registration, its
    port; never the failed call again), each bounded by a few seconds, at
    ``pmap_port`` (None: the runtime's, 111 or ONCRPC_PMAP_PORT) or at the
    port of ``context``. ``timed_out``: the caller's own time limit ended
    the call."""
    raw = _server(server)
    if context is None:
        context = Context()
    if pmap_port is not None:
        engine().talvane_engine_context_set_pmap_port(context.handle, pmap_port)
    cause = ctypes.create_string_buffer(64)
    found, next_ = ctypes.create_string_buffer(_ROOM), ctypes.create_string_buffer(_ROOM)
    port = ctypes.c_int32()
    engine().talvane_engine_diagnose(context.handle, raw, int(bool(timed_out)), cause,
                                     len(cause), found, _ROOM, next_, _ROOM, ctypes.byref(port))
    return Diagnosis(_text(cause), _text(found), _text(next_), port.value)
