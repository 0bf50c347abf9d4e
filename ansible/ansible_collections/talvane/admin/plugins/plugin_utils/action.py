# -*- coding: utf-8 -*-
"""The action every talvane.admin module runs under: the module runs where
the task runs (the control node, with connection local or delegate_to
localhost); server, when the task and its module_defaults leave it out, is
the inventory host's ansible_host, else its inventory name. Every failure
names the server, also one where the module did not run to its end."""

from __future__ import absolute_import, division, print_function

__metaclass__ = type

from ansible.plugins.action import ActionBase


class TalvaneAction(ActionBase):
    """Fills in server, then runs the module once."""

    TRANSFERS_FILES = False

    def run(self, tmp=None, task_vars=None):
        task_vars = task_vars or {}
        result = super(TalvaneAction, self).run(tmp, task_vars)
        del tmp  # not used
        args = dict(self._task.args)
        if not args.get("server"):
            # Under delegate_to, task_vars hold the inventory host's own
            # variables; the delegate's are apart in ansible_delegated_vars.
            host = task_vars.get("ansible_host") or task_vars.get("inventory_hostname")
            if host:
                args["server"] = host
        result.update(self._execute_module(module_name=self._task.action, module_args=args,
                                           task_vars=task_vars))
        if result.get("failed") and not result.get("server") and isinstance(args.get("server"), str):
            result["server"] = args["server"]
            msg = result.get("msg")
            if isinstance(msg, str) and not msg.startswith(args["server"] + ": "):
                result["msg"] = "%s: %s" % (args["server"], msg)
        return result
