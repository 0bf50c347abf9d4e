#!/usr/bin/python
# -*- coding: utf-8 -*-

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r'''
module: talvane_task
short_description: Keeps a task definition of a Talvane task server, and whether the task runs
description:
  - Reads the registered task list and compares the task's definition and
    whether it runs with what the task asks; adds, updates, removes, starts
    or stops the task only where they differ.
  - The list's packing is the server's. Where its bytes are text (entries
    ended by a NUL or a line end, fields separated by a TAB), each entry's
    fields are read in the order I(list_fields) names. Where they are not,
    or the layout has no name, the definition cannot be compared - the
    module says so in a warning and C(compared), sends the one request the
    task asks for, and takes the server's answer that it was already so
    (-145 exists or already runs, -127 not registered, -142 not running) as
    no change. In check mode it then sends nothing and reports no change.
  - Likewise where the layout has no C(state) field, whether the task runs
    is not known - a start or stop is sent, and the server's answer that it
    already runs (-145) or is not running (-142) is no change.
  - Every value is checked before anything is read, by the checks of the
    C(talvane_admin) package; one it would refuse fails the task, in check
    mode too, and nothing is sent.
version_added: 1.0.0
author:
  - admin_client maintainers (@talvane-admin)
options:
  name:
    description: The task's name.
    type: str
    required: true
  command_line:
    description:
      - The task's command line; needed to add a task that is not registered.
      - Left out, an existing definition is not compared.
    type: str
    aliases: [command]
  texts:
    description:
      - The definition's five further texts, in order; an empty or left-out
        text is sent absent. Compared with I(command_line).
    type: list
    elements: str
    default: []
  state:
    description:
      - C(present) registered with this definition, C(absent) not registered,
        C(started) registered and running, C(stopped) registered and not running.
    type: str
    choices: [present, absent, started, stopped]
    default: present
  option:
    description: The option sent with each request, unchanged.
    type: int
    default: 0
  short_option:
    description: The 16-bit option sent with the requests that take one, unchanged.
    type: int
    default: 0
  list_fields:
    description:
      - The fields of a task list entry, in their order.
      - C(other) marks a field not compared.
    type: list
    elements: str
    choices: [name, state, command_line, text1, text2, text3, text4, text5, other]
    default: [name, state, command_line, text1, text2, text3, text4, text5]
  running_states:
    description: The values of the C(state) field that mean the task runs.
    type: list
    elements: str
    default: [running, unmapping]
extends_documentation_fragment:
  - talvane.admin.talvane
attributes:
  diff_mode:
    support: full
    description: Shows the definition and whether the task runs, before and after.
'''

EXAMPLES = r'''
- name: A nightly backup task is registered
  talvane.admin.talvane_task:
    name: NIGHTLY
    command_line: /opt/talvane/bin/backup --full
    texts: [manual, internal]

- name: It runs now
  talvane.admin.talvane_task:
    name: NIGHTLY
    state: started
'''

RETURN = r'''
compared:
  description: Whether the definition could be read from the task list and compared.
  returned: success
  type: bool
task:
  description:
    - The task after the task (in check mode, as it would be) - C(registered),
      C(running) (null where the list does not say), C(command_line), C(texts).
  returned: success
  type: dict
actions:
  description:
    - The requests sent (C(add), C(update), C(remove), C(start), C(stop);
      in check mode, those that would be); after a failure, those before it.
  returned: always
  type: list
  elements: str
'''

from ansible_collections.talvane.admin.plugins.module_utils.talvane import (
    TalvaneModule, argument_spec, packed_entries, talvane_admin)

TEXTS = 5
TASK_EXISTS = -145  # the task exists, or already runs
NOT_REGISTERED = -127
NOT_RUNNING = -142


def read_task(module):
    """The task as the list holds it (None when not registered), or
    ``False`` when the list's packing does not allow reading it."""
    p = module.params
    layout = p["list_fields"]
    entries = packed_entries(module.call(module.client.task_list))
    if entries is None or "name" not in layout:
        return False
    for entry in entries:
        fields = dict((f, entry[i] if i < len(entry) else "") for i, f in enumerate(layout))
        if fields["name"] != p["name"]:
            continue
        task = dict(registered=True,
                    command_line=fields.get("command_line"),
                    texts=[fields.get("text%d" % (i + 1)) for i in range(TEXTS)],
                    running=None)
        if "state" in layout:
            task["running"] = fields["state"] in p["running_states"]
        return task
    return None


def definition(module):
    texts = [t or None for t in module.params["texts"]]
    return talvane_admin.TaskDefinition(module.params["name"], module.params["command_line"],
                                        texts)


