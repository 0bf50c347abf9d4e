// talvane-tasksrv-sim: a task server simulator on loopback.
#include <sys/resource.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "control.h"
#include "dispatch.h"
#include "host.h"
#include "listeners.h"
#include "log.h"
#include "oncrpc/client.h"
#include "oncrpc/pmap.h"
#include "options.h"
#include "protocol/program.h"
#include "registry.h"
#include "state_file.h"
#include "workers.h"

namespace {

std::atomic<bool> stop_requested{false};

void on_signal(int) { stop_requested = true; }

bool registered_with_portmapper = false;

void unregister() {
  if (!registered_with_portmapper) return;
  oncrpc::pmap_unregister(talvane::ADMIN_PROGRAM, talvane::ADMIN_VERSION);
  oncrpc::pmap_unregister(sim::kControlProgram, sim::kControlVersion);
  registered_with_portmapper = false;
}

// Room for a descriptor a host and the connections beside them.
void raise_descriptor_limit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
}

}  // namespace

int main(int argc, char** argv) {
  sim::Options options;
  if (int status = sim::parse_options(argc, argv, &options); status >= 0) return status;
  sim::enable_control(options.control);
  std::vector<sim::Host>& hosts = sim::hosts();
  if (!options.statePath.empty()) {
    sim::set_state_file(options.statePath);
    std::string error;
    if (!sim::check_state_path(&error)) {
      std::fprintf(stderr, "talvane-tasksrv-sim: cannot use the state file: %s\n", error.c_str());
      return 1;
    }
    if (!sim::load_state_file(&error)) {
      std::fprintf(stderr, "talvane-tasksrv-sim: cannot load the state: %s\n", error.c_str());
      return 1;
    }
    hosts.front().startState = std::make_unique<sim::Json>(sim::save_all());
  }
  for (sim::Host& h : hosts) {
    sim::set_current_host(&h);
    sim::remember_start_settings();
  }
  sim::set_current_host(nullptr);
  raise_descriptor_limit();

  struct sigaction sa {};
  sa.sa_handler = on_signal;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  std::signal(SIGPIPE, SIG_IGN);

  oncrpc::layer_init(0);
  sim::Listeners listeners;
  std::string error;
  if (!listeners.open(static_cast<uint16_t>(options.port), &error)) {
    std::fprintf(stderr, "talvane-tasksrv-sim: %s\n", error.c_str());
    return 1;
  }
  sim::watch_down(sim::Listeners::follow_and_wait);
  if (options.registering) {
    // A mapping left by an earlier run would make the portmapper refuse.
    oncrpc::pmap_unregister(talvane::ADMIN_PROGRAM, talvane::ADMIN_VERSION);
    oncrpc::pmap_unregister(sim::kControlProgram, sim::kControlVersion);
    registered_with_portmapper =
        oncrpc::pmap_register(talvane::ADMIN_PROGRAM, talvane::ADMIN_VERSION, listeners.port()) &&
        (!options.control ||
         oncrpc::pmap_register(sim::kControlProgram, sim::kControlVersion, listeners.port()));
    if (!registered_with_portmapper) {
      registered_with_portmapper = true;  // take back whichever half went through
      unregister();
      std::fprintf(stderr,
                   "talvane-tasksrv-sim: the portmapper on 127.0.0.1:%u refused the "
                   "registration (is one running?)\n",
                   oncrpc::pmap_port());
      return 1;
    }
  }
  sim::Snapshot first;
  {
    std::lock_guard<std::mutex> lock(sim::state_mutex());
    first = sim::snapshot(true);  // a state file from the first moment on
  }
  sim::write_snapshot(first);
  std::printf("%u\n", listeners.port());
  std::fflush(stdout);
  std::string port = std::to_string(listeners.port());
  std::string served = hosts.size() == 1
                           ? hosts.front().name + ":" + port
                           : hosts.front().name + "-" + hosts.back().name + " (" +
                                 std::to_string(hosts.size()) + " hosts) on port " + port;
  sim::log_line("serving " + served + ", version word " +
                std::to_string(hosts.front().config.versionWord) +
                (options.registering ? ", registered with the portmapper" : ""));

  const uint16_t own_port = listeners.port();
  sim::Workers workers(
      [own_port](intptr_t socket) { sim::serve_connection(socket, own_port, stop_requested); });
  while (!stop_requested) {
    intptr_t socket = listeners.accept(200);
    if (socket < 0) continue;
    workers.hand(socket);
  }
  listeners.close();
  unregister();
  sim::Snapshot last;
  {
    std::lock_guard<std::mutex> lock(sim::state_mutex());
    last = sim::snapshot(true);
  }
  sim::write_snapshot(last);
  sim::log_line("stopped");
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(0);  // connection threads may still be blocked in a read
}
