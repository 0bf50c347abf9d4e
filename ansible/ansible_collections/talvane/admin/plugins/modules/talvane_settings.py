#!/usr/bin/python
# -*- coding: utf-8 -*-

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r'''
module: talvane_settings
short_description: Keeps the audit trail, BPC parameters and system account of a Talvane task server
description:
  - Reads each setting given, compares it, and writes it only when it differs.
  - A setting's part left out keeps the value the server has.
  - Every value given is checked before anything is read, by the checks of
    the C(talvane_admin) package; one it would refuse fails the task, in
    check mode too, and nothing is sent.
version_added: 1.0.0
author:
  - admin_client maintainers (@talvane-admin)
options:
  audit:
    description: The audit trail's two values.
    type: dict
    suboptions:
      value1:
        description: The first value (32-bit).
        type: int
      value2:
        description: The second value (32-bit).
        type: int
  bpc:
    description: The BPC parameters.
    type: dict
    suboptions:
      workspace:
        description: The BPC workspace.
        type: str
      active_date:
        description: The BPC active date.
        type: str
  system_account:
    description:
      - The Talvane system account. Once one is set, the server takes a new one
        only from a caller who is that account (-119 otherwise).
    type: dict
    suboptions:
      domain:
        description: The account's domain.
        type: str
        required: true
      user:
        description: The account's user name.
        type: str
        required: true
extends_documentation_fragment:
  - talvane.admin.talvane
attributes:
  diff_mode:
    support: full
    description: Shows each setting before and after.
'''

EXAMPLES = r'''
- name: BPC parameters and audit trail as the fleet keeps them
  talvane.admin.talvane_settings:
    bpc:
      workspace: WS-FLEET
      active_date: "2025-07-01"
    audit:
      value1: 1
      value2: 30
'''

RETURN = r'''
settings:
  description: The settings given, after the task (in check mode, as they would be).
  returned: success
  type: dict
  sample: {bpc: {workspace: WS-FLEET, active_date: "2025-07-01"}}
audit_reply:
  description: The server's reply text to an audit trail write.
  returned: when the audit trail was written
  type: str
actions:
  description:
    - The settings written (in check mode, that would be); after a failure,
      those before it.
  returned: always
  type: list
  elements: str
  sample: [bpc]
'''

from ansible_collections.talvane.admin.plugins.module_utils.talvane import (
    TalvaneModule, argument_spec, talvane_admin)

SYSTEM_ACCOUNT_OPEN = -103  # no system account set yet


def read_system_account(module):
    try:
        account = module.client.system_account()
    except talvane_admin.TalvaneAdminError as e:
        if e.code == SYSTEM_ACCOUNT_OPEN:
            return None
        module.fail_error(e)
    return dict(domain=account.domain, user=account.user)


def check_values(module):
    """Every value given, checked before anything is read; a part left out
    is the server's, which the client takes back as it was read."""
    p = module.params
    if p["audit"]:
        module.check("audit", "set_audit_trail",
                     *[0 if p["audit"][k] is None else p["audit"][k] for k in ("value1", "value2")])
    if p["bpc"]:
        module.check("bpc", "set_bpc_parameters",
                     *["" if p["bpc"][k] is None else p["bpc"][k]
                       for k in ("workspace", "active_date")])
    if p["system_account"]:
        module.check("system_account", "set_system_account", p["system_account"]["domain"],
                     p["system_account"]["user"])


def main():
    module = TalvaneModule(argument_spec(
        audit=dict(type="dict", options=dict(value1=dict(type="int"), value2=dict(type="int"))),
        bpc=dict(type="dict", options=dict(workspace=dict(type="str"),
                                           active_date=dict(type="str"))),
        system_account=dict(type="dict", options=dict(domain=dict(type="str", required=True),
                                                      user=dict(type="str", required=True)))),
        required_one_of=[["audit", "bpc", "system_account"]])
    p = module.params
    c = module.client
    before, after = {}, {}
    result = {}

    check_values(module)
    if p["audit"]:
        trail = module.call(c.audit_trail)
        before["audit"] = dict(value1=trail.value1, value2=trail.value2)
    if p["bpc"]:
        bpc = module.call(c.bpc_parameters)
        before["bpc"] = dict(workspace=bpc.workspace, active_date=bpc.active_date)
    if p["system_account"]:
        before["system_account"] = read_system_account(module)
    for key in before:
        # What the task leaves out keeps the server's value.
        after[key] = dict(before[key] or {})
        after[key].update((k, v) for k, v in p[key].items() if v is not None)

    for key in ("audit", "bpc", "system_account"):
        if key not in before or before[key] == after[key]:
            continue
        a = after[key]
        if key == "audit":
            module.write(key, lambda: result.update(
                audit_reply=c.set_audit_trail(a["value1"], a["value2"])))
        elif key == "bpc":
            module.write(key, c.set_bpc_parameters, a["workspace"], a["active_date"])
        else:
            module.write(key, c.set_system_account, a["domain"], a["user"])

    module.exit_diff("settings", before, after, settings=after, **result)


if __name__ == "__main__":
    main()
