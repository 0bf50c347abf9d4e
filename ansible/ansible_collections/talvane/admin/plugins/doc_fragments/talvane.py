# -*- coding: utf-8 -*-
"""The options and notes every talvane.admin module shares."""

from __future__ import absolute_import, division, print_function

__metaclass__ = type


class ModuleDocFragment(object):
    """The server, timeout and pmap_port options, and where the modules run."""

    DOCUMENTATION = r'''
options:
  server:
    description:
      - Host name or address of the task server.
      - Defaults to the inventory host's C(ansible_host), else its inventory name.
      - Every module of the collection is in the action group
        C(talvane.admin.talvane), so that C(module_defaults) sets it, and the
        other options they share, once for all of them
        (C(group/talvane.admin.talvane)).
    type: str
  timeout:
    description:
      - Seconds that the module's whole work may take - every call it makes
        to the server together, not each of them - each call given what is
        left. A call that the time ends fails the task with C(code) -180,
        C(timed_out) true and C(outcome) C(timeout) (C(unknown) for a write
        that went out unanswered, which may have been carried out); a call
        due after the time has run out sends nothing.
      - Without it, each call is bounded by the library's own limits (up to
        a minute for a read that gets no answer).
      - A positive number; module_defaults can set it for the action group.
    type: float
  pmap_port:
    description:
      - The port of the server's portmapper (1 to 65535), given to the
        C(talvane_admin) client of the module's calls.
      - Without it, the runtime's, 111 or the environment's
        C(ONCRPC_PMAP_PORT); with it, that variable is not read.
    type: int
requirements:
  - The C(talvane_admin) Python package on the control node, importable by the
    interpreter that runs the module (for instance through C(PYTHONPATH)).
  - The C(admin_client) library, found through C(TALVANE_ADMIN_LIBRARY), a copy
    beside the package, or the system loader.
notes:
  - The module runs on the control node (connection C(local), or
    C(delegate_to) C(localhost)) and reaches the server through the
    C(admin_client) library; Ansible's forks give the parallelism.
  - A request is sent once, never again; check mode sends no write at all.
  - Every result names the server it reached as C(server), and a failure's
    C(msg) starts with it, also where the task's arguments are refused. A
    failure of a call returns C(code) and C(message), the library's result
    code and message, and C(export), the library export that failed (or in
    check mode would fail); after a call that did not reach the server
    (-180, -110) also C(diagnosis), why (C(cause), C(found), C(next)).
    C(outcome) is how the failed call ended - C(failed), C(timeout),
    C(unknown) (a write went out and got no answer) or C(not-started) - and
    C(timed_out) and C(write_sent) say whether its time ran out and whether
    a write of it went out.
  - Every value the task would send is checked before anything is read or
    decided, by the checks of the C(talvane_admin) package, so that check
    mode and the run fail alike on it.
attributes:
  check_mode:
    support: full
    description:
      - Reads the server and reports what the run would do - the same
        change, or the same failure where the run would fail; sends no write.
'''
