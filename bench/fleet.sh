#!/usr/bin/env bash
# The console's --servers against a shell loop and the Python package's
# fleet.run: the status of HOSTS
# simulated hosts (default 1,000, one simulator serving them all), timed
# in one run and given as ratios, then of LARGE hosts (default 10,000).
# With BASELINE (another build's talvane-admin, such as the last
# release's), its --servers runs beside this one's on the same hosts and
# the ratio of the two is given: this console's fleet is to be no slower.
#   bench/fleet.sh TOOLS_DIR [HOSTS] [REPETITIONS] [LARGE] [BASELINE]
# TOOLS_DIR holds admin/talvane-admin and tasksrv-sim/talvane-tasksrv-sim
# (build/linux/tools, build/bench/tools). Prints a Markdown table; exits 1
# when a goal is missed (at most 0.2 of the xargs time; with 100 ms on
# every reply, all answered within 2 s at the default --parallel; 10,000
# hosts within 1.5 s on 16 cores, scaled by the cores here) or a host did
# not answer.
set -euo pipefail
tools=$1
hosts=${2:-1000}
reps=${3:-3}
large=${4:-10000}
baseline=${5:-}
admin=$tools/admin/talvane-admin
sim=$tools/tasksrv-sim/talvane-tasksrv-sim
source "$(dirname "$0")/../tests/support/harness.sh"  # start_sim, $tmp, the EXIT trap

# 127.0.0.2 onwards, N addresses, one a line.
addresses() {
  for ((i = 2; i < $1 + 2; i++)); do
    echo "127.$((i / 65536)).$((i / 256 % 256)).$((i % 256))"
  done
}
addresses "$hosts" >"$tmp/hosts"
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
by_large() { "$admin" --servers "@$tmp/large" status; }
by_baseline() { "$baseline" --servers "@$tmp/hosts" status; }
# The Python package's fleet.run of the same reads, with the build's
# libraries (TOOLS_DIR's build tree) and the source tree's package: the
# seconds of the call itself, the interpreter's start aside, appended to
# FILE.
build_dir=$(cd "$tools/.." && pwd)
python_seconds() {
  PYTHONPATH="$(dirname "$0")/../python" \
  TALVANE_ADMIN_LIBRARY="$build_dir/admin_client/libadmin_client.so" \
  TALVANE_ENGINE_LIBRARY="$build_dir/admin_client/libtalvane_engine.so" \
    /usr/bin/python3 -c '
import sys, time
from talvane_admin import fleet
hosts = open(sys.argv[1]).read().split()
start = time.perf_counter()
results = fleet.run(hosts, "all_statuses")
took = time.perf_counter() - start
if not all(r.outcome == "ok" for r in results):
    sys.exit("bench: not every host answered fleet.run")
print(f"{took:.6f}")' "$tmp/hosts" >>"$1"
}
by_baseline_large() { "$baseline" --servers "@$tmp/large" status; }
# Rows of result 0 under the heading: SERVER, then CODE.
every_answer() { [ "$(awk 'NR > 1 && $2 == "0"' "$tmp/out" | wc -l)" = "${1:-$hosts}" ]; }

fleet plain
export ONCRPC_PMAP_PORT=$plain_port
: >"$tmp/xargs.times"
: >"$tmp/servers.times"
: >"$tmp/baseline.times"
: >"$tmp/python.times"
for ((r = 0; r < reps; r++)); do  # interleaved, so load moves both alike
  seconds by_xargs >>"$tmp/xargs.times"
  # (the goals, and fleet.run beside the console, are for 1,000 hosts)
  [ "$hosts" -lt 1000 ] || python_seconds "$tmp/python.times"
  seconds by_servers >>"$tmp/servers.times"
  every_answer || { echo "bench: not every host answered --servers" >&2; exit 1; }
  if [ -n "$baseline" ]; then
    seconds by_baseline >>"$tmp/baseline.times"
    every_answer || { echo "bench: not every host answered the baseline" >&2; exit 1; }
  fi
done

