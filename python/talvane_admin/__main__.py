"""``python -m talvane_admin``: a small command over the package.

    python -m talvane_admin status SERVER     the status word and its parts
    python -m talvane_admin diagnose SERVER   whether it answers, and if not why

Options: ``--timeout SECONDS`` bounds each call, ``--pmap-port PORT`` names
the portmapper's port. Exit status 0 on success, 1 when the server failed
or was not reached (the error, then what was found and the next step, on
standard error), 2 for a usage error, 130 after Ctrl-C.
"""

import argparse
import sys
from typing import List, Optional, Sequence

from .client import Client
from .errors import TalvaneAdminError

__all__ = ["main"]


def _parser() -> argparse.ArgumentParser:
    parser = argparse.ArgumentParser(prog="python -m talvane_admin",
                                     description="Ask a Talvane task server how it is.")
    parser.add_argument("--timeout", type=float, metavar="SECONDS",
                        help="the most each call may take (default: the library's bounds)")
    parser.add_argument("--pmap-port", type=int, metavar="PORT",
                        help="the portmapper's port (default: 111, or ONCRPC_PMAP_PORT)")
    commands = parser.add_subparsers(dest="command", required=True, metavar="COMMAND")
    status = commands.add_parser("status", help="the status word and its parts")
    status.add_argument("server")
    diagnose = commands.add_parser("diagnose", help="whether the server answers, and if not why")
    diagnose.add_argument("server")
    return parser


def _lines_of(error: TalvaneAdminError) -> List[str]:
    """The error, led by what was found for a server not reached."""
    found = error.diagnosis
    if found is None or not found.cause:
        return [str(error)]
    return [f"{error.server}: {found.found}", str(error), f"next: {found.next}"]


def main(argv: Optional[Sequence[str]] = None) -> int:
    """Runs the command; returns its exit status."""
    parser = _parser()
    options = parser.parse_args(argv)
    try:
        client = Client(options.server, timeout=options.timeout, pmap_port=options.pmap_port)
    except (TypeError, ValueError) as e:
        parser.error(str(e))
    try:
        if options.command == "status":
            word = client.all_statuses()
            print(f"{client.server}: status word {word.word} (bit 0 = {word.bit0}, "
                  f"bits 1-2 = {word.bits1_to_2}, bit 3 = {word.bit3})")
        else:
            print(f"{client.server}: answers, server version {client.version()}")
    except TalvaneAdminError as e:
        print("\n".join(_lines_of(e)), file=sys.stderr)
        return 1
    except KeyboardInterrupt:
        return 130
    return 0


if __name__ == "__main__":
    sys.exit(main())
