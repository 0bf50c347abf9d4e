# -*- coding: utf-8 -*-
"""Which readings talvane_info's gather_subset names."""

from __future__ import absolute_import, division, print_function

__metaclass__ = type

import pytest

from ansible_collections.talvane.admin.plugins.modules.talvane_info import MIN, PARTS, subsets

ALL_BUT = dict((part, [p for p in PARTS if p != part]) for part in PARTS)


@pytest.mark.parametrize("wanted, parts", [
    (["all"], PARTS),
    (["min"], MIN),
    (["acl", "version"], ["version", "acl"]),  # in the readings' order
    (["!tasks"], ALL_BUT["tasks"]),
    (["all", "!tasks"], ALL_BUT["tasks"]),
    (["!all"], MIN),
    (["!all", "acl"], MIN + ["acl"]),
    (["min", "!status"], ["version", "database"]),
    (["!min"], [p for p in PARTS if p not in MIN]),
    (["acl", "!acl"], []),
    ([], []),
])
def test_subsets(wanted, parts):
    assert subsets(wanted) == (parts, None)


@pytest.mark.parametrize("wanted, named", [(["acl", "nosuch"], "nosuch"), (["!bogus"], "!bogus"),
                                           (["ACL"], "ACL")])
def test_an_unknown_subset_is_named(wanted, named):
    parts, wrong = subsets(wanted)
    assert parts is None
    assert wrong.startswith("gather_subset: %s not known; the subsets are all, min, version," % named)