fleet delayed --delay 7=100
ONCRPC_PMAP_PORT=$delayed_port
: >"$tmp/delayed.times"
for ((r = 0; r < reps; r++)); do
  seconds by_servers >>"$tmp/delayed.times"
  every_answer || { echo "bench: not every delayed host answered" >&2; exit 1; }
done

if [ "$hosts" -ge 1000 ]; then
  addresses "$large" >"$tmp/large"
  last=$(tail -n 1 "$tmp/large")
  fleet large
  ONCRPC_PMAP_PORT=$large_port
  : >"$tmp/large.times"
  : >"$tmp/baseline_large.times"
  for ((r = 0; r < reps; r++)); do
    seconds by_large >>"$tmp/large.times"
    every_answer "$large" || { echo "bench: not every one of $large hosts answered" >&2; exit 1; }
    if [ -n "$baseline" ]; then
      seconds by_baseline_large >>"$tmp/baseline_large.times"
      every_answer "$large" || { echo "bench: the baseline missed hosts of $large" >&2; exit 1; }
    fi
  done
fi

x=$(median <"$tmp/xargs.times")
s=$(median <"$tmp/servers.times")
d=$(median <"$tmp/delayed.times")
calc() { awk "BEGIN { print ($1) }"; }
ratio=$(calc "$s / $x")
cores=$(nproc)
# 1.5 s on 16 cores; the work is the cores', so scaled by their number.
large_goal=$(calc "1.5 * 16 / $cores")
printf '| measurement (%d hosts, %d cores, median of %d) | seconds | ratio to xargs | goal |\n' \
  "$hosts" "$(nproc)" "$reps"
printf '|---|---:|---:|---|\n'
printf '| `xargs -P %d` of `talvane-admin --server H status` | %.3f | 1.00 | - |\n' "$(nproc)" "$x"
printf '| `talvane-admin --servers @FILE status` | %.3f | %.2f | at most 0.20 |\n' "$s" "$ratio"
printf '| the same, 100 ms on every reply (`--delay 7=100`) | %.3f | - | at most 2 s |\n' "$d"
status=0
if [ "$hosts" -lt 1000 ]; then echo "(the goals are for 1,000 hosts)"; exit 0; fi
p=$(median <"$tmp/python.times")
python_ratio=$(calc "$p / $s")
printf '| Python `fleet.run(hosts, "all_statuses")`, the call itself | %.3f | %.2f of --servers | at most 1.20 of --servers |\n' \
  "$p" "$python_ratio"
l=$(median <"$tmp/large.times")
printf '| `talvane-admin --servers @FILE status`, %d hosts | %.3f | - | at most %.2f s |\n' \
  "$large" "$l" "$large_goal"
if [ -n "$baseline" ]; then
  b=$(median <"$tmp/baseline.times")
  bl=$(median <"$tmp/baseline_large.times")
  printf '| baseline `--servers @FILE status`, %d hosts | %.3f | - | - |\n' "$hosts" "$b"
  printf '| baseline `--servers @FILE status`, %d hosts | %.3f | - | - |\n' "$large" "$bl"
  printf '| this console to the baseline, %d hosts | %.2f | - | at most 1.00 |\n' "$hosts" \
    "$(calc "$s / $b")"
  printf '| this console to the baseline, %d hosts | %.2f | - | at most 1.00 |\n' "$large" \
    "$(calc "$l / $bl")"
fi
if [ "$(calc "$ratio > 0.2")" = 1 ]; then echo "goal missed: --servers over 0.2 of xargs"; status=1; fi
if [ "$(calc "$d > 2")" = 1 ]; then echo "goal missed: delayed fleet over 2 s"; status=1; fi
if [ "$(calc "$python_ratio > 1.2")" = 1 ]; then
  echo "goal missed: fleet.run over 1.2 times --servers"
  status=1
fi
if [ "$(calc "$l > $large_goal")" = 1 ]; then
  echo "goal missed: $large hosts over $large_goal s"
  status=1
fi
exit $status
