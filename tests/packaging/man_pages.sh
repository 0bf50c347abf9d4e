#!/usr/bin/env bash
# man_pages.sh ADMIN SIM DOCDIR [EXPORTER]: the manual pages document what
# the tools' --help shows. Compared: the console's commands, its global
# options and its command options, the simulator's options, and the
# exporter's options when it is built; each page also renders without groff
# warnings.
set -uo pipefail
admin=$1 sim=$2 doc=$3 exporter=${4:-}
source "$(dirname "$0")/../support/harness.sh"

same() {  # same WHAT EXPECTED(help) ACTUAL(page)
  if [ "$2" = "$3" ]; then
    pass
  else
    fail "$1: --help and the manual page differ"
    diff <(echo "$2") <(echo "$3") | sed -n 's/^</  only in --help:/p; s/^>/  only in the page:/p'
  fi
}

# help_block HEADING: the lines of a --help block, from the line that starts
# with HEADING to the next blank line.
help_block() {
  awk -v heading="$1" '
    index($0, heading) == 1 { inside = 1; next }
    inside && NF == 0 { exit }
    inside { print }'
}

# A command's words: the leading lowercase words of a synopsis
# ("db start" of "db start [--cluster] OPTS").
command_words() {
  awk '{
    out = ""
    for (i = 1; i <= NF && $i ~ /^[a-z][a-z0-9-]*$/; ++i) out = out (out == "" ? "" : " ") $i
    if (out != "") print out
  }' | sort -u
}

# page_tags PAGE SECTION: the .TP tags of one section of a page, as plain
# text (font changes, quotes and escaped hyphens taken out).
page_tags() {
  awk -v section="$2" '
    /^\.SH/ { sub(/^\.SH[ \t]+/, ""); gsub(/"/, ""); inside = ($0 == section); next }
    inside && /^\.TP/ { tag = 1; next }
    inside && tag {
      tag = 0
      line = $0
      sub(/^\.[A-Z]+[ \t]*/, "", line)
      gsub(/\\f[BIRP]|\\f\([A-Z][A-Z]|"/, "", line)
      gsub(/\\-/, "-", line)
      print line
    }' "$1"
}

help=$("$admin" --help) || { echo "FAIL talvane-admin --help exited $?"; failed=$((failed + 1)); }
# A synopsis ends where two spaces set off the summary.
# A summary's further lines are indented further.
commands=$(echo "$help" | help_block "Commands:" | grep '^  [^ ]' | sed 's/^ *//; s/  .*//' |
           command_words)
[ -n "$commands" ] || { echo "FAIL no commands found in talvane-admin --help"; failed=$((failed + 1)); }
same "talvane-admin commands" "$commands" "$(page_tags "$doc/talvane-admin.1" COMMANDS | command_words)"
# Option blocks: the first word of each entry (continuations are indented
# further).
options_of() { awk '/^  [^ ]/ { print $1 }' | sort -u; }
same "talvane-admin global options" "$(echo "$help" | help_block "Global options" | options_of)" \
      "$(page_tags "$doc/talvane-admin.1" OPTIONS | awk '{ print $1 }' | sort -u)"
same "talvane-admin command options" "$(echo "$help" | help_block "Command options" | options_of)" \
      "$(page_tags "$doc/talvane-admin.1" "COMMAND OPTIONS" | awk '{ print $1 }' | sort -u)"

sim_help=$("$sim" --help) || { echo "FAIL talvane-tasksrv-sim --help exited $?"; failed=$((failed + 1)); }
sim_options=$(echo "$sim_help" | help_block "Options" | options_of)
[ -n "$sim_options" ] || { echo "FAIL no options found in talvane-tasksrv-sim --help"; failed=$((failed + 1)); }
same "talvane-tasksrv-sim options" "$sim_options" \
      "$(page_tags "$doc/talvane-tasksrv-sim.1" OPTIONS | awk '{ print $1 }' | sort -u)"

pages=("$doc/talvane-admin.1" "$doc/talvane-tasksrv-sim.1")
if [ -n "$exporter" ]; then
  # CLI11's help: "-h,--help" stands for --help.
  exporter_options=$("$exporter" --help | help_block "Options:" | options_of | sed 's/^-[a-zA-Z],//' |
                     sort -u)
  [ -n "$exporter_options" ] || { echo "FAIL no options found in talvane-exporter --help"; failed=$((failed + 1)); }
  same "talvane-exporter options" "$exporter_options" \
        "$(page_tags "$doc/talvane-exporter.1" OPTIONS | awk '{ print $1 }' | sort -u)"
  pages+=("$doc/talvane-exporter.1")
fi

if command -v groff >/dev/null; then
  for page in "${pages[@]}"; do
    warnings=$(groff -man -ww -z "$page" 2>&1)
    same "$(basename "$page") renders cleanly" "" "$warnings"
  done
else
  echo "note: groff is not installed; the pages' rendering is not checked"
fi

finish
