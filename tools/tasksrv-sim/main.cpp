// talvane-tasksrv-sim: a task server simulator on loopback.
#include <sys/resource.h>

#include <atomic>
#include <cerrno>
#include <chrono>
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

// Descriptors kept back from connections: standard streams, the epoll set
// and its wake-up, the state file and its temporary, portmapper calls.
constexpr uint64_t kReservedDescriptors = 32;
// How long the accept loop waits when no descriptor is left.
constexpr auto kBackOff = std::chrono::milliseconds(100);

// Room for a descriptor a host and the connections beside them. Returns
// the soft limit now in force.
uint64_t raise_descriptor_limit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
  if (limit.rlim_cur < limit.rlim_max) {
    rlim_t wanted = limit.rlim_max;
    limit.rlim_cur = wanted;
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) getrlimit(RLIMIT_NOFILE, &limit);
  }
  return limit.rlim_cur == RLIM_INFINITY ? UINT32_MAX : static_cast<uint64_t>(limit.rlim_cur);
}

// The most connections served at once: below the descriptor limit, with
// the hosts' listeners and the reserve left over; --max-connections lower.
size_t connection_cap(uint64_t descriptors, size_t hosts, uint32_t asked) {
  uint64_t room = descriptors > hosts + kReservedDescriptors + 1
                      ? descriptors - hosts - kReservedDescriptors
                      : 1;
  if (asked != 0 && asked < room) room = asked;
  return static_cast<size_t>(room);
}

}  // namespace

int main(int argc, char** argv) {
  sim::Options options;
  if (int status = sim::parse_options(argc, argv, &options); status >= 0) return status;
  sim::enable_control(options.control);
  sim::set_peer_uids(options.peerUids);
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
  const size_t cap = connection_cap(raise_descriptor_limit(), hosts.size(), options.maxConnections);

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
  // The file holds the whole state from the first moment on.
  if (!sim::save_state(&error, true)) {
    std::fprintf(stderr, "talvane-tasksrv-sim: cannot write the state file: %s\n", error.c_str());
    return 1;
  }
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
  const int idle_ms = static_cast<int>(options.idleMs);
  sim::Workers workers(
      [own_port, idle_ms](intptr_t socket) {
        sim::serve_connection(socket, own_port, idle_ms, stop_requested);
      },
      std::chrono::milliseconds(idle_ms));  // a worker with no connection that long ends
  bool said_full = false;
  while (!stop_requested) {
    // At the cap the listeners are left alone: the backlog holds the rest
    // until a connection ends.
    if (!workers.room_below(cap, std::chrono::milliseconds(200))) {
      if (!said_full)
        sim::log_line("at the connection cap (" + std::to_string(cap) +
                      "): waiting for one to end");
      said_full = true;
      continue;
    }
    said_full = false;
    bool starved = false;
    intptr_t socket = listeners.accept(200, &starved);
    if (starved) {
      // No descriptor for the connection that waits: try again later
      // instead of at once (a level-triggered wake-up would spin).
      std::this_thread::sleep_for(kBackOff);
      continue;
    }
    if (socket < 0) continue;
    workers.hand(socket);
  }
  listeners.close();
  unregister();
  // The last save, written whole again; the lock stays held to the end, so
  // that no write is taken after it.
  sim::state_mutex().lock();
  int status = 0;
  if (!sim::save_state(&error, true)) {
    std::fprintf(stderr, "talvane-tasksrv-sim: cannot write the state file at exit: %s\n",
                 error.c_str());
    status = 1;
  }
  sim::log_line(status == 0 ? "stopped" : "stopped, the state file not written at exit");
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(status);  // connection threads may still be blocked in a read
}
