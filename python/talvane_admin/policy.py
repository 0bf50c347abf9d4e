"""The read policy: the engine's (talvane_engine_read_*), as every layer has it.

A text or list that does not fit is asked again with more room after -147
or -134, or when the size or count the server reported is above the room:
the size the server reported or twice the room, whichever is more, never
above the read's limit. A read that still does not fit at its limit raises
:class:`~talvane_admin.BufferTooSmallError` with code -147
(:data:`LIMIT_CODE`), whatever code the server's last reply gave, and
``room_needed`` the room the server reported.

The numbers are the engine's, read on first use: ``FIRST_TEXT_ROOM`` and
``TEXT_LIMIT`` (bytes of one text), ``FIRST_LIST_ROOM`` and ``LIST_LIMIT``
(bytes of a task or subsystem list), ``FIRST_ENTRY_ROOM`` and
``ENTRY_LIMIT`` (entries of a list), ``REPLY_TEXT_ROOM`` (the reply text
of a write, asked once), each kind's ``*_MOST`` (the most a caller may
give as ``limit`` or ``room``) and ``LIMIT_CODE``.
"""

import ctypes
from dataclasses import dataclass
from typing import Callable, List, Optional, Tuple

from ._library import ATTEMPT, engine

__all__ = ["TEXT", "LIST", "ENTRIES", "REPLY_TEXT", "Read", "first", "limit", "most",
           "limit_code", "asks_again", "grown", "advice", "read",
           "FIRST_TEXT_ROOM", "TEXT_LIMIT", "TEXT_MOST", "FIRST_LIST_ROOM", "LIST_LIMIT",
           "LIST_MOST", "FIRST_ENTRY_ROOM", "ENTRY_LIMIT", "ENTRY_MOST", "REPLY_TEXT_ROOM",
           "REPLY_TEXT_MOST", "LIMIT_CODE"]

# The engine's kinds of read (talvane_engine.h).
TEXT, LIST, ENTRIES, REPLY_TEXT = 0, 1, 2, 3

#: One attempt: room -> (code, reported, over).
Attempt = Callable[[int], Tuple[int, int, bool]]


def first(kind: int) -> int:
    """The room of a read's first attempt."""
    return int(engine().talvane_engine_read_first(kind))


def limit(kind: int) -> int:
    """The room a read grows to by itself."""
    return int(engine().talvane_engine_read_limit(kind))


def most(kind: int) -> int:
    """The most room a caller may give a read."""
    return int(engine().talvane_engine_read_most(kind))


def limit_code() -> int:
    """The code of a read stopped by its limit."""
    return int(engine().talvane_engine_read_limit_code())


def asks_again(code: int) -> bool:
    """Whether a read that failed with ``code`` is asked again with more room."""
    return bool(engine().talvane_engine_read_asks_again(code))


def grown(room: int, reported: int, limit: int) -> int:
    """The room after ``room`` did not fit, the server having reported
    ``reported``: at least twice the room, never above ``limit``; 0 when
    ``room`` was the limit already."""
    return int(engine().talvane_engine_read_grown(room, reported, limit))


def advice(kind: int, needed: int) -> int:
    """The smallest room a caller may give that holds ``needed``, or 0 when
    none may."""
    return int(engine().talvane_engine_read_advice(kind, needed))


_CONSTANTS = {
    "FIRST_TEXT_ROOM": (first, TEXT), "TEXT_LIMIT": (limit, TEXT), "TEXT_MOST": (most, TEXT),
    "FIRST_LIST_ROOM": (first, LIST), "LIST_LIMIT": (limit, LIST), "LIST_MOST": (most, LIST),
    "FIRST_ENTRY_ROOM": (first, ENTRIES), "ENTRY_LIMIT": (limit, ENTRIES),
    "ENTRY_MOST": (most, ENTRIES), "REPLY_TEXT_ROOM": (first, REPLY_TEXT),
    "REPLY_TEXT_MOST": (most, REPLY_TEXT),
}


def __getattr__(name: str) -> int:
    if name == "LIMIT_CODE":
        return limit_code()
    if name in _CONSTANTS:
        fn, kind = _CONSTANTS[name]
        return fn(kind)
    raise AttributeError(f"module {__name__!r} has no attribute {name!r}")


@dataclass(frozen=True)
class Read:
    """How a read under the policy ended: ``code`` (0, a code the policy
    does not ask again for, or :data:`LIMIT_CODE` at the limit), ``fitted``
    the room of the last attempt, ``needed`` what the server reported at
    the limit (0: not said), ``partial`` whether that last attempt read a
    part (what it read stands, cut)."""

    code: int
    fitted: int
    needed: int
    partial: bool


def read(kind: int, attempt: Attempt, first: int = 0, limit: int = 0) -> Read:
    """A read under the policy (talvane_engine_read): ``attempt(room)`` makes
    one call with ``room`` and gives its code, the size or count the server
    reported (0: none) and whether what the server holds is beyond the
    room. ``first`` and ``limit``: 0 for the kind's. An exception from
    ``attempt`` ends the read and is raised."""
    raised: List[BaseException] = []

    def one(_user: Optional[int], room: int, reported: "ctypes._Pointer[ctypes.c_int32]",
            over: "ctypes._Pointer[ctypes.c_int32]") -> int:
        try:
            code, size, beyond = attempt(room)
        except BaseException as e:  # noqa: B036 - raised again below, once the engine is out
            raised.append(e)
            return -1 << 30  # a code no read asks again for
        reported[0] = size
        over[0] = 1 if beyond else 0
        return code

    callback = ATTEMPT(one)
    fitted, needed, partial = ctypes.c_int32(), ctypes.c_int32(), ctypes.c_int32()
    code = engine().talvane_engine_read(kind, first, limit, callback, None, ctypes.byref(fitted),
                                        ctypes.byref(needed), ctypes.byref(partial))
    if raised:
        raise raised[0]
    return Read(int(code), fitted.value, needed.value, bool(partial.value))
