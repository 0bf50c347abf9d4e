# Shared by the scripts: the build of a preset, rpcbind. The simulator and
# the tally are in tests/support/harness.sh.
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 2)

build_preset() {
  cmake --preset "$1" >/dev/null
  cmake --build --preset "$1" -j "$jobs"
}

# Starts Debian's rpcbind when nothing listens on port 111 (in the
# foreground of a background job, so that its pid is known); stop_rpcbind
# stops only that process, by its pid.
started_rpcbind=""
start_rpcbind() {
  if ! (exec 3<>/dev/tcp/127.0.0.1/111) 2>/dev/null; then
    if [ -x /usr/sbin/rpcbind ] && [ "$(id -u)" = 0 ]; then
      /usr/sbin/rpcbind -f -w &
      started_rpcbind=$!
      for _ in $(seq 1 50); do (exec 3<>/dev/tcp/127.0.0.1/111) 2>/dev/null && break; sleep 0.1; done
    fi
  fi
}
stop_rpcbind() {
  if [ -n "$started_rpcbind" ]; then
    kill "$started_rpcbind" 2>/dev/null || true
    wait "$started_rpcbind" 2>/dev/null || true
    started_rpcbind=""
  fi
}
