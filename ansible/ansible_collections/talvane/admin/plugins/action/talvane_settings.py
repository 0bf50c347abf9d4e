# -*- coding: utf-8 -*-
"""talvane_settings runs under the collection's action: server from the inventory host."""

from __future__ import absolute_import, division, print_function

__metaclass__ = type

from ansible_collections.talvane.admin.plugins.plugin_utils.action import (  # noqa: F401
    TalvaneAction as ActionModule)
