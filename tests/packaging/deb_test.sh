#!/usr/bin/env bash
# deb_test.sh CPACK CONFIG: the Debian packages of a build tree as an
# operator meets them. cpack -G DEB makes them; lintian finds no error in
# them; they install with dpkg -i; systemd-analyze verify passes on the
# exporter's unit, whose exposure score is "OK"; the installed console,
# simulator, exporter (also with the flags of /etc/default/talvane-exporter),
# Python package, Ansible collection and development files work; dpkg
# --purge leaves the machine as it was.
# Installing needs root: for anyone else the test is skipped (exit 77).
set -uo pipefail
cpack=$1 config=$2

packages=(libadmin-client1 libadmin-client-dev talvane-admin talvane-exporter
          python3-talvane-admin ansible-collection-talvane-admin)
if [ "$(id -u)" != 0 ]; then
  echo "SKIPPED: installing the packages with dpkg -i needs root"
  exit 77
fi
for p in "${packages[@]}"; do
  if dpkg-query -W -f '${db:Status-Status}' "$p" 2>/dev/null | grep -qv '^not-installed$'; then
    echo "SKIPPED: $p is on this machine already; the test would replace it"
    exit 77
  fi
done

source "$(dirname "$0")/../support/harness.sh"
sim=/usr/bin/talvane-tasksrv-sim
admin=/usr/bin/talvane-admin
installed=0

cleanup() {
  if [ "$installed" = 1 ]; then dpkg --purge "${packages[@]}" >/dev/null 2>&1; fi
  harness_cleanup
}
trap cleanup EXIT

if ! "$cpack" -G DEB --config "$config" -B "$tmp/cpack" >"$tmp/cpack.log" 2>&1; then
  cat "$tmp/cpack.log"
  fail "cpack -G DEB"
  finish
