"""Result codes as exceptions."""

from typing import TYPE_CHECKING, Any, ClassVar, Dict, FrozenSet, Optional, Tuple, Type

if TYPE_CHECKING:
    from .diagnosis import Diagnosis

__all__ = [
    "TalvaneAdminError",
    "AccessDeniedError",
    "ExclusiveUseError",
    "InProgressError",
    "BufferTooSmallError",
    "UnreachableError",
    "CallTimeoutError",
]


class TalvaneAdminError(Exception):
    """A nonzero result code of the library.

    ``code`` is the code (negative), ``message`` the library's message for
    it, ``server`` the server called and ``export_name`` the C export that
    gave the code (each None when not known); ``str(error)`` gives them all,
    as ``dbhost: CheckRemoteAllStatuses: -180: do retry``. ``room_needed``
    is the room the server reported when a read's limit stopped it (0 when
    it did not say). Raised as one of the subclasses below where the code
    belongs to one.

    ``outcome`` is the engine's word for how the call ended: ``failed`` (the
    server or the library gave the code), ``timeout`` (its time ran out and
    no write of it had gone out), ``unknown`` (a write went out and what
    became of it is not known: do not simply retry it) or ``not-started``;
    ``sent`` and ``write_sent`` say whether a request, and a write, went out
    whole; ``timed_out`` whether its time ran out (an ``unknown`` write
    so ended is timed out too). ``diagnosis`` says why an unreached server (-180, -110) was not
    reached, found out with probes of its own on first use (None for a
    server that was reached).
    """

    codes: ClassVar[FrozenSet[int]] = frozenset()
    code: int
    message: str
    server: Optional[str]
    export_name: Optional[str]
    room_needed: int
    outcome: str
    sent: bool
    write_sent: bool
    timed_out: bool

    def __init__(self, code: int, message: str, server: Optional[str] = None,
                 export_name: Optional[str] = None, room_needed: int = 0,
                 outcome: str = "failed", sent: bool = False, write_sent: bool = False,
                 pmap_port: int = 0, timed_out: bool = False) -> None:
        super().__init__(code, message)
        self.code = code
        self.message = message
        self.server = server
        self.export_name = export_name
        self.room_needed = room_needed
        self.outcome = outcome
        self.sent = sent
        self.write_sent = write_sent
        self.timed_out = timed_out or outcome == "timeout"
        self._pmap_port = pmap_port
        self._diagnosis: Optional[Tuple[Optional["Diagnosis"]]] = None

    @property
    def diagnosis(self) -> Optional["Diagnosis"]:
        """Why the server was not reached (see the class), computed once."""
        if self._diagnosis is None:
            found: Optional["Diagnosis"] = None
            if self.server and self.unreached:
                from .diagnosis import diagnose
                found = diagnose(self.server, timed_out=self.timed_out,
                                 pmap_port=self._pmap_port or None)
            self._diagnosis = (found,)
        return self._diagnosis[0]

    @property
    def unreached(self) -> bool:
        """Whether the code says the server was not reached (-180, -110)."""
        from ._library import engine
        return bool(engine().talvane_engine_unreached(self.code))

    def __str__(self) -> str:
        where = "".join(f"{part}: " for part in (self.server, self.export_name) if part)
        return f"{where}{self.code}: {self.message}"

    def __reduce__(self) -> Tuple[Any, ...]:
        # Pickled whole, as its own class (a diagnosis found goes along).
        return (_rebuilt, (type(self), (self.code, self.message, self.server, self.export_name,
                                        self.room_needed, self.outcome, self.sent,
                                        self.write_sent, self._pmap_port, self.timed_out),
                         self._diagnosis))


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


class UnreachableError(TalvaneAdminError, ConnectionError):
    """The server could not be reached or did not answer in time
    (-110 transport not opened, -180 do retry); also a ConnectionError."""

    codes = frozenset({-110, -180})


class CallTimeoutError(UnreachableError, TimeoutError):
    """A call whose time ran out (outcome ``timeout``, or ``unknown`` for a
    write that had gone out): also a TimeoutError."""


def _rebuilt(cls: Type[TalvaneAdminError], args: Tuple[Any, ...],
             diagnosis: Optional[Tuple[Optional["Diagnosis"]]]) -> TalvaneAdminError:
    error = cls(*args)
    error._diagnosis = diagnosis
    return error


_BY_CODE: Dict[int, Type[TalvaneAdminError]] = {
    code: cls
    for cls in (AccessDeniedError, ExclusiveUseError, InProgressError, BufferTooSmallError,
                UnreachableError)
    for code in cls.codes
}


def error_for(code: int, message: str, server: Optional[str] = None,
              export_name: Optional[str] = None, room_needed: int = 0,
              outcome: str = "failed", sent: bool = False, write_sent: bool = False,
              pmap_port: int = 0, timed_out: bool = False) -> TalvaneAdminError:
    """The exception for ``code``: its subclass (CallTimeoutError for a call
    whose time ran out), or TalvaneAdminError."""
    cls: Type[TalvaneAdminError] = _BY_CODE.get(code, TalvaneAdminError)
    if outcome == "timeout" or (timed_out and outcome == "unknown"):
        cls = CallTimeoutError
    return cls(code, message, server, export_name, room_needed, outcome, sent, write_sent,
               pmap_port, timed_out)
