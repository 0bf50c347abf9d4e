"""Finding and loading the admin_client library and the engine beneath it,
and their C prototypes.

The remote calls go through the engine (``talvane_engine_<Export>``, the
export's prototype with a context first), each on a context of its own;
the library gives the messages of the codes and the status word's parts."""

import atexit
import ctypes
import weakref
import ctypes.util
import os
import sys
import threading
from pathlib import Path
from typing import Any, Callable, List, Optional, Tuple

# The entry records, the exports' prototypes and which of them are remote,
# written from the program table.
from ._exports import PROTOTYPES, REMOTE_EXPORTS, RightEntry, RoleEntry, RoleEntryEx

__all__ = ["LibraryNotFoundError", "RightEntry", "RoleEntry", "RoleEntryEx", "library", "engine",
           "Context", "ENV_LIBRARY", "ENV_ENGINE", "REMOTE_EXPORTS"]

ENV_LIBRARY = "TALVANE_ADMIN_LIBRARY"
ENV_ENGINE = "TALVANE_ENGINE_LIBRARY"

c_int32_p = ctypes.POINTER(ctypes.c_int32)


class LibraryNotFoundError(OSError):
    """No admin_client library could be loaded; the message names every place tried."""


_S = ctypes.c_char_p
_I = ctypes.c_int32
_H = ctypes.c_int16
_U = ctypes.c_uint32
_P = c_int32_p
_B = ctypes.c_char_p  # a caller buffer or a text to send

_V = ctypes.c_void_p  # a context or a fleet
_Z = ctypes.c_size_t
_N = ctypes.c_uint32  # a buffer's size
_I64P = ctypes.POINTER(ctypes.c_int64)
_ZP = ctypes.POINTER(ctypes.c_size_t)

#: One attempt of a read: (user, room, *reported, *over) -> code.
ATTEMPT = ctypes.CFUNCTYPE(ctypes.c_int32, ctypes.c_void_p, ctypes.c_int32, _P, _P)
#: The operation of a fan-out for one server: (user, context, server, index) -> code.
FLEET_OPERATION = ctypes.CFUNCTYPE(ctypes.c_int32, ctypes.c_void_p, ctypes.c_void_p,
                                   ctypes.c_char_p, ctypes.c_size_t)

# The engine's own calls: (name without talvane_engine_, result type, argument types).
ENGINE_PROTOTYPES: List[Tuple[str, Any, List[Any]]] = [
    ("context_new", _V, []),
    ("context_free", None, [_V]),
    ("context_set_pmap_port", None, [_V, ctypes.c_uint16]),
    ("context_set_time_limit_ms", None, [_V, _I]),
    ("context_cancel", None, [_V, _I]),
    ("last_outcome", _I, [_V, _I]),
    ("last_sent", _I, [_V]),
    ("last_write_sent", _I, [_V]),
    ("last_timed_out", _I, [_V]),
    ("outcome_word", ctypes.c_char_p, [_I]),
    ("unreached", _I, [_I]),
    ("server_version", _I, [_V, _S, _I, _P]),
    ("read_first", _I, [_I]),
    ("read_limit", _I, [_I]),
    ("read_most", _I, [_I]),
    ("read_limit_code", _I, []),
    ("read_asks_again", _I, [_I]),
    ("read_grown", _I, [_I, _I, _I]),
    ("read", _I, [_I, _I, _I, ATTEMPT, _V, _P, _P, _P]),
    ("read_advice", _I, [_I, _I]),
    ("int_range", _I, [_I, _I64P, _I64P]),
    ("check_int", _I, [_S, _I, ctypes.c_int64, _B, _N]),
    ("name_most", _I, [_I]),
    ("check_name", _I, [_S, _I, _B, _Z, _B, _N]),
    ("list_is_text", _I, [_B, _Z]),
    ("diagnose", _I, [_V, _S, _I, _B, _N, _B, _N, _B, _N, _P]),
    ("describe", _I, [_S, _S, _I, _I, _I, _B, _N, _B, _N]),
    ("fleet_start", _V, [ctypes.POINTER(ctypes.c_char_p), _Z, _I, _I, _I, ctypes.c_uint16,
                         FLEET_OPERATION, _V]),
    ("fleet_start_export", _V, [ctypes.POINTER(ctypes.c_char_p), _Z, _I, _I, _I,
                                ctypes.c_uint16, ctypes.c_char_p,
                                ctypes.POINTER(ctypes.c_int64), _Z]),
    ("fleet_outputs", _I, [_V, _Z, _P, _Z]),
    ("fleet_timed_out", _I, [_V, _Z]),
    ("fleet_next", _I, [_V, _I, _ZP, _P, _P, _P, _P, ctypes.POINTER(ctypes.c_double)]),
    ("fleet_progress", None, [_V, _ZP, _ZP, _ZP]),
    ("fleet_interrupt", None, [_V]),
    ("fleet_parallel_default", _I, []),
    ("fleet_free", None, [_V]),
]


def _file_names(stem: str) -> List[str]:
    if sys.platform == "win32":
        return [f"{stem}.dll"]
    return [f"lib{stem}.so", f"lib{stem}.so.1"]


def _load(path: str) -> ctypes.CDLL:
    # CDLL: the exports are cdecl on Windows as well.
    return ctypes.CDLL(path)


