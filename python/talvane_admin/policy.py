"""The read policy, the same rule and numbers as the C++ layer's
``talvane::admin::policy`` (a test holds the two together).

A text or list is asked again with more room after -147 or -134, or when
the size or count the server reported is above the room; the next room is
what the server reported when that is more, else twice the room, never above
the read's limit. A read that still does not fit at its limit raises
:class:`~talvane_admin.BufferTooSmallError` with code -147
(:data:`LIMIT_CODE`), whatever code the server's last reply gave, and
``room_needed`` the room the server reported.
"""

__all__ = ["FIRST_TEXT_ROOM", "TEXT_LIMIT", "FIRST_LIST_ROOM", "LIST_LIMIT",
           "FIRST_ENTRY_ROOM", "ENTRY_LIMIT", "REPLY_TEXT_ROOM", "LIMIT_CODE", "asks_again",
           "grown"]

FIRST_TEXT_ROOM = 256  #: bytes
TEXT_LIMIT = 1 << 20  #: bytes of one text
FIRST_LIST_ROOM = 4096  #: bytes of a task or subsystem list
LIST_LIMIT = 1 << 24  #: bytes of a task or subsystem list
FIRST_ENTRY_ROOM = 64  #: entries
ENTRY_LIMIT = 1 << 16  #: entries of one list
REPLY_TEXT_ROOM = 4096  #: the reply text of a write, asked once
LIMIT_CODE = -147  #: a read stopped by its limit

_ASKS_AGAIN = (-147, -134)


def asks_again(code: int) -> bool:
    """Whether a read that failed with ``code`` is asked again with more room."""
    return code in _ASKS_AGAIN


def grown(room: int, reported: int, limit: int) -> int:
    """The next room after one that did not fit: what the server reported
    when that is more, else twice as much; never above the limit."""
    if reported > room:
        want = reported
    else:
        want = limit if room > limit // 2 else room * 2
    return min(want, limit)
