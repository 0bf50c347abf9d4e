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
  - Every result names the server it reached as C(server). A failure
    returns C(code) and C(message), the library's result code and
    message, and C(export), the library export that failed; after a call
    that did not reach the server (-180, -110) also C(diagnosis), why
    (C(cause), C(found), C(next)).
attributes:
  check_mode:
    support: full
    description: Reads the server and reports what would change; sends no write.
'''
