#!/usr/bin/python
# -*- coding: utf-8 -*-

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r'''
module: talvane_exclusive_use
short_description: Takes and gives back exclusive use of a Talvane task server
description:
  - C(taken) takes exclusive use and gives the lock id to later tasks, as
    C(lock_id) and as the host's fact C(talvane_lock_id) (in check mode,
    where nothing is taken, there is no lock id and no fact).
  - C(released) gives it back with I(lock_id); when no lock is held (-131)
    there is nothing to give back and nothing changes.
  - Check mode learns whether exclusive use is held from a reading that the
    server refuses with -126 while it is; it reports a take where it is
    held as failing with -124, and a give-back where it is not as no
    change, as the run does. It cannot see whose lock id is held, so a
    give-back with another lock id than the holder's (-125 in the run) is
    reported as a change.
  - Put the tasks that need the lock in a C(block) whose C(always) gives it
    back, so that it is given back however the block ends.
version_added: 1.0.0
author:
  - admin_client maintainers (@talvane-admin)
options:
  state:
    description: C(taken) or C(released).
    type: str
    choices: [taken, released]
    required: true
  lock_id:
    description: The lock id to give back; needed with C(released).
    type: int
extends_documentation_fragment:
  - talvane.admin.talvane
'''

EXAMPLES = r'''
- block:
    - name: Take exclusive use
      talvane.admin.talvane_exclusive_use:
        state: taken

    - name: Change the ACL under it
      talvane.admin.talvane_acl:
        exclusive: true
        entries:
          - {name: Operators, value1: 1, value2: 7}
  always:
    - name: Give it back
      talvane.admin.talvane_exclusive_use:
        state: released
        lock_id: "{{ talvane_lock_id }}"
      when: talvane_lock_id is defined
'''

RETURN = r'''
lock_id:
  description: The lock id taken (null in check mode, where nothing is taken).
  returned: with I(state=taken)
  type: int
  sample: 19457
'''

from ansible_collections.talvane.admin.plugins.module_utils.talvane import (
    TalvaneModule, argument_spec, talvane_admin)

NO_LOCK_HELD = -131
ALREADY_LOCKED = -124
LOCKED = -126  # a service call while exclusive use is held


def lock_held(module):
    """Whether exclusive use is held, as check mode learns it without taking
    or giving back: while it is held the server answers a database status
    reading with -126. Another failure fails the module, as the run would."""
    try:
        module.client.database_status()
    except talvane_admin.TalvaneAdminError as e:
        if e.code != LOCKED:
            module.fail_error(e)
        return True
    return False


def main():
    module = TalvaneModule(argument_spec(
        state=dict(type="str", choices=["taken", "released"], required=True),
        lock_id=dict(type="int")),
        required_if=[("state", "released", ["lock_id"])])
    c = module.client
    if module.params["state"] == "taken":
        # Taking is an action whatever the server held before: it changes.
        # Check mode takes nothing, so no lock id is there to give on; where
        # exclusive use is held already, the take would fail with -124.
        if module.check_mode:
            if lock_held(module):
                module.fail_code(ALREADY_LOCKED, "take_exclusive_use")
            module.exit_json(changed=True, lock_id=None)
        lock_id = module.call(c.take_exclusive_use)
        module.exit_json(changed=True, lock_id=lock_id,
                         ansible_facts=dict(talvane_lock_id=lock_id))
    module.check(None, "give_back_exclusive_use", module.params["lock_id"])
    if module.check_mode:
        # Held: given back (a lock id other than the holder's fails the run
        # with -125, which check mode cannot see). Not held: nothing to do.
        module.exit_json(changed=lock_held(module))
    try:
        c.give_back_exclusive_use(module.params["lock_id"])
    except talvane_admin.TalvaneAdminError as e:
        if e.code != NO_LOCK_HELD:
            module.fail_error(e)
        module.exit_json(changed=False)
    module.exit_json(changed=True)


if __name__ == "__main__":
    main()