fi
debs=("$tmp"/cpack/*.deb)
names=$(for d in "${debs[@]}"; do dpkg-deb -f "$d" Package; done | sort | tr '\n' ' ')
if [ "$names" != "$(printf '%s\n' "${packages[@]}" | sort | tr '\n' ' ')" ]; then
  fail "cpack made ${names:-nothing}"
  finish
fi

lint=$(lintian --fail-on error "${debs[@]}" 2>&1) && rc=0 || rc=$?
if [ "$rc" = 0 ] && lacks "$lint" $'(^|\n)E: '; then pass; else fail "lintian: $lint"; fi

# Every path of the packages, and what dpkg and systemd's helpers keep about
# them: none of it may differ after the purge.
paths=$(for d in "${debs[@]}"; do dpkg-deb -c "$d"; done |
        awk '{print $6}' | sed 's,^\.,,; s,/$,,' | grep . | sort -u)
for f in $paths; do
  if [ -f "$f" ] || [ -L "$f" ]; then
    echo "SKIPPED: $f exists already; the packages would replace it"
    exit 77
  fi
done
snapshot() {
  local f
  for f in $paths; do [ -e "$f" ] || [ -L "$f" ] && echo "$f"; done
  find /etc /var/lib/systemd /var/lib/dpkg/info -name '*talvane*' -o -name '*admin-client*' \
       -o -name '*admin_client*' 2>/dev/null
  getent passwd talvane-exporter
  getent group talvane-exporter
  ldconfig -p | grep admin_client
  for f in "${packages[@]}"; do dpkg-query -W -f '${Package} ${db:Status-Status}\n' "$f" 2>/dev/null; done
}
before=$(snapshot | sort)

installed=1
if dpkg -i "${debs[@]}" >"$tmp/dpkg.log" 2>&1; then
  pass
else
  cat "$tmp/dpkg.log"
  fail "dpkg -i"
  finish
fi

unit=/usr/lib/systemd/system/talvane-exporter.service
verify=$(systemd-analyze verify "$unit" 2>&1) && rc=0 || rc=$?
if [ "$rc" = 0 ] && lacks "$verify" talvane-exporter; then pass; else fail "systemd-analyze verify: $verify"; fi
# The hardening as systemd weighs it: an exposure of at most 1.5 (--threshold
# is in tenths); the unit scores 1.2.
exposure=$(systemd-analyze security --offline=true --threshold=15 "$unit" 2>&1) && rc=0 || rc=$?
check "the unit's exposure: $(tail -n 1 <<<"$exposure")" [ "$rc" = 0 ]
check "the library is in the loader's cache" \
  grep -Eq 'libadmin_client\.so\.1 .*=> (/usr)?/lib/' <<<"$(ldconfig -p)"
check "the console finds the system's library" lacks "$(readelf -d "$admin")" 'R(UN)?PATH'

# The installed console against the installed simulator.
start_sim fleet
expect_run "console: db status" fleet 0 '"databaseStatus": ?1' '' -- --json db status
check "manual pages" sh -c 'man -w talvane-admin talvane-tasksrv-sim talvane-exporter >/dev/null'

# The installed exporter, with the flags the service gives it.
probe() { /usr/bin/python3 -c 'import sys, urllib.request; print(urllib.request.urlopen(sys.argv[1], timeout=10).read().decode())' "$1"; }
start_exporter() {
  ONCRPC_PMAP_PORT=$fleet_port /usr/bin/talvane-exporter "$@" >"$tmp/exporter.out" 2>"$tmp/exporter.log" &
  exporter_pid=$!
  harness_started+=("$exporter_pid")
  for _ in $(seq 1 100); do
    address=$(sed -n 's/^talvane-exporter: listening on //p' "$tmp/exporter.out")
    [ -n "$address" ] && return 0
    sleep 0.05
  done
  cat "$tmp/exporter.log"
  return 1
}
if start_exporter --web.listen-address 127.0.0.1:0; then
  got=$(probe "http://$address/probe?target=127.0.0.1")
  check "exporter: the host is up" matches "$got" $'(^|\n)talvane_up 1\n'
  check "exporter: its database runs" matches "$got" $'(^|\n)talvane_database_status 1\n'
  kill "$exporter_pid"
else
  fail "the installed exporter did not start"
fi
# shellcheck disable=SC1091
ARGS=$(. /etc/default/talvane-exporter && echo "$ARGS")
check "/etc/default/talvane-exporter gives flags" [ -n "$ARGS" ]
if /usr/bin/python3 -c 'import socket; socket.create_server(("127.0.0.1", 9786)).close()' 2>/dev/null; then
  # shellcheck disable=SC2086
  if start_exporter $ARGS; then
    check "exporter: the default flags" [ "$address" = 127.0.0.1:9786 ]
    check "exporter: its own metrics" matches "$(probe "http://$address/metrics")" talvane_exporter_probes_total
    kill "$exporter_pid"
  else
    fail "the exporter did not start with the flags of /etc/default/talvane-exporter"
  fi
else
  echo "note: 127.0.0.1:9786 is in use; the default flags were not run"
fi

# The Python package loads the system's library; the collection is where
# ansible-core looks for collections; the development files build a program.
python=$(cd / && env -u PYTHONPATH -u TALVANE_ADMIN_LIBRARY ONCRPC_PMAP_PORT=$fleet_port /usr/bin/python3 -c '
import talvane_admin
print(talvane_admin.__file__, talvane_admin.Client("127.0.0.1").database_status())' 2>&1)
check "python: installed package, system library ($python)" \
  matches "$python" '^/usr/lib/python3/dist-packages/talvane_admin/__init__\.py 1$'
mkdir -p "$tmp/home"
ansible=$(cd "$tmp" && env -u ANSIBLE_COLLECTIONS_PATH -u ANSIBLE_COLLECTIONS_PATHS -u PYTHONPATH \
          HOME="$tmp/home" ONCRPC_PMAP_PORT=$fleet_port ANSIBLE_PYTHON_INTERPRETER=/usr/bin/python3 \
          /usr/bin/ansible localhost -c local -m talvane.admin.talvane_info -a server=127.0.0.1 2>&1) && rc=0 || rc=$?
if [ "$rc" = 0 ] && matches "$ansible" 'SUCCESS'; then pass; else fail "ansible: $ansible"; fi
cat >"$tmp/unmask.c" <<'C'
#include <stdio.h>
#include <talvane_admin.h>
int main(void) {
  int32_t bits1to2 = 0, bit0 = 0, bit3 = 0;
  UnmaskTalvaneStatuses(9, &bits1to2, &bit0, &bit3);
  printf("%d %d %d\n", bits1to2, bit0, bit3);
  return 0;
}
C
# shellcheck disable=SC2046
if cc -o "$tmp/unmask" "$tmp/unmask.c" $(pkg-config --cflags --libs talvane-admin) 2>"$tmp/cc.log"; then
  check "dev: a program built with pkg-config" [ "$("$tmp/unmask")" = "0 1 1" ]
else
  fail "dev: cc with pkg-config: $(cat "$tmp/cc.log")"
fi
stop_sims

if dpkg --purge "${packages[@]}" >"$tmp/dpkg.log" 2>&1; then
  pass
  installed=0
else
  cat "$tmp/dpkg.log"
  fail "dpkg --purge"
fi
after=$(snapshot | sort)
check "the purge leaves the machine as it was: $(diff <(echo "$before") <(echo "$after"))" \
  [ "$before" = "$after" ]
finish
