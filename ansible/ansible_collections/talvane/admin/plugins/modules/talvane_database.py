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
        failover-cluster member needs.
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


def main():
    module = TalvaneModule(argument_spec(
        state=dict(type="str", choices=["started", "stopped"]),
        cluster=dict(type="bool", default=False),
        option=dict(type="int", default=0),
        database_state=dict(type="int"),
        running_status=dict(type="int", default=1),
        stopped_status=dict(type="int", default=0)),
        required_one_of=[["state", "database_state"]])
    p = module.params
    c = module.client
    actions = []
    before, after = {}, {}
    result = {}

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

    for action in actions:
        if action == "set_state":
            module.write(action, c.set_state, p["database_state"])
        elif action == "start":
            module.write(action, c.start_database_from_cluster if p["cluster"]
                         else c.start_database, p["option"])
        else:
            module.write(action, c.stop_database_from_cluster if p["cluster"]
                         else c.stop_database, p["option"])
    module.exit_diff("database", before, after, **result)


if __name__ == "__main__":
    main()
