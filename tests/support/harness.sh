# The shell harness: sourced by the shell tests, tests/with_sim.sh,
# scripts/demo.sh and bench/fleet.sh. Safe under `set -euo pipefail`.
#
# Simulators (the binary in $sim; files under $harness_dir, default $tmp):
#   start_sim NAME ARGS...   runs `$sim --port 0 ARGS` and waits for the port
#                            it prints: $NAME_pid, $NAME_port; its standard
#                            output in NAME.out, its standard error in
#                            NAME.log. Fails, showing the log, when it does
#                            not start.
#   stop_sim NAME [SIGNAL]   stops it (SIGTERM unless told) and waits; its
#                            exit status in $stopped
#   stop_sims                stops every simulator still running (the EXIT
#                            trap does it too)
# Console runs (the binary in $admin):
#   run NAME ARGS...         talvane-admin --server 127.0.0.1 ARGS against
#                            simulator NAME: $out, $err, $rc
#   expect NAME STATUS STDOUT_PATTERN STDERR_PATTERN -- ARGS...
#                            talvane-admin ARGS (standard input from $input,
#                            the environment as it is), both outputs checked
#                            against extended regular expressions (^ and $
#                            anchor the whole output)
#   expect_run NAME SIM STATUS STDOUT_PATTERN STDERR_PATTERN -- ARGS...
#                            the same through `run SIM ARGS`
# The tally:
#   pass, fail TEXT          one result
#   check NAME COMMAND...    a passing COMMAND passes; matches TEXT PATTERN
#                            and lacks TEXT PATTERN are two such commands
#   finish                   prints the tally and exits with the verdict
#
# Sourcing makes $tmp (a fresh directory, unless set before) and an EXIT
# trap that stops the simulators and removes the directory it made. A
# script with a trap of its own calls harness_cleanup from it.

passed=0 failed=0
harness_started=()
harness_made_tmp=""
if [ -z "${tmp:-}" ]; then
  tmp=$(mktemp -d)
  harness_made_tmp=$tmp
fi
input=${input:-/dev/null}
s=(--server 127.0.0.1)
ok='^$'  # success is quiet

harness_cleanup() {
  stop_sims
  if [ -n "$harness_made_tmp" ]; then rm -rf "$harness_made_tmp"; fi
  harness_made_tmp=""
}
trap harness_cleanup EXIT

start_sim() {
  local name=$1 dir=${harness_dir:-$tmp} port="" pid
  shift
  "$sim" --port 0 "$@" >"$dir/$name.out" 2>"$dir/$name.log" &
  pid=$!
  harness_started+=("$pid")
  for _ in $(seq 1 200); do
    port=$(head -n 1 "$dir/$name.out" 2>/dev/null | tr -dc 0-9)
    [ -n "$port" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  printf -v "${name}_pid" %s "$pid"
  printf -v "${name}_port" %s "$port"
  if [ -z "$port" ]; then
    echo "simulator $name did not start:" >&2
    cat "$dir/$name.log" >&2
    return 1
  fi
}

stop_sim() {
  local pid_var="${1}_pid" p rest=()
  kill "-${2:-TERM}" "${!pid_var}" 2>/dev/null || true
  wait "${!pid_var}" 2>/dev/null && stopped=0 || stopped=$?
  for p in "${harness_started[@]}"; do [ "$p" = "${!pid_var}" ] || rest+=("$p"); done
  harness_started=("${rest[@]}")  # its pid is free for others now
}

stop_sims() {
  local p
  for p in "${harness_started[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${harness_started[@]}"; do wait "$p" 2>/dev/null || true; done
  harness_started=()
}

pass() { passed=$((passed + 1)); }
fail() {
  failed=$((failed + 1))
  echo "FAILED: $*"
}
check() {
  local name=$1
  shift
  if "$@"; then pass; else fail "$name"; fi
}
matches() { [[ "$1" =~ $2 ]]; }
lacks() { ! [[ "$1" =~ $2 ]]; }

# The outcome of one console run ($out, $err, $rc) against what NAME wants.
harness_verdict() {
  local name=$1 status=$2 out_pattern=$3 err_pattern=$4
  if [ "$rc" = "$status" ] && [[ "$out" =~ $out_pattern ]] && [[ "$err" =~ $err_pattern ]]; then
    pass
  else
    fail "$name (exit $rc, want $status)"
    echo "  stdout: $out"
    echo "  stderr: $err"
  fi
}

run() {
  local port_var="${1}_port"
  shift
  out=$(ONCRPC_PMAP_PORT=${!port_var} "$admin" --server 127.0.0.1 "$@" 2>"$tmp/err") && rc=0 || rc=$?
  err=$(cat "$tmp/err")
}

expect() {
  local name=$1 status=$2 out_pattern=$3 err_pattern=$4 out err rc
  shift 5
  out=$("$admin" "$@" <"$input" 2>"$tmp/err") && rc=0 || rc=$?
  err=$(cat "$tmp/err")
  harness_verdict "$name" "$status" "$out_pattern" "$err_pattern"
}

expect_run() {
  local name=$1 which=$2 status=$3 out_pattern=$4 err_pattern=$5
  shift 6
  run "$which" "$@"
  harness_verdict "$name" "$status" "$out_pattern" "$err_pattern"
}

finish() {
  echo "$passed passed, $failed failed"
  [ "$failed" = 0 ] && exit 0
  exit 1
}