def _find(what: str, stem: str, env: str, beside_env: Optional[str] = None) -> ctypes.CDLL:
    """The library ``stem``: named by ``env``; else beside the library that
    ``beside_env`` names (the engine that goes with a named admin_client);
    else beside this package; else the system loader's."""
    tried: List[str] = []
    named = os.environ.get(env)
    if named:
        try:
            return _load(named)
        except OSError as e:
            raise LibraryNotFoundError(
                f"cannot load the {what} library named by {env}: {named} ({e})") from e
    tried.append(f"{env} (not set)")
    places: List[Path] = []
    if beside_env and os.environ.get(beside_env):
        places.append(Path(os.environ[beside_env]).resolve().parent)
    places.append(Path(__file__).resolve().parent)
    for place in places:
        for name in _file_names(stem):
            path = place / name
            if path.exists():
                try:
                    return _load(str(path))
                except OSError as e:
                    tried.append(f"{path} ({e})")
            else:
                tried.append(f"{path} (absent)")
    system: List[str] = list(_file_names(stem))
    found = ctypes.util.find_library(stem)
    if found and found not in system:
        system.append(found)
    for name in system:
        try:
            return _load(name)
        except OSError as e:
            tried.append(f"{name} from the system loader ({e})")
    raise LibraryNotFoundError(f"cannot find the {what} library; tried: " + "; ".join(tried))


# Calls that never wait (no network, no lock another call holds): made
# without giving up the interpreter lock, which a fan-out's threads would
# otherwise pass around at every one of them.
_QUICK = frozenset({
    "GetTalvaneAdminErrorMessage", "UnmaskTalvaneStatuses",
    "last_outcome", "last_sent", "last_write_sent", "last_timed_out", "outcome_word",
    "unreached", "read_first", "read_limit", "read_most", "read_limit_code", "read_asks_again",
    "read_grown", "read_advice", "int_range", "check_int", "name_most", "check_name",
    "list_is_text", "describe", "fleet_progress", "fleet_interrupt",
})


def _function(lib: ctypes.CDLL, quick: ctypes.PyDLL, name: str, short: str, restype: Any,
              argtypes: List[Any]) -> None:
    fn = getattr(quick if short in _QUICK else lib, name)
    fn.argtypes = argtypes
    fn.restype = restype
    setattr(lib, name, fn)


def _quick(lib: ctypes.CDLL) -> ctypes.PyDLL:
    # The same loaded library, its calls made holding the interpreter lock.
    return ctypes.PyDLL(lib._name, handle=lib._handle)


def _bind(lib: ctypes.CDLL) -> ctypes.CDLL:
    quick = _quick(lib)
    for name, argtypes in PROTOTYPES:
        restype = None if name == "GetTalvaneAdminErrorMessage" else ctypes.c_int32
        _function(lib, quick, name, name, restype, argtypes)
    return lib


def _bind_engine(lib: ctypes.CDLL) -> ctypes.CDLL:
    quick = _quick(lib)
    for name, argtypes in PROTOTYPES:
        if name in REMOTE_EXPORTS:
            _function(lib, quick, "talvane_engine_" + name, name, ctypes.c_int32,
                      [_V, *argtypes])
    for name, restype, argtypes in ENGINE_PROTOTYPES:
        _function(lib, quick, "talvane_engine_" + name, name, restype, argtypes)
    return lib


_lock = threading.Lock()
_lib: Optional[ctypes.CDLL] = None
_engine: Optional[ctypes.CDLL] = None
_initialized = False


def library(initialize: bool = True) -> ctypes.CDLL:
    """The loaded library, found on first use; with ``initialize`` its RPC
    layer is brought up once for the process (and down again at exit)."""
    global _lib, _initialized
    with _lock:
        if _lib is None:
            _lib = _bind(_find("admin_client", "admin_client", ENV_LIBRARY))
        if initialize and not _initialized:
            code = _lib.InitializeTalvaneAdmin()
            if code != 0:
                from .errors import error_for
                raise error_for(code, _message(_lib, code))
            _initialized = True
            atexit.register(_lib.UninitializeTalvaneAdmin)
        return _lib


def engine() -> ctypes.CDLL:
    """The loaded engine (talvane_engine), found on first use as the library
    is, through TALVANE_ENGINE_LIBRARY first, then beside the library that
    TALVANE_ADMIN_LIBRARY names."""
    global _engine
    with _lock:
        if _engine is None:
            _engine = _bind_engine(_find("talvane_engine", "talvane_engine", ENV_ENGINE,
                                         ENV_LIBRARY))
        return _engine


class Context:
    """An engine context: a client of its own, whose calls run while other
    contexts' calls run. ``Context()`` makes one (freed with the object, or
    by :meth:`close`); ``Context(pointer)`` borrows one the engine owns."""

    def __init__(self, pointer: Optional[int] = None) -> None:
        self._engine = engine()
        self._finalizer: Optional[Callable[[], Any]] = None
        if pointer is None:
            made = self._engine.talvane_engine_context_new()
            if not made:
                raise MemoryError("the engine could not make a context")
            self.pointer: int = made
            self._finalizer = weakref.finalize(self, self._engine.talvane_engine_context_free,
                                               ctypes.c_void_p(made))
        else:
            self.pointer = pointer

    @property
    def handle(self) -> ctypes.c_void_p:
        """The pointer as the engine's calls take it."""
        return ctypes.c_void_p(self.pointer)

    def close(self) -> None:
        """Frees an owned context (no call may be running on it)."""
        if self._finalizer is not None:
            self._finalizer()


def _message(lib: ctypes.CDLL, code: int) -> str:
    buffer = ctypes.create_string_buffer(2048)
    size = ctypes.c_uint32(len(buffer))
    lib.GetTalvaneAdminErrorMessage(code, buffer, ctypes.byref(size))
    return str(buffer.value.decode("utf-8", "replace"))


def message(code: int) -> str:
    """The library's message for any result code (a 32-bit integer)."""
    if isinstance(code, bool) or not isinstance(code, int):
        raise TypeError(f"code must be an int, not {type(code).__name__}")
    from .values import check_int
    return _message(library(initialize=False), check_int(code, "code"))
