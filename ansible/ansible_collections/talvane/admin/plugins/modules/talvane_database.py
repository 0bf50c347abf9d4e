#!/usr/bin/python
# -*- coding: utf-8 -*-

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r'''
module: talvane_database
short_description: Starts and stops the Talvane database and sets its state
description:
  - Reads the database status and starts or stops the database only when it
    is not already as I(state) asks.
  - Reads the database state and sets I(database_state) only when it differs.
  - A start or stop can take long; the library waits for it up to an hour.
  - Every value is checked before anything is read, by the checks of the
    C(talvane_admin) package; one it would refuse fails the task, in check
    mode too, and nothing is sent.
version_added: 1.0.0
author:
  - admin_client maintainers (@talvane-admin)
options:
  state:
    description:
      - C(started) or C(stopped); left out, the database is neither started nor stopped.
    type: str
    choices: [started, stopped]
  cluster:
    description:
      - Start and stop through the failover-cluster procedures, as a
        failover-cluster member needs (it refuses the plain ones with -185,
        which check mode, asking the server whether it is a member, reports
        as the run would).
    type: bool
    default: false
  option:
    description: The start or stop request's option, sent unchanged.
    type: int
    default: 0
  database_state:
    description: The database state to set (the server's own number).
    type: int
  running_status:
    description:
      - The database status the server reports for a running database.
    type: int
    default: 1
  stopped_status:
    description:
      - The database status the server reports for a stopped database.
    type: int
    default: 0
  starting_status:
    description:
      - The database status the server reports while a start is under way;
        the server then refuses a start, stop or state (-122). Check mode
        reports the task as failing so, as the run does.
    type: int
    default: 2
    version_added: 2.0.0
  stopping_status:
    description:
      - The database status the server reports while a stop is under way
        (-123 for a start, stop or state), as I(starting_status).
    type: int
    default: 3
    version_added: 2.0.0
extends_documentation_fragment:
  - talvane.admin.talvane
attributes:
  diff_mode:
    support: full
    description: Shows the status and state before and after.
'''

EXAMPLES = r'''
- name: The database runs, in state 2
  talvane.admin.talvane_database:
    state: started
    database_state: 2

- name: A failover-cluster member's database is stopped
  talvane.admin.talvane_database:
    state: stopped
    cluster: true
'''

RETURN = r'''
status:
  description: The database status read before the task.
  returned: success
  type: int
  sample: 0
database_state:
  description: The database state after the task (in check mode, as it would be).
  returned: when I(database_state) is given
  type: int
actions:
  description:
    - What was sent (in check mode, what would be), in order; after a
      failure, what went through before it.
  returned: always
  type: list
  elements: str
  sample: [start, set_state]
'''

from ansible_collections.talvane.admin.plugins.module_utils.talvane import (
    TalvaneModule, argument_spec)


START_IN_PROGRESS = -122
SHUTDOWN_IN_PROGRESS = -123
FAILOVER_CLUSTER = -185


def method_of(action, cluster):
    """The client method that sends ``action``."""
    if action == "set_state":
        return "set_state"
    return "%s_database%s" % (action, "_from_cluster" if cluster else "")


def main():
    module = TalvaneModule(argument_spec(
        state=dict(type="str", choices=["started", "stopped"]),
        cluster=dict(type="bool", default=False),
        option=dict(type="int", default=0),
        database_state=dict(type="int"),
        running_status=dict(type="int", default=1),
        stopped_status=dict(type="int", default=0),
        starting_status=dict(type="int", default=2),
        stopping_status=dict(type="int", default=3)),
        required_one_of=[["state", "database_state"]])
    p = module.params
    c = module.client
    actions = []
    before, after = {}, {}
    result = {}

    # Every value the task would send, checked before anything is read.
    module.check(None, method_of("start" if p["state"] != "stopped" else "stop", p["cluster"]),
                 p["option"])
    if p["database_state"] is not None:
        module.check("database_state", "set_state", p["database_state"])

    status = module.call(c.database_status)
    result["status"] = status
    if p["state"]:
        target = p["running_status"] if p["state"] == "started" else p["stopped_status"]
        before["status"] = status
        after["status"] = target
        if status != target:
            actions.append("start" if p["state"] == "started" else "stop")

    if p["database_state"] is not None:
        state = module.call(c.state)
        before["state"] = state
        after["state"] = p["database_state"]
        result["database_state"] = p["database_state"]
        if state != p["database_state"]:
            actions.append("set_state")

    # While a start or stop is under way the server refuses the first write
    # (-122, -123); check mode, which sends none, fails as the run would.
    in_transition = {p["starting_status"]: START_IN_PROGRESS,
                     p["stopping_status"]: SHUTDOWN_IN_PROGRESS}.get(status)
    if module.check_mode and actions and in_transition:
        module.fail_code(in_transition, method_of(actions[0], p["cluster"]))
    # A failover-cluster member refuses the plain start and stop (-185).
    if module.check_mode and actions[:1] in (["start"], ["stop"]) and not p["cluster"] \
            and module.call(c.in_failover_cluster):
        module.fail_code(FAILOVER_CLUSTER, method_of(actions[0], False))

    for action in actions:
        method = getattr(c, method_of(action, p["cluster"]))
        module.write(action, method, p["database_state"] if action == "set_state" else p["option"])
    module.exit_diff("database", before, after, **result)


if __name__ == "__main__":
    main()
