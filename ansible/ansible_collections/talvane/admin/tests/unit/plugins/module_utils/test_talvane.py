# -*- coding: utf-8 -*-
"""What the modules share: failures that name the server, and packed lists."""

from __future__ import absolute_import, division, print_function

__metaclass__ = type

import json

import pytest

from ansible.module_utils import basic
from ansible.module_utils.common.text.converters import to_bytes

from ansible_collections.talvane.admin.plugins.module_utils.talvane import packed_entries
from ansible_collections.talvane.admin.plugins.modules import (talvane_acl, talvane_database,
                                                               talvane_info)


def outcome(module, args, capsys, monkeypatch):
    """The result a module's run prints, with ``args``."""
    monkeypatch.setattr(basic, "_ANSIBLE_ARGS", to_bytes(json.dumps({"ANSIBLE_MODULE_ARGS": args})))
    with pytest.raises(SystemExit):
        module.main()
    return json.loads(capsys.readouterr().out)


@pytest.mark.parametrize("module, args, msg", [
    (talvane_database, dict(state="running"),
     "value of state must be one of: started, stopped, got: running"),
    (talvane_acl, dict(entries=[dict(name="A", value1=1, value2=1)], colour=1),
     "Unsupported parameters for (basic.py) module: colour."),
    (talvane_acl, dict(entries=[dict(name="A", value1="x", value2=1)]),
     "argument 'value1' is of type <class 'str'> found in 'entries'."),
    (talvane_info, dict(gather_subset=["acl"]),  # the package is not importable here
     "Failed to import the required Python library (talvane_admin)"),
])
def test_a_failure_names_the_server(module, args, msg, capsys, monkeypatch):
    args["server"] = "db7.example"
    result = outcome(module, args, capsys, monkeypatch)
    assert result["failed"] is True and result["server"] == "db7.example"
    assert result["msg"].startswith("db7.example: " + msg), result["msg"]


def test_without_a_server_nothing_is_named(capsys, monkeypatch):
    result = outcome(talvane_database, dict(state="running"), capsys, monkeypatch)
    assert result["server"] is None
    assert result["msg"].startswith("value of state must be one of")


@pytest.mark.parametrize("data, entries", [
    (b"a\tb\0c\n\nd\r", [["a", "b"], ["c"], ["d"]]),
    (b"", []),
    (b"caf\xc3\xa9\t1", [[u"caf\xe9", "1"]]),
    (b"\xff", None),  # not UTF-8
    (b"a\x01b", None),  # a control byte
    (b"a\x7f", None),
])
def test_packed_entries(data, entries):
    assert packed_entries(data) == entries
