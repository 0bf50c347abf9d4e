"""Finding and loading the admin_client library, and its C prototypes."""

import atexit
import ctypes
import ctypes.util
import os
import sys
import threading
from pathlib import Path
from typing import List, Optional, Tuple

__all__ = ["LibraryNotFoundError", "RightEntry", "RoleEntry", "RoleEntryEx", "library",
           "ENV_LIBRARY"]

ENV_LIBRARY = "TALVANE_ADMIN_LIBRARY"

c_int32_p = ctypes.POINTER(ctypes.c_int32)


class RightEntry(ctypes.Structure):
    """The library's RightEntry: a 32-byte name and one value (36 bytes)."""

    _fields_ = [("name", ctypes.c_char * 32), ("value", ctypes.c_int32)]


class RoleEntry(ctypes.Structure):
    """The library's RoleEntry: a 32-byte name and two values (40 bytes)."""

    _fields_ = [("name", ctypes.c_char * 32), ("value1", ctypes.c_int32),
                ("value2", ctypes.c_int32)]


class RoleEntryEx(ctypes.Structure):
    """The library's RoleEntryEx: a 64-byte name and two values (72 bytes)."""

    _fields_ = [("name", ctypes.c_char * 64), ("value1", ctypes.c_int32),
                ("value2", ctypes.c_int32)]


assert ctypes.sizeof(RightEntry) == 36
assert ctypes.sizeof(RoleEntry) == 40
assert ctypes.sizeof(RoleEntryEx) == 72


class LibraryNotFoundError(OSError):
    """No admin_client library could be loaded; the message names every place tried."""


_S = ctypes.c_char_p
_I = ctypes.c_int32
_H = ctypes.c_int16
_U = ctypes.c_uint32
_P = c_int32_p
_B = ctypes.c_char_p  # a caller buffer or a text to send
_TEXTS = [_B, _U] * 5

# Every export: (name, argument types). Each returns int32 except the message one.
PROTOTYPES: List[Tuple[str, list]] = [
    ("InitializeTalvaneAdmin", []),
    ("UninitializeTalvaneAdmin", []),
    ("GetTalvaneAdminErrorMessage", [_I, _B, ctypes.POINTER(ctypes.c_uint32)]),
    ("GetRemoteTskServerRPCServerVersion", [_S, _I, _P]),
    ("GetRemoteTskServerRPCServerVersionEx", [_S, _I, _P]),
    ("GetRemoteTalvaneSystemAccountFromRegistry", [_S, _I, _B, _P, _B, _P]),
    ("PutRemoteTalvaneSystemAccountToRegistry", [_S, _I, _B, _I, _B, _I]),
    ("GetRemoteTaskServerAccount", [_S, _I, _B, _P, _B, _P]),
    ("StartRemoteTalvane", [_S, _I, _I]),
    ("StopRemoteTalvane", [_S, _I, _I]),
    ("StartRemoteTalvaneFromCluster", [_S, _I, _I]),
    ("StopRemoteTalvaneFromCluster", [_S, _I, _I]),
    ("GetRemoteIsInFailoverCluster", [_S, _I, _P]),
    ("CheckRemoteAllStatuses", [_S, _I, _P]),
    ("CheckRemoteTalvaneStatus", [_S, _I, _P]),
    ("GetRemoteTalvaneState", [_S, _I, _P]),
    ("SetRemoteTalvaneState", [_S, _I, _I]),
    ("UnmaskTalvaneStatuses", [_I, _P, _P, _P]),
    ("GetGiveRemoteTaskServExclUse", [_S, _I, _H, _P]),
    ("StopRemoteExternalTasks", [_S, _I, _I]),
    ("RequestRemotePrograms2Unmap", [_S, _I, _I]),
    ("StopRemoteSubSystem", [_S, _I, _I, _H, _B, _U]),
    ("StartRemoteTaskByName", [_S, _I, _I, _H, _B, _U]),
    ("StopRemoteTaskByName", [_S, _I, _I, _H, _B, _U]),
    ("GetRemoteTaskList", [_S, _I, _I, _H, _B, _P]),
    ("GetRemoteSubSysList", [_S, _I, _I, _B, _P]),
    ("StartRemoteTask", [_S, _I, _I, _H, _B, _U, _B, _U] + _TEXTS),
    ("AddRemoteTaskToList", [_S, _I, _I, _H, _I, _B, _U, _B, _U] + _TEXTS),
    ("RemoveRemoteTask", [_S, _I, _I, _B, _U]),
    ("UpdateRemoteTask", [_S, _I, _I, _H, _B, _U, _B, _U] + _TEXTS),
    ("GetRemoteDBPermis", [_S, _I, _I, _P, _P]),
    ("GetRemoteDBVersion", [_S, _I, _P, _P, _P, _B, _P]),
    ("GetRemoteAuditTrailConfiguration", [_S, _I, _P, _P, _B, _P, _B, _P]),
    ("SetRemoteAuditTrailConfiguration", [_S, _I, _I, _I, _P, _B]),
    ("GetRemoteDBClockStatus", [_S, _I, _P]),
    ("GetRemoteBPCParameters", [_S, _I, _B, _P, _B, _P]),
    ("SetRemoteBPCParameters", [_S, _I, _B, _I, _B, _I]),
    ("GetRemoteRightsList", [_S, _I, _P, ctypes.POINTER(RightEntry), _P]),
    ("GetRemoteRolesList", [_S, _I, _P, ctypes.POINTER(RoleEntry), _P]),
    ("RefreshRemoteRolesList", [_S]),
    ("GetRemoteRightsListEx", [_S, _I, _P, ctypes.POINTER(RightEntry), _P]),
    ("GetRemoteRolesListEx", [_S, _I, _P, ctypes.POINTER(RoleEntryEx), _P]),
    ("GetRemoteDatabaseACL", [_S, _I, _P, ctypes.POINTER(RoleEntry), _P]),
    ("SetRemoteDatabaseACL", [_S, _I, _I, ctypes.POINTER(RoleEntry)]),
    ("GetRemoteDatabaseACLEx", [_S, _I, _P, ctypes.POINTER(RoleEntryEx), _P]),
    ("SetRemoteDatabaseACLEx", [_S, _I, _I, ctypes.POINTER(RoleEntryEx)]),
]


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
