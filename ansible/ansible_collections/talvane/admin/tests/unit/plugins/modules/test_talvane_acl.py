# -*- coding: utf-8 -*-
"""How talvane_acl plans the list it writes."""

from __future__ import absolute_import, division, print_function

__metaclass__ = type

import pytest

from ansible_collections.talvane.admin.plugins.modules.talvane_acl import plan


def e(name, value1=1, value2=1):
    return dict(name=name, value1=value1, value2=value2)


def changed(name, value1, value2, before1, before2):
    item = e(name, value1, value2)
    item["before"] = dict(value1=before1, value2=before2)
    return item


# current, wanted, state, exclusive -> desired, added, removed, changed
PLANS = [
    # At least these: a changed value in place, a new entry last, the rest kept.
    ([e("A"), e("B")], [e("B", 2), e("C")], "present", False,
     [e("A"), e("B", 2), e("C")], [e("C")], [], [changed("B", 2, 1, 1, 1)]),
    # Already so: the same list back, nothing to do.
    ([e("A"), e("B")], [e("B")], "present", False, [e("A"), e("B")], [], [], []),
    # A wanted name held twice: the first takes the values, the later goes,
    # and that list is stable on the next run.
    ([e("D", 3), e("X"), e("D", 1)], [e("D", 1)], "present", False,
     [e("D", 1), e("X")], [], [e("D", 1)], [changed("D", 1, 1, 3, 1)]),
    ([e("D", 1), e("X")], [e("D", 1)], "present", False, [e("D", 1), e("X")], [], [], []),
    # A name held twice that is not wanted stays as it is.
    ([e("X"), e("X", 2)], [e("A")], "present", False,
     [e("X"), e("X", 2), e("A")], [e("A")], [], []),
    # Exactly these, in their order.
    ([e("A"), e("B"), e("A")], [e("B"), e("A", 5)], "present", True,
     [e("B"), e("A", 5)], [], [e("A")], [changed("A", 5, 1, 1, 1)]),
    ([e("A"), e("B")], [e("B"), e("A")], "present", True, [e("B"), e("A")], [], [], []),
    # Absent: every entry of the name goes, whatever its values.
    ([e("A"), e("G", 7), e("B"), e("G")], [dict(name="G", value1=None, value2=None)], "absent",
     False, [e("A"), e("B")], [], [e("G", 7), e("G")], []),
    ([e("A")], [dict(name="G", value1=None, value2=None)], "absent", False, [e("A")], [], [], []),
]


@pytest.mark.parametrize("current, wanted, state, exclusive, desired, added, removed, changes",
                         PLANS)
def test_plan(current, wanted, state, exclusive, desired, added, removed, changes):
    assert plan(current, wanted, state, exclusive) == (desired, added, removed, changes)


@pytest.mark.parametrize("current, wanted, state, exclusive", [p[:4] for p in PLANS])
def test_a_second_run_plans_no_change(current, wanted, state, exclusive):
    desired = plan(current, wanted, state, exclusive)[0]
    again = plan(desired, wanted, state, exclusive)
    assert again == (desired, [], [], [])
