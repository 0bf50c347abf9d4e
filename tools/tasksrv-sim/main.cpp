// talvane-tasksrv-sim: a task server simulator on loopback.
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "control.h"
#include "dispatch.h"
#include "log.h"
#include "oncrpc/client.h"
#include "oncrpc/pmap.h"
#include "options.h"
#include "protocol/program.h"
#include "registry.h"
#include "settings.h"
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

}  // namespace

int main(int argc, char** argv) {
  sim::Config& config = sim::config();
  sim::Options options;
  if (int status = sim::parse_options(argc, argv, &options); status >= 0) return status;
  sim::reset_all();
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
  }
  sim::remember_start_settings();

  struct sigaction sa {};
  sa.sa_handler = on_signal;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  std::signal(SIGPIPE, SIG_IGN);

  oncrpc::layer_init(0);
  oncrpc::Listener listener;
  if (!listener.open("127.0.0.1", static_cast<uint16_t>(options.port))) {
    std::fprintf(stderr, "talvane-tasksrv-sim: cannot listen on 127.0.0.1:%u: %s\n", options.port,
                 std::strerror(errno));
    return 1;
  }
  if (options.registering) {
    // A mapping left by an earlier run would make the portmapper refuse.
    oncrpc::pmap_unregister(talvane::ADMIN_PROGRAM, talvane::ADMIN_VERSION);
    oncrpc::pmap_unregister(sim::kControlProgram, sim::kControlVersion);
    registered_with_portmapper =
        oncrpc::pmap_register(talvane::ADMIN_PROGRAM, talvane::ADMIN_VERSION, listener.port()) &&
        oncrpc::pmap_register(sim::kControlProgram, sim::kControlVersion, listener.port());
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
  {
    std::lock_guard<std::mutex> lock(sim::state_mutex());
    sim::persist();  // a state file from the first moment on
  }
  std::printf("%u\n", listener.port());
  std::fflush(stdout);
  sim::log_line("serving 127.0.0.1:" + std::to_string(listener.port()) + ", version word " +
                std::to_string(config.versionWord) +
                (options.registering ? ", registered with the portmapper" : ""));

  const uint16_t own_port = listener.port();
  sim::Workers workers(
      [own_port](intptr_t socket) { sim::serve_connection(socket, own_port, stop_requested); });
  while (!stop_requested) {
    intptr_t socket = listener.accept_one(200);
    if (socket < 0) continue;
    workers.hand(socket);
  }
  listener.close();
  unregister();
  {
    std::lock_guard<std::mutex> lock(sim::state_mutex());
    sim::persist();
  }
  sim::log_line("stopped");
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(0);  // connection threads may still be blocked in a read
}
