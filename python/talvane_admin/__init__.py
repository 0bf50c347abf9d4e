"""Python layer over the admin_client library of a Talvane task server.

    import talvane_admin
    client = talvane_admin.Client("dbhost")
    print(client.all_statuses())
    with client.exclusive_use() as lock_id:
        client.set_acl([talvane_admin.AclEntry("Operators", 1, 0)])
    try:
        client.state()
    except talvane_admin.UnreachableError as error:
        print(error.diagnosis.found, error.diagnosis.next)

While exclusive use is held, the simulator answers -126 to the database
service calls (accounts, start and stop, cluster flag, statuses, state; see
``Client.take_exclusive_use``). Every call goes through the engine
(talvane_engine, on a context of each Client's own, so Clients in threads
run at once) and the library (admin_client, for the messages), each found
through its environment variable (TALVANE_ENGINE_LIBRARY,
TALVANE_ADMIN_LIBRARY), a copy beside this package, or the system loader.
``talvane_admin.fleet.run`` calls many servers at once;
``talvane_admin.testing`` runs a simulator for tests; ``python -m
talvane_admin`` is a small command.
"""

from ._library import LibraryNotFoundError, message
from . import diagnosis, fleet, policy, values
from .client import EXPORTS, Client, unmask
from .diagnosis import Diagnosis
from .errors import (AccessDeniedError, BufferTooSmallError, CallTimeoutError, ExclusiveUseError,
                     InProgressError, TalvaneAdminError, UnreachableError)
from .types import (Account, AclEntry, AuditTrail, BpcParameters, DatabaseVersion, Permissions,
                    Right, Role, StatusWord, TaskDefinition)

__all__ = [
    "Client", "message", "unmask", "EXPORTS", "LibraryNotFoundError", "Diagnosis", "policy",
    "fleet", "diagnosis", "values", "TalvaneAdminError", "AccessDeniedError", "BufferTooSmallError",
    "CallTimeoutError", "ExclusiveUseError", "InProgressError", "UnreachableError",
    "Account", "AclEntry", "AuditTrail", "BpcParameters", "DatabaseVersion", "Permissions",
    "Right", "Role", "StatusWord", "TaskDefinition",
]

__version__ = "1.0.0"
