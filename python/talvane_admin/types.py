"""The values that Client methods return and take."""

from dataclasses import dataclass
from typing import Optional, Sequence, Tuple

__all__ = ["StatusWord", "Account", "Permissions", "DatabaseVersion", "AuditTrail",
           "BpcParameters", "Right", "Role", "AclEntry", "TaskDefinition"]


@dataclass(frozen=True)
class StatusWord:
    """A packed status word and its three parts."""

    word: int
    bit0: int  #: bit 0
    bits1_to_2: int  #: bits 1 and 2 shifted down (0 to 3)
    bit3: int  #: bit 3


@dataclass(frozen=True)
class Account:
    """An account as a domain and a user name."""

    domain: str
    user: str


@dataclass(frozen=True)
class Permissions:
    """The two values the server answers for a permissions query."""

    value1: int
    value2: int


@dataclass(frozen=True)
class DatabaseVersion:
    """The database's three version numbers and its version text."""

    version1: int
    version2: int
    version3: int
    text: str


@dataclass(frozen=True)
class AuditTrail:
    """The audit trail configuration: two values and two texts."""

    value1: int
    value2: int
    text1: str
    text2: str


@dataclass(frozen=True)
class BpcParameters:
    """The BPC workspace and active date."""

    workspace: str
    active_date: str


@dataclass(frozen=True)
class Right:
    """An entry of the rights list."""

    name: str
    value: int


@dataclass(frozen=True)
class Role:
    """An entry of the roles list."""

    name: str
    value1: int
    value2: int


@dataclass(frozen=True)
class AclEntry:
    """An entry of the database access control list."""

    name: str
    value1: int
    value2: int


@dataclass(frozen=True)
class TaskDefinition:
    """A task definition: a name, a command line and up to five further texts
    (``None`` for an absent one). Each text goes to the server with its NUL."""

    name: str
    command_line: str
    texts: Sequence[Optional[str]] = ()

    def __post_init__(self) -> None:
        if isinstance(self.texts, (str, bytes)):
            raise TypeError("texts must be a sequence of up to five texts, not one "
                            f"{type(self.texts).__name__}")

    def all_texts(self) -> Tuple[Optional[str], ...]:
        """The five further texts, absent ones as None."""
        if isinstance(self.texts, (str, bytes)):
            raise TypeError("texts must be a sequence of up to five texts, not one "
                            f"{type(self.texts).__name__}")
        texts = tuple(self.texts)
        if len(texts) > 5:
            raise ValueError("a task definition has at most five further texts")
        return texts + (None,) * (5 - len(texts))
