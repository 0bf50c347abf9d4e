#!/usr/bin/python
# -*- coding: utf-8 -*-

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r'''
module: talvane_acl
short_description: Keeps the database access control list of a Talvane task server
description:
  - Reads the database access control list, compares it with I(entries), and
    writes it only when it differs.
  - With I(exclusive=true) the list becomes exactly I(entries), in their
    order; otherwise every entry of I(entries) is there afterwards with its
    values, and the other entries stay as they were.
  - Entries are compared by name; an entry whose name is there with other
    values counts as changed.
version_added: 1.0.0
author:
  - admin_client maintainers (@talvane-admin)
options:
  entries:
    description: The entries the list should hold.
    type: list
    elements: dict
    required: true
    suboptions:
      name:
        description:
          - The entry's name, up to 32 bytes, or 63 with I(ex=true).
        type: str
        required: true
      value1:
        description: The entry's first value (32-bit).
        type: int
        required: true
      value2:
        description: The entry's second value (32-bit).
        type: int
        required: true
  exclusive:
    description:
      - C(true) for exactly these entries, C(false) for these at least.
    type: bool
    default: false
  ex:
    description:
      - Read and write the list with 64-byte names (the newer procedures;
        an older server is written through its 32-byte procedure).
    type: bool
    default: false
extends_documentation_fragment:
  - talvane.admin.talvane
attributes:
  diff_mode:
    support: full
    description: Shows the entries added, removed and changed.
'''

EXAMPLES = r'''
- name: The ACL holds exactly these entries
  talvane.admin.talvane_acl:
    exclusive: true
    entries:
      - {name: Operators, value1: 1, value2: 7}
      - {name: Auditors, value1: 3, value2: 3}

- name: Operators may also read
  talvane.admin.talvane_acl:
    entries:
      - {name: ReadOnly, value1: 1, value2: 1}
'''

RETURN = r'''
acl:
  description: The list after the task (in check mode, as it would be).
  returned: success
  type: list
  elements: dict
  sample: [{name: Operators, value1: 1, value2: 7}]
added:
  description: The entries that were not there.
  returned: success
  type: list
  elements: dict
removed:
  description: The entries taken out (only with I(exclusive=true)).
  returned: success
  type: list
  elements: dict
changed_entries:
  description: The entries whose values changed, with their values before.
  returned: success
  type: list
  elements: dict
  sample: [{name: Operators, value1: 1, value2: 7, before: {value1: 1, value2: 5}}]
actions:
  description: C(set_acl) when the list was written (in check mode, would be).
  returned: always
  type: list
  elements: str
'''

from ansible_collections.talvane.admin.plugins.module_utils.talvane import (
    TalvaneModule, argument_spec, entry_dict, talvane_admin)

INT32 = (-(1 << 31), (1 << 31) - 1)


def checked_entries(module, entries, room):
    """The entries as dicts, refused whole (nothing sent) when one cannot be
    written: a name twice, empty, with a NUL, or longer than ``room`` bytes,
    or a value that is not a 32-bit integer."""
    seen = set()
    for e in entries:
        name = e["name"]
        if name in seen:
            module.fail_json(msg="entry %r is given twice" % name)
        seen.add(name)
        raw = name.encode("utf-8", "surrogateescape")
        if not raw or b"\0" in raw:
            module.fail_json(msg="entry %r: a name is not empty and holds no NUL" % name)
        if len(raw) > room:
            code = talvane_admin.client.E_ROLE_NAME_TOO_LONG
            module.fail_json(msg="entry %r: the name is longer than %d bytes" % (name, room),
                             code=code, message=talvane_admin.message(code))
        for key in ("value1", "value2"):
            if not INT32[0] <= e[key] <= INT32[1]:
                module.fail_json(msg="entry %r: %s %d is not a 32-bit integer"
                                 % (name, key, e[key]))
    return [dict(name=e["name"], value1=e["value1"], value2=e["value2"]) for e in entries]


def desired_list(current, wanted, exclusive):
    """The list to hold: ``wanted`` alone, or merged into ``current`` (an
    entry of the same name takes the wanted values, new ones go last)."""
    if exclusive:
        return wanted
    by_name = dict((e["name"], e) for e in wanted)
    merged = [by_name.pop(e["name"], e) for e in current]
    return merged + [e for e in wanted if e["name"] in by_name]


def compare(current, desired):
    """The entries added, removed and changed from ``current`` to ``desired``."""
    before = dict((e["name"], e) for e in current)
    after = dict((e["name"], e) for e in desired)
    added = [e for e in desired if e["name"] not in before]
    removed = [e for e in current if e["name"] not in after]
    changed = []
    for e in desired:
        old = before.get(e["name"])
        if old is not None and (old["value1"], old["value2"]) != (e["value1"], e["value2"]):
            item = dict(e)
            item["before"] = dict(value1=old["value1"], value2=old["value2"])
            changed.append(item)
    return added, removed, changed


def listing(entries):
    """The list as diff lines, one entry a line."""
    return "".join("%s: %d, %d\n" % (e["name"], e["value1"], e["value2"]) for e in entries)


def main():
    module = TalvaneModule(
        argument_spec(
            entries=dict(type="list", elements="dict", required=True,
                         options=dict(name=dict(type="str", required=True),
                                      value1=dict(type="int", required=True),
                                      value2=dict(type="int", required=True))),
            exclusive=dict(type="bool", default=False),
            ex=dict(type="bool", default=False)))
    client = module.client
    ex = module.params["ex"]
    rooms = talvane_admin.client
    wanted = checked_entries(module, module.params["entries"],
                             rooms.NAME_ROOM_EX if ex else rooms.NAME_ROOM)
    read = client.acl_ex if ex else client.acl
    current = [entry_dict(e) for e in module.call(read)]
    desired = desired_list(current, wanted, module.params["exclusive"])
    added, removed, changed = compare(current, desired)
    # Duplicate names on the server, or another order under exclusive, also
    # make the list differ from what it should hold.
    differs = bool(added or removed or changed) or (
        module.params["exclusive"] and current != desired)

    if differs:
        module.write("set_acl", client.set_acl_ex if ex else client.set_acl,
                     [talvane_admin.AclEntry(e["name"], e["value1"], e["value2"])
                      for e in desired])
    module.exit_diff("acl", listing(current), listing(desired),
                     acl=desired if differs else current, added=added, removed=removed,
                     changed_entries=changed)


if __name__ == "__main__":
    main()
