#!/usr/bin/env bash
# Runs a Windows test binary under Wine, quietly.
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
exec wine "$@"
