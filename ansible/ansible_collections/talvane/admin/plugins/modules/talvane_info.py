#!/usr/bin/python
# -*- coding: utf-8 -*-

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r'''
module: talvane_info
short_description: Reads what a Talvane task server reports
description:
  - Reads the server version, the packed status word and its parts, the
    database status, state and clock status, the failover-cluster
    membership, the system and service accounts, the BPC parameters, the
    audit trail, the rights, roles and ACL, and the task and subsystem lists.
  - Returns them as the task's result (C(register) it); it sets no facts.
  - A reading that the server answers with a code of its own (such as an
    unset system account) is left out and named under C(unavailable); a
    server that cannot be reached, or refuses the caller (-119, -129), fails
    the task, and so does a version query that fails (no answer in time, or
    an answer that is no version), with its code, C(outcome) and cause - a
    server whose version is not known is never reported as version 1.
    I(gather_subset) picks the readings a restricted caller may make.
  - I(timeout) bounds all the readings together, not each of them.
version_added: 1.0.0
author:
  - admin_client maintainers (@talvane-admin)
options:
  gather_subset:
    description:
      - What to read, as subsets - C(all) for everything, C(min) for
        C(version), C(status) and C(database), or a subset's name -
        C(version), C(status), C(database), C(cluster), C(accounts), C(bpc),
        C(audit), C(rights), C(roles), C(acl), C(tasks), C(subsystems).
      - A subset with a leading C(!) is not read; C(!all) alone reads C(min).
        Only exclusions read everything else (C(!tasks) reads all but
        C(tasks)).
    type: list
    elements: str
    default: [all]
    aliases: [gather]
  ex:
    description:
      - Read the rights, roles and ACL with 64-byte names (the newer procedures).
    type: bool
    default: false
extends_documentation_fragment:
  - talvane.admin.talvane
'''

EXAMPLES = r'''
- name: Read the status and the ACL
  talvane.admin.talvane_info:
    gather_subset: [status, acl]
  register: info

- name: Everything but the lists
  talvane.admin.talvane_info:
    gather_subset: ["!tasks", "!subsystems"]
  register: talvane

- ansible.builtin.debug:
    msg: "{{ inventory_hostname }} runs version {{ talvane.version }}"
'''

RETURN = r'''
version:
  description: The RPC server version (bit 28 cleared), and C(version_raw) the word as sent.
  returned: when gathered
  type: int
  sample: 2
status:
  description: The packed status word and its parts.
  returned: when gathered
  type: dict
  sample: {word: 1, bit0: 1, bits1_to_2: 0, bit3: 0}
database:
  description: The database status, state and clock status.
  returned: when gathered
  type: dict
  sample: {status: 1, state: 0, clock_status: 0}
in_failover_cluster:
  description: Whether the server is a failover-cluster member.
  returned: when gathered
  type: bool
accounts:
  description: The system and service accounts (C(domain), C(user)).
  returned: when gathered
  type: dict
bpc:
  description: The BPC parameters (C(workspace), C(active_date)).
  returned: when gathered
  type: dict
audit:
  description: The audit trail (C(value1), C(value2), C(text1), C(text2)).
  returned: when gathered
  type: dict
rights:
  description: The rights list (C(name), C(value)).
  returned: when gathered
  type: list
  elements: dict
roles:
  description: The roles list (C(name), C(value1), C(value2)).
  returned: when gathered
  type: list
  elements: dict
acl:
  description: The database access control list (C(name), C(value1), C(value2)).
  returned: when gathered
  type: list
  elements: dict
tasks:
  description:
    - The registered task list as the server packed it - C(size) in bytes and
      C(hex), its exact bytes; and where the bytes are text, C(entries), each
      entry's TAB-separated fields.
  returned: when gathered
  type: dict
  sample: {size: 20, hex: "6261636b7570...", entries: [[backup, stopped, /bin/backup]]}
subsystems:
  description: The subsystem list, as C(tasks).
  returned: when gathered
  type: dict
gathered:
  description: The subsets read, in their order.
  returned: always
  type: list
  elements: str
  sample: [version, status, acl]
unavailable:
  description: The readings the server refused, each with C(code) and C(message).
  returned: always
  type: dict
  sample: {system_account: {code: -103, message: "..."}}
'''

from ansible_collections.talvane.admin.plugins.module_utils.talvane import (
    TalvaneModule, argument_spec, entry_dict, packed_list, talvane_admin)

PARTS = ["version", "status", "database", "cluster", "accounts", "bpc", "audit", "rights",
         "roles", "acl", "tasks", "subsystems"]
MIN = ["version", "status", "database"]


