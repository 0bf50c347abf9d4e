# Shared by the console tests: sourced after `admin` is set.
#   expect NAME STATUS STDOUT_PATTERN STDERR_PATTERN -- ARGS...
#     runs talvane-admin ARGS (standard input from $input) and checks the
#     exit status and both outputs against extended regular expressions
#     (^ and $ anchor the whole output).
#   check NAME COMMAND...   a plain shell condition; matches TEXT PATTERN
#                           and lacks TEXT PATTERN are two such.
#   finish                  prints the tally; its status is the verdict.
passed=0 failed=0
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
input=/dev/null
s=(--server 127.0.0.1)
ok='^$'  # success is quiet

expect() {
  local name=$1 status=$2 out_pattern=$3 err_pattern=$4
  shift 5
  local out err rc
  out=$("$admin" "$@" <"$input" 2>"$tmp/err"); rc=$?
  err=$(cat "$tmp/err")
  if [ "$rc" = "$status" ] && [[ "$out" =~ $out_pattern ]] && [[ "$err" =~ $err_pattern ]]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAILED: $name (exit $rc, want $status)"
    echo "  stdout: $out"
    echo "  stderr: $err"
  fi
}

check() {
  local name=$1
  shift
  if "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAILED: $name"; fi
}

matches() { [[ "$1" =~ $2 ]]; }
lacks() { ! [[ "$1" =~ $2 ]]; }

finish() {
  echo "$passed passed, $failed failed"
  [ "$failed" = 0 ]
}
