# Shared by the simulator tests: sourced after `sim` and `admin` are set.
#   start_sim NAME ARGS...   starts a simulator on a free loopback port;
#                            $NAME_pid, $NAME_port, $tmp/NAME.log
#   stop_sim NAME [SIGNAL]   stops it (SIGTERM unless told) and waits;
#                            its exit status in $stopped
#   run NAME ARGS...         talvane-admin against simulator NAME: $out,
#                            $err, $rc
passed=0 failed=0
tmp=$(mktemp -d)
started=()
cleanup() {
  local p
  for p in "${started[@]}"; do kill "$p" 2>/dev/null; done
  [ -n "${rpcbind_pid:-}" ] && kill "$rpcbind_pid" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT

check() {
  local name=$1
  shift
  if "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAILED: $name"; fi
}
matches() { [[ "$1" =~ $2 ]]; }

start_sim() {
  local name=$1 port="" pid
  shift
  "$sim" --port 0 "$@" >"$tmp/$name.out" 2>"$tmp/$name.log" &
  pid=$!
  started+=("$pid")
  # Up to 30 s: a sanitizer build loads a state file at the list cap slowly.
  for _ in $(seq 1 600); do
    port=$(head -n 1 "$tmp/$name.out" 2>/dev/null | tr -dc 0-9)
    [ -n "$port" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  printf -v "${name}_pid" %s "$pid"
  printf -v "${name}_port" %s "$port"
  [ -n "$port" ] || { echo "simulator $name did not start:"; cat "$tmp/$name.log"; return 1; }
}

stop_sim() {
  local pid_var="${1}_pid"
  kill "-${2:-TERM}" "${!pid_var}" 2>/dev/null
  wait "${!pid_var}" 2>/dev/null
  stopped=$?
  local p rest=()
  for p in "${started[@]}"; do [ "$p" = "${!pid_var}" ] || rest+=("$p"); done
  started=("${rest[@]}")  # its pid is free for others now
}

run() {
  local port_var="${1}_port"
  shift
  out=$(ONCRPC_PMAP_PORT=${!port_var} "$admin" --server 127.0.0.1 "$@" 2>"$tmp/err"); rc=$?
  err=$(cat "$tmp/err")
}

# expect_run NAME SIM STATUS STDOUT_PATTERN STDERR_PATTERN -- ARGS...
expect_run() {
  local name=$1 which=$2 status=$3 out_pattern=$4 err_pattern=$5
  shift 6
  run "$which" "$@"
  if [ "$rc" = "$status" ] && [[ "$out" =~ $out_pattern ]] && [[ "$err" =~ $err_pattern ]]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAILED: $name (exit $rc, want $status)"
    echo "  stdout: $out"
    echo "  stderr: $err"
  fi
}

# Whether a file is well-formed JSON, by a reader other than ours (none
# when the machine has neither jq nor python3: have_json_reader fails).
have_json_reader() { command -v jq >/dev/null || command -v python3 >/dev/null; }
valid_json() {
  if command -v jq >/dev/null; then
    jq empty "$1" 2>/dev/null
  else
    python3 -c 'import json, sys; json.load(open(sys.argv[1]))' "$1" 2>/dev/null
  fi
}

finish() {
  echo "$passed passed, $failed failed"
  [ "$failed" = 0 ]
}
