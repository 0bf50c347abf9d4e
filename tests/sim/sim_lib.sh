# Shared by the simulator tests: sourced after `sim` and `admin` are set.
# The harness (tests/support/harness.sh) gives start_sim, stop_sim, run,
# expect_run, check and finish; this adds the JSON check, and stops the
# rpcbind a test started (its pid in $rpcbind_pid) on the way out.
source "$(dirname "${BASH_SOURCE[0]}")/../support/harness.sh"
rpcbind_pid=""
sim_lib_cleanup() {
  if [ -n "$rpcbind_pid" ]; then kill "$rpcbind_pid" 2>/dev/null; fi
  harness_cleanup
}
trap sim_lib_cleanup EXIT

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