def same_definition(module, task):
    """Whether the registered definition is the one asked for, field by
    field where the layout has it."""
    p = module.params
    if p["command_line"] is None:
        return True
    if task["command_line"] is not None and task["command_line"] != p["command_line"]:
        return False
    wanted = [t or "" for t in p["texts"]] + [""] * (TEXTS - len(p["texts"]))
    return all(have is None or have == want for have, want in zip(task["texts"], wanted))


def compared(module, task):
    """The requests that bring the task from ``task`` to what is asked."""
    p = module.params
    state = p["state"]
    after = dict(task or dict(registered=False, command_line=None, texts=[None] * TEXTS,
                              running=False))
    actions = []
    if state == "absent":
        if task:
            actions.append("remove")
            after.update(registered=False, running=False)
        return actions, after
    if not task:
        if p["command_line"] is None:
            module.fail_json(msg="task %s is not registered: command_line is needed to add it"
                             % p["name"])
        actions.append("add")
        after.update(registered=True, running=False)
    elif not same_definition(module, task):
        actions.append("update")
    if p["command_line"] is not None:
        after.update(command_line=p["command_line"],
                     texts=list(p["texts"]) + [""] * (TEXTS - len(p["texts"])))
    if state == "started" and after["running"] is not True:
        actions.append("start")
        after["running"] = True
    if state == "stopped" and after["running"] is not False:
        actions.append("stop")
        after["running"] = False
    return actions, after


def request(module, action):
    """The client call of ``action`` and its arguments."""
    p = module.params
    c = module.client
    if action == "add":
        return c.add_task, (definition(module), -1, p["option"], p["short_option"])
    if action == "update":
        return c.update_task, (definition(module), p["option"], p["short_option"])
    if action == "remove":
        return c.remove_task, (p["name"], p["option"])
    if action == "start":
        return c.start_task, (p["name"], p["option"], p["short_option"])
    return c.stop_task, (p["name"], p["option"], p["short_option"])


# Without a readable list: the one request the state asks for, and the code
# that says the server was already so.
BLIND = {"present": ("add", TASK_EXISTS), "absent": ("remove", NOT_REGISTERED),
         "started": ("start", TASK_EXISTS), "stopped": ("stop", NOT_RUNNING)}
ALREADY = dict(BLIND.values())


def send_unless_already(module, action):
    """Sends ``action`` where the list could not say whether it is needed;
    the server's answer that it was already so is no change. Returns
    whether it changed something (in check mode nothing is sent: False)."""
    if module.check_mode:
        return False
    call, args = request(module, action)
    try:
        call(*args)
    except talvane_admin.TalvaneAdminError as e:
        if e.code != ALREADY[action]:
            module.fail_error(e)
        return False
    module.sent.append(action)
    return True


def blind(module):
    """The task's request sent without comparing; exits."""
    p = module.params
    action = BLIND[p["state"]][0]
    module.warn("the task list of %s is not packed as text with a name field: the definition "
                "of %s was not compared" % (module.server, p["name"]))
    if action == "add" and p["command_line"] is None:
        module.fail_json(msg="command_line is needed to add task %s" % p["name"])
    send_unless_already(module, action)
    module.exit_json(changed=bool(module.sent), compared=False, actions=module.sent, task=None)


def main():
    module = TalvaneModule(argument_spec(
        name=dict(type="str", required=True),
        command_line=dict(type="str", aliases=["command"]),
        texts=dict(type="list", elements="str", default=[]),
        state=dict(type="str", default="present",
                   choices=["present", "absent", "started", "stopped"]),
        option=dict(type="int", default=0),
        short_option=dict(type="int", default=0),
        list_fields=dict(type="list", elements="str",
                         default=["name", "state", "command_line"] +
                         ["text%d" % (i + 1) for i in range(TEXTS)],
                         choices=["name", "state", "command_line", "other"] +
                         ["text%d" % (i + 1) for i in range(TEXTS)]),
        running_states=dict(type="list", elements="str", default=["running", "unmapping"])))
    p = module.params
    if len(p["texts"]) > TEXTS:
        module.fail_json(msg="a task definition has at most %d further texts" % TEXTS)
    # Every value a request of the task would send, checked before anything
    # is read: the name and options, and the definition where one is given.
    module.check(None, "start_task", p["name"], p["option"], p["short_option"])
    if p["command_line"] is not None:
        module.check(None, "add_task", definition(module), -1, p["option"], p["short_option"])
    task = read_task(module)
    if task is False:
        blind(module)
    actions, after = compared(module, task)
    # A list whose layout has no state field does not say whether the task
    # runs: a start or stop is sent, and "already so" is no change.
    running_known = task is None or task["running"] is not None
    for action in actions:
        if action in ("start", "stop") and not running_known:
            send_unless_already(module, action)
        else:
            call, args = request(module, action)
            module.write(action, call, *args)
    module.exit_diff("task " + module.params["name"], task or dict(registered=False), after,
                     compared=True, task=after)


if __name__ == "__main__":
    main()
