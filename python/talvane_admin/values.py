"""The value rules of the engine: what an integer parameter, a name or a
text may be before anything is sent, and when a packed list is text.

Every check raises naming the parameter: ``TypeError`` for a value of the
wrong type, ``OverflowError`` for an integer outside its C type,
``ValueError`` for a text that cannot be sent (a NUL byte, a character the
encoding lacks). A name too long for its field is the library's -156,
raised by the caller that knows the export.
"""

import ctypes
import operator
from typing import Any, Optional, Tuple

from ._library import engine

__all__ = ["INT32", "INT16", "UINT32", "NAME_RIGHT", "NAME_ROLE", "NAME_ROLE_EX", "NAME_TEXT",
           "int_range", "check_int", "name_most", "check_name", "encode", "list_is_text"]

# The engine's kinds of integers and names (talvane_engine.h).
INT32, INT16, UINT32 = 0, 1, 2
NAME_RIGHT, NAME_ROLE, NAME_ROLE_EX, NAME_TEXT = 0, 1, 2, 3

_MESSAGE_ROOM = 512


def int_range(kind: int = INT32) -> Tuple[int, int]:
    """The least and the most value of an integer kind."""
    least, most = ctypes.c_int64(), ctypes.c_int64()
    if not engine().talvane_engine_int_range(kind, ctypes.byref(least), ctypes.byref(most)):
        raise ValueError(f"unknown integer kind {kind}")
    return least.value, most.value


def check_int(value: Any, name: str, kind: int = INT32) -> int:
    """``value`` as an integer of its C type: TypeError for a value that is
    no integer, OverflowError for one outside the type, each naming
    ``name``."""
    if isinstance(value, bool):
        raise TypeError(f"{name} must be an int, not bool")
    try:
        number = operator.index(value)
    except TypeError:
        raise TypeError(f"{name} must be an int, not {type(value).__name__}") from None
    # The engine takes a 64-bit value: one beyond that is beyond every
    # kind, and is checked as the nearest 64-bit value, then named as given.
    wide = number
    if ctypes.c_int64(number).value != number:
        wide = -(1 << 63) if number < 0 else (1 << 63) - 1
    text = ctypes.create_string_buffer(_MESSAGE_ROOM)
    if engine().talvane_engine_check_int(name.encode("utf-8", "replace"), kind, wide, text,
                                         len(text)) != 0:
        said = text.value.decode("utf-8", "replace")
        if wide != number:
            said = said.replace(str(wide), str(number), 1)
        raise OverflowError(said)
    return number


def name_most(kind: int) -> int:
    """The most bytes a name of the kind may hold (its NUL not counted)."""
    most = int(engine().talvane_engine_name_most(kind))
    if most == 0:
        raise ValueError(f"unknown kind of name {kind}")
    return most


def check_name(raw: bytes, what: str, kind: int = NAME_TEXT) -> Optional[Tuple[int, str]]:
    """Whether ``raw`` may be sent as a name of the kind: None, or the
    engine's code (-156 too long, -120 a NUL byte) and its reason naming
    ``what``."""
    text = ctypes.create_string_buffer(_MESSAGE_ROOM)
    code = int(engine().talvane_engine_check_name(what.encode("utf-8", "backslashreplace"), kind,
                                                  raw, len(raw), text, len(text)))
    if code == 0:
        return None
    return code, text.value.decode("utf-8", "replace")


def encode(text: Any, what: str, encoding: str, errors: str) -> bytes:
    """A str as the bytes that go to the server: TypeError for a value that
    is no str, ValueError for one the encoding cannot give (a lone
    surrogate, a character the encoding lacks) or holding a NUL byte, each
    naming ``what``."""
    if not isinstance(text, str):
        raise TypeError(f"{what} must be a str, not {type(text).__name__}")
    try:
        raw = text.encode(encoding, errors)
    except UnicodeEncodeError as e:
        bad = e.object[e.start:e.end]
        raise ValueError(f"{what}: {bad!r} at {e.start} cannot be sent in {encoding} "
                         f"({e.reason})") from e
    refused = check_name(raw, what, NAME_TEXT)
    if refused is not None:
        raise ValueError(refused[1])
    return raw


def list_is_text(raw: bytes) -> bool:
    """Whether a packed list is text: valid UTF-8 without control bytes
    (TAB between fields; NUL, LF and CR between entries)."""
    return bool(engine().talvane_engine_list_is_text(raw, len(raw)))