def subsets(wanted):
    """The parts that ``gather_subset`` names, in their order, or the
    message of what is wrong with it: names, C(all) and C(min), each maybe
    with a leading C(!) that leaves it out. Only exclusions start from
    C(all); C(!all) starts from nothing but C(min)."""
    chosen, dropped, unknown = set(), set(), []
    everything = bool(wanted) and all(w.startswith("!") for w in wanted)
    for item in wanted:
        name = item[1:] if item.startswith("!") else item
        group = PARTS if name == "all" else MIN if name == "min" else [name]
        if name not in PARTS + ["all", "min"]:
            unknown.append(item)
        elif item.startswith("!"):
            if name == "all":
                everything = False
                chosen.update(MIN)
            else:
                dropped.update(group)
        else:
            chosen.update(group)
    if unknown:
        return None, "gather_subset: %s not known; the subsets are all, min, %s, each maybe " \
            "with a leading !" % (", ".join(unknown), ", ".join(PARTS))
    if everything:
        chosen.update(PARTS)
    return [part for part in PARTS if part in chosen and part not in dropped], None


# The readings whose failure fails the module whatever the code: the
# version gates the other calls, and one not known is not a version.
VERSION_QUERIES = ("version", "version_raw")


class Reader(object):
    """Reads one item after another. A code of the server's is noted and the
    next item read; a server not reached, one that refuses the caller, or a
    failed version query fails the module."""

    def __init__(self, module):
        self.module = module
        self.unavailable = {}

    def __call__(self, name, call, *args):
        try:
            return call(*args)
        except (talvane_admin.UnreachableError, talvane_admin.AccessDeniedError) as e:
            self.module.fail_error(e, what="the version query" if name in VERSION_QUERIES
                                   else None)
        except talvane_admin.TalvaneAdminError as e:
            if name in VERSION_QUERIES:
                self.module.fail_error(e, what="the version query")
            self.unavailable[name] = dict(code=e.code, message=e.message)
        return None


def status_word(word):
    return dict(word=word.word, bit0=word.bit0, bits1_to_2=word.bits1_to_2, bit3=word.bit3)


def account(found):
    return dict(domain=found.domain, user=found.user)


def entries(found):
    return [entry_dict(e) for e in found]


def rights(found):
    return [dict(name=r.name, value=r.value) for r in found]


def readings(c, ex):
    """Each part: the items it reads, as (result key, reading name, call,
    conversion of what the call returns)."""
    same = None
    return {
        "version": [("version", "version", c.version, same),
                    ("version_raw", "version_raw", c.version_raw, same)],
        "status": [("status", "status", c.all_statuses, status_word)],
        "database": [("database.status", "database_status", c.database_status, same),
                     ("database.state", "state", c.state, same),
                     ("database.clock_status", "clock_status", c.clock_status, same)],
        "cluster": [("in_failover_cluster", "in_failover_cluster", c.in_failover_cluster,
                     same)],
        "accounts": [("accounts.system", "system_account", c.system_account, account),
                     ("accounts.service", "service_account", c.service_account, account)],
        "bpc": [("bpc", "bpc", c.bpc_parameters,
                 lambda b: dict(workspace=b.workspace, active_date=b.active_date))],
        "audit": [("audit", "audit", c.audit_trail,
                   lambda a: dict(value1=a.value1, value2=a.value2, text1=a.text1,
                                  text2=a.text2))],
        "rights": [("rights", "rights", c.rights_ex if ex else c.rights, rights)],
        "roles": [("roles", "roles", c.roles_ex if ex else c.roles, entries)],
        "acl": [("acl", "acl", c.acl_ex if ex else c.acl, entries)],
        "tasks": [("tasks", "tasks", c.task_list, packed_list)],
        "subsystems": [("subsystems", "subsystems", c.subsystem_list, packed_list)],
    }


def gather(module, parts):
    """What ``parts`` read, and the readings the server refused."""
    read = Reader(module)
    table = readings(module.client, module.params["ex"])
    out = {}
    for part in PARTS:
        if part not in parts:
            continue
        for key, name, call, convert in table[part]:
            found = read(name, call)
            if found is not None and convert is not None:
                found = convert(found)
            if "." in key:
                where, inner = key.split(".")
                out.setdefault(where, {})[inner] = found
            else:
                out[key] = found
    return out, read.unavailable


def main():
    module = TalvaneModule(argument_spec(
        gather_subset=dict(type="list", elements="str", default=["all"], aliases=["gather"]),
        ex=dict(type="bool", default=False)))
    parts, wrong = subsets(module.params["gather_subset"])
    if wrong:
        module.fail_json(msg=wrong)
    out, unavailable = gather(module, parts)
    module.exit_json(changed=False, gathered=parts, unavailable=unavailable, **out)


if __name__ == "__main__":
    main()
