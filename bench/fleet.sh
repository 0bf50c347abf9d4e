#!/usr/bin/env bash
# The console's --servers against a shell loop: the status of HOSTS
# simulated hosts (default 1,000, one simulator serving them all), timed
# in one run and given as ratios.
#   bench/fleet.sh TOOLS_DIR [HOSTS] [REPETITIONS]
# TOOLS_DIR holds admin/talvane-admin and tasksrv-sim/talvane-tasksrv-sim
# (build/linux/tools, build/bench/tools). Prints a Markdown table; exits 1
# when a goal is missed (at most a third of the xargs time; with 100 ms on
# every reply, all answered within 2 s at the default --parallel) or a
# host did not answer.
set -euo pipefail
tools=$1
hosts=${2:-1000}
reps=${3:-3}
admin=$tools/admin/talvane-admin
sim=$tools/tasksrv-sim/talvane-tasksrv-sim
source "$(dirname "$0")/../tests/support/harness.sh"  # start_sim, $tmp, the EXIT trap

# 127.0.0.2 onwards, HOSTS addresses.
for ((i = 2; i < hosts + 2; i++)); do
  echo "127.0.$((i / 256)).$((i % 256))"
done >"$tmp/hosts"
last=$(tail -n 1 "$tmp/hosts")

# The simulator of HOSTS hosts: fleet NAME ARGS... ($NAME_port).
fleet() {
  local name=$1
  shift
  start_sim "$name" --quiet --hosts "127.0.0.2-$last" "$@"
}

# Seconds RUN takes (a function of no arguments); fails when it fails.
seconds() {
  local start end
  start=$(date +%s%N)
  "$@" >"$tmp/out" 2>"$tmp/err" || { echo "bench: $1 failed:" >&2; head -n 5 "$tmp/err" >&2; exit 1; }
  end=$(date +%s%N)
  awk -v ns=$((end - start)) 'BEGIN { printf "%.6f\n", ns / 1e9 }'
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Every host's status in its own console, as many at once as there are
# cores; xargs exits nonzero when any of them did.
by_xargs() { xargs -P "$(nproc)" -I{} "$admin" --server {} status <"$tmp/hosts" >/dev/null; }
by_servers() { "$admin" --servers "@$tmp/hosts" status; }
every_answer() { [ "$(grep -c '  0  No error\.' "$tmp/out")" = "$hosts" ]; }

fleet plain
export ONCRPC_PMAP_PORT=$plain_port
: >"$tmp/xargs.times"
: >"$tmp/servers.times"
for ((r = 0; r < reps; r++)); do  # interleaved, so load moves both alike
  seconds by_xargs >>"$tmp/xargs.times"
  seconds by_servers >>"$tmp/servers.times"
  every_answer || { echo "bench: not every host answered --servers" >&2; exit 1; }
done

fleet delayed --delay 7=100
ONCRPC_PMAP_PORT=$delayed_port
: >"$tmp/delayed.times"
for ((r = 0; r < reps; r++)); do
  seconds by_servers >>"$tmp/delayed.times"
  every_answer || { echo "bench: not every delayed host answered" >&2; exit 1; }
done

x=$(median <"$tmp/xargs.times")
s=$(median <"$tmp/servers.times")
d=$(median <"$tmp/delayed.times")
calc() { awk "BEGIN { print ($1) }"; }
ratio=$(calc "$s / $x")
printf '| measurement (%d hosts, %d cores, median of %d) | seconds | ratio to xargs | goal |\n' \
  "$hosts" "$(nproc)" "$reps"
printf '|---|---:|---:|---|\n'
printf '| `xargs -P %d` of `talvane-admin --server H status` | %.3f | 1.00 | - |\n' "$(nproc)" "$x"
printf '| `talvane-admin --servers @FILE status` | %.3f | %.2f | at most 0.33 |\n' "$s" "$ratio"
printf '| the same, 100 ms on every reply (`--delay 7=100`) | %.3f | - | at most 2 s |\n' "$d"
status=0
if [ "$hosts" -lt 1000 ]; then echo "(the goals are for 1,000 hosts)"; exit 0; fi
if [ "$(calc "$ratio > 1 / 3")" = 1 ]; then echo "goal missed: --servers over a third of xargs"; status=1; fi
if [ "$(calc "$d > 2")" = 1 ]; then echo "goal missed: delayed fleet over 2 s"; status=1; fi
exit $status
