# -*- coding: utf-8 -*-
"""The options and notes every talvane.admin module shares."""

from __future__ import absolute_import, division, print_function

__metaclass__ = type


class ModuleDocFragment(object):
    """The server option and where the modules run."""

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
