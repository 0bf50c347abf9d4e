# Shared by the console tests: sourced after `admin` is set. The harness
# (tests/support/harness.sh) gives expect, check, matches, lacks and
# finish; `s` holds the server option, `ok` the quiet standard error of a
# success, `input` the standard input of each run (/dev/null unless set).
source "$(dirname "${BASH_SOURCE[0]}")/../support/harness.sh"
