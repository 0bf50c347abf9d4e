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
  - With I(state=present) and I(exclusive=true) the list becomes exactly
    I(entries), in their order; with I(exclusive=false) every entry of
    I(entries) is there afterwards with its values, and the other entries
    stay as they were.
  - With I(state=absent) no entry of a name in I(entries) is there afterwards;
    the other entries stay as they were.
  - Entries are compared by name; an entry whose name is there with other
    values counts as changed. Where the list holds a name of I(entries) more
    than once, the first entry of that name is kept (with the values asked
    for) and the later ones are removed, so that a second run changes nothing.
  - Every entry is checked before the list is read, by the checks of the
    C(talvane_admin) package; one it would refuse fails the task, in check
    mode too, and nothing is sent.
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
        description:
          - The entry's first value (32-bit); needed with I(state=present),
            not compared with I(state=absent).
        type: int
      value2:
        description:
          - The entry's second value (32-bit); needed with I(state=present),
            not compared with I(state=absent).
        type: int
  state:
    description:
      - C(present) for entries there with these values, C(absent) for no entry
        of these names.
    type: str
    choices: [present, absent]
    default: present
    version_added: 2.0.0
  exclusive:
    description:
      - C(true) for exactly these entries, C(false) for these at least. Only
        with I(state=present).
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

- name: The temporary entry is gone
  talvane.admin.talvane_acl:
    state: absent
    entries:
      - name: Contractor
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
  description:
    - The entries taken out - with I(exclusive=true) or I(state=absent), and
      the later entries of a name given that the list held more than once.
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


def checked_entries(module, entries, writer):
    """The entries as dicts, refused whole (nothing sent) when one cannot be
    written: a name twice or empty here, and whatever the client's own
    checks of ``writer`` refuse (a NUL, a name beyond its room, a value
    that is no 32-bit integer). With state=absent the values are not needed."""
    present = module.params["state"] == "present"
    seen = set()
    for i, e in enumerate(entries):
        if e["name"] in seen:
            module.fail_json(msg="entries[%d]: %r is given twice" % (i, e["name"]))
        seen.add(e["name"])
        if not e["name"]:
            module.fail_json(msg="entries[%d]: a name is not empty" % i)
        missing = [key for key in ("value1", "value2") if e[key] is None]
        if present and missing:
            module.fail_json(msg="entries[%d] (%s): %s %s needed with state=present"
                             % (i, e["name"], " and ".join(missing),
                                "are" if len(missing) > 1 else "is"))
    written = [talvane_admin.AclEntry(e["name"], e["value1"] if present else 0,
                                      e["value2"] if present else 0) for e in entries]
    try:
        module.client.check_arguments(writer, written)
    except talvane_admin.TalvaneAdminError as e:
        # A name beyond its room: the message names the entry.
        for i, entry in enumerate(written):
            module.check("entries[%d] (%s)" % (i, entry.name), writer, [entry])
        module.fail_error(e, what="entries")
    except (ValueError, TypeError, OverflowError) as e:
        module.fail_json(msg=str(e))
    return [dict(name=e["name"], value1=e["value1"], value2=e["value2"]) for e in entries]


def plan(current, wanted, state, exclusive):
    """The list to hold, and the entries added, removed and changed on the
    way from ``current``. ``exclusive``: ``wanted`` alone, in its order.
    Else the first entry of a wanted name takes the wanted values and a
    later one of that name goes; new names go last, the others stay.
    ``absent``: every entry of a wanted name goes."""
    names = dict((e["name"], e) for e in wanted)
    if state == "absent":
        desired = [e for e in current if e["name"] not in names]
        return desired, [], [e for e in current if e["name"] in names], []
    desired, removed, changed, met = [], [], [], set()
    for e in current:
        want = names.get(e["name"])
        if want is None:
            (removed if exclusive else desired).append(e)
        elif e["name"] in met:  # the name again: this entry goes
            removed.append(e)
        else:
            met.add(e["name"])
            desired.append(want)
            if (e["value1"], e["value2"]) != (want["value1"], want["value2"]):
                item = dict(want)
                item["before"] = dict(value1=e["value1"], value2=e["value2"])
                changed.append(item)
    added = [e for e in wanted if e["name"] not in met]
    return (list(wanted) if exclusive else desired + added), added, removed, changed


def listing(entries):
    """The list as diff lines, one entry a line."""
    return "".join("%s: %d, %d\n" % (e["name"], e["value1"], e["value2"]) for e in entries)


def main():
    module = TalvaneModule(
        argument_spec(
            entries=dict(type="list", elements="dict", required=True,
                         options=dict(name=dict(type="str", required=True),
                                      value1=dict(type="int"),
                                      value2=dict(type="int"))),
            state=dict(type="str", default="present", choices=["present", "absent"]),
            exclusive=dict(type="bool", default=False),
            ex=dict(type="bool", default=False)))
    client = module.client
    p = module.params
    if p["exclusive"] and p["state"] == "absent":
        module.fail_json(msg="exclusive applies to state=present: state=absent removes the "
                             "entries named")
    ex = p["ex"]
    wanted = checked_entries(module, p["entries"], "set_acl_ex" if ex else "set_acl")
    read = client.acl_ex if ex else client.acl
    current = [entry_dict(e) for e in module.call(read)]
    desired, added, removed, changed = plan(current, wanted, p["state"], p["exclusive"])
    # Another order under exclusive also makes the list differ.
    differs = current != desired
    if differs:
        module.write("set_acl", client.set_acl_ex if ex else client.set_acl,
                     [talvane_admin.AclEntry(e["name"], e["value1"], e["value2"])
                      for e in desired])
    module.exit_diff("acl", listing(current), listing(desired), acl=desired, added=added,
                     removed=removed, changed_entries=changed)


if __name__ == "__main__":
    main()
