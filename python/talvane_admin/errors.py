"""Result codes as exceptions."""

from typing import ClassVar, Dict, FrozenSet, Optional, Type

__all__ = [
    "TalvaneAdminError",
    "AccessDeniedError",
    "ExclusiveUseError",
    "InProgressError",
    "BufferTooSmallError",
    "UnreachableError",
]


class TalvaneAdminError(Exception):
    """A nonzero result code of the library.

    ``code`` is the code (negative), ``message`` the library's message for
    it, ``server`` the server called and ``export_name`` the C export that
    gave the code (each None when not known); ``str(error)`` gives them all,
    as ``dbhost: CheckRemoteAllStatuses: -180: do retry``. ``room_needed``
    is the room the server reported when a read's limit stopped it (0 when
    it did not say). Raised as one of the subclasses below where the code
    belongs to one. After -180 or -110, ``Client.diagnose()`` says why.
    """

    codes: ClassVar[FrozenSet[int]] = frozenset()
    code: int
    message: str
    server: Optional[str]
    export_name: Optional[str]
    room_needed: int

    def __init__(self, code: int, message: str, server: Optional[str] = None,
                 export_name: Optional[str] = None, room_needed: int = 0) -> None:
        super().__init__(code, message)
        self.code = code
        self.message = message
        self.server = server
        self.export_name = export_name
        self.room_needed = room_needed

    def __str__(self) -> str:
        where = "".join(f"{part}: " for part in (self.server, self.export_name) if part)
        return f"{where}{self.code}: {self.message}"

    def __reduce__(self):  # type: ignore[no-untyped-def]
        # Pickled whole (fleet results cross processes), as its own class.
        return (type(self), (self.code, self.message, self.server, self.export_name,
                             self.room_needed))


class AccessDeniedError(TalvaneAdminError):
    """The caller may not do this (-119 not the system account, -129 access denied)."""

    codes = frozenset({-119, -129})


class ExclusiveUseError(TalvaneAdminError):
    """Exclusive use stands in the way (-124 already locked, -125 wrong lock id,
    -126 locked for exclusive use, -131 no exclusive lock held)."""

    codes = frozenset({-124, -125, -126, -131})


class InProgressError(TalvaneAdminError):
    """A database start (-122) or shutdown (-123) is under way."""

    codes = frozenset({-122, -123})


class BufferTooSmallError(TalvaneAdminError):
    """A text or list did not fit in the room allowed (-147, also a read
    stopped by its limit; -134 from the server)."""

    codes = frozenset({-147, -134})


class UnreachableError(TalvaneAdminError):
    """The server could not be reached or did not answer in time
    (-110 transport not opened, -180 do retry)."""

    codes = frozenset({-110, -180})


_BY_CODE: Dict[int, Type[TalvaneAdminError]] = {
    code: cls
    for cls in (AccessDeniedError, ExclusiveUseError, InProgressError, BufferTooSmallError,
                UnreachableError)
    for code in cls.codes
}


def error_for(code: int, message: str, server: Optional[str] = None,
              export_name: Optional[str] = None, room_needed: int = 0) -> TalvaneAdminError:
    """The exception for ``code``: its subclass, or TalvaneAdminError."""
    return _BY_CODE.get(code, TalvaneAdminError)(code, message, server, export_name, room_needed)
