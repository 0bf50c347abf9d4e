"""Finding and loading the admin_client library, and its C prototypes."""

import atexit
import ctypes
import ctypes.util
import os
import sys
import threading
from pathlib import Path
from typing import List, Optional

# The entry records and the exports' prototypes, written from the program table.
from ._exports import PROTOTYPES, RightEntry, RoleEntry, RoleEntryEx

__all__ = ["LibraryNotFoundError", "RightEntry", "RoleEntry", "RoleEntryEx", "library",
           "ENV_LIBRARY"]

ENV_LIBRARY = "TALVANE_ADMIN_LIBRARY"


class LibraryNotFoundError(OSError):
    """No admin_client library could be loaded; the message names every place tried."""


def _file_names() -> List[str]:
    if sys.platform == "win32":
        return ["admin_client.dll"]
    return ["libadmin_client.so", "libadmin_client.so.1"]


def _load(path: str) -> ctypes.CDLL:
    # CDLL: the exports are cdecl on Windows as well.
    return ctypes.CDLL(path)


def _find() -> ctypes.CDLL:
    tried: List[str] = []
    named = os.environ.get(ENV_LIBRARY)
    if named:
        try:
            return _load(named)
        except OSError as e:
            raise LibraryNotFoundError(
                f"cannot load the admin_client library named by {ENV_LIBRARY}: {named} ({e})"
            ) from e
    tried.append(f"{ENV_LIBRARY} (not set)")
    here = Path(__file__).resolve().parent
    for name in _file_names():
        path = here / name
        if path.exists():
            try:
                return _load(str(path))
            except OSError as e:
                tried.append(f"{path} ({e})")
        else:
            tried.append(f"{path} (absent)")
    system: List[str] = list(_file_names())
    found = ctypes.util.find_library("admin_client")
    if found and found not in system:
        system.append(found)
    for name in system:
        try:
            return _load(name)
        except OSError as e:
            tried.append(f"{name} from the system loader ({e})")
    raise LibraryNotFoundError("cannot find the admin_client library; tried: " + "; ".join(tried))


def _bind(lib: ctypes.CDLL) -> ctypes.CDLL:
    for name, argtypes in PROTOTYPES:
        fn = getattr(lib, name)
        fn.argtypes = argtypes
        fn.restype = None if name == "GetTalvaneAdminErrorMessage" else ctypes.c_int32
    return lib


_lock = threading.Lock()
_lib: Optional[ctypes.CDLL] = None
_initialized = False


def library(initialize: bool = True) -> ctypes.CDLL:
    """The loaded library, found on first use; with ``initialize`` its RPC
    layer is brought up once for the process (and down again at exit)."""
    global _lib, _initialized
    with _lock:
        if _lib is None:
            _lib = _bind(_find())
        if initialize and not _initialized:
            code = _lib.InitializeTalvaneAdmin()
            if code != 0:
                from .errors import error_for
                raise error_for(code, _message(_lib, code))
            _initialized = True
            atexit.register(_lib.UninitializeTalvaneAdmin)
        return _lib


def _message(lib: ctypes.CDLL, code: int) -> str:
    buffer = ctypes.create_string_buffer(2048)
    size = ctypes.c_uint32(len(buffer))
    lib.GetTalvaneAdminErrorMessage(code, buffer, ctypes.byref(size))
    return buffer.value.decode("utf-8", "replace")


def message(code: int) -> str:
    """The library's message for any result code (a 32-bit integer)."""
    if isinstance(code, bool) or not isinstance(code, int):
        raise TypeError(f"code must be an int, not {type(code).__name__}")
    if not -(1 << 31) <= code < (1 << 31):
        raise OverflowError(f"code = {code} is out of range for its C type (32-bit)")
    return _message(library(initialize=False), code)
