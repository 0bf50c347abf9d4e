"""Result codes as exceptions."""

from typing import ClassVar, Dict, FrozenSet, Type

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
    it; ``str(error)`` gives both. Raised as one of the subclasses below
    where the code belongs to one.
    """

    codes: ClassVar[FrozenSet[int]] = frozenset()
    code: int
    message: str

    def __init__(self, code: int, message: str) -> None:
        super().__init__(code, message)
        self.code = code
        self.message = message

    def __str__(self) -> str:
        return f"{self.code}: {self.message}"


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
    """A text or list did not fit in the room allowed (-147, -134)."""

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


def error_for(code: int, message: str) -> TalvaneAdminError:
    """The exception for ``code``: its subclass, or TalvaneAdminError."""
    return _BY_CODE.get(code, TalvaneAdminError)(code, message)
