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

#include "dispatch.h"
#include "oncrpc/client.h"
#include "sim.h"

namespace {

std::atomic<bool> stop_requested{false};

void on_signal(int) { stop_requested = true; }

const char kUsage[] =
    "usage: talvane-tasksrv-sim [options]\n"
    "  --port N          listen on 127.0.0.1:N (0 picks a free port); the port is\n"
    "                    printed on the first line of standard output\n"
    "  --version WORD    RPC server version word that procedure 33 answers\n"
    "                    (decimal or 0x hex; default 2)\n"
    "  --drop PROC       never answer procedure PROC (repeatable)\n"
    "  --delay PROC=MS   answer procedure PROC after MS milliseconds (repeatable)\n"
    "  --help            this text\n"
    "The simulator also answers portmapper look-ups (program 100000, GETPORT) for\n"
    "the admin program with its own port, so a client whose ONCRPC_PMAP_PORT names\n"
    "this port reaches it without a system portmapper. It stops on SIGTERM or SIGINT.\n";

bool parse_u32(const char* text, uint32_t* value) {
  char* end = nullptr;
  errno = 0;
  long long v = std::strtoll(text, &end, 0);
  if (errno != 0 || end == text || *end != '\0' || v < INT32_MIN || v > UINT32_MAX) return false;
  *value = static_cast<uint32_t>(v);
  return true;
}

int usage_error(const char* what) {
  std::fprintf(stderr, "talvane-tasksrv-sim: %s\n%s", what, kUsage);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  uint32_t port = 0;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&](const char* name) -> const char* {
      if (i + 1 >= argc) return nullptr;
      (void)name;
      return argv[++i];
    };
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (arg == "--port") {
      const char* v = value("--port");
      if (v == nullptr || !parse_u32(v, &port) || port > 65535) return usage_error("bad --port");
    } else if (arg == "--version") {
      const char* v = value("--version");
      uint32_t word = 0;
      if (v == nullptr || !parse_u32(v, &word)) return usage_error("bad --version");
      sim::config().versionWord = static_cast<int32_t>(word);
    } else if (arg == "--drop") {
      const char* v = value("--drop");
      uint32_t proc = 0;
      if (v == nullptr || !parse_u32(v, &proc)) return usage_error("bad --drop");
      sim::set_fault(proc, {sim::FaultKind::kDrop, 0});
    } else if (arg == "--delay") {
      const char* v = value("--delay");
      const char* eq = v != nullptr ? std::strchr(v, '=') : nullptr;
      uint32_t proc = 0;
      uint32_t ms = 0;
      if (eq == nullptr || !parse_u32(std::string(v, eq).c_str(), &proc) ||
          !parse_u32(eq + 1, &ms))
        return usage_error("bad --delay (PROC=MS)");
      sim::set_fault(proc, {sim::FaultKind::kDelay, static_cast<int32_t>(ms)});
    } else {
      return usage_error(("unknown option " + arg).c_str());
    }
  }

  sim::remember_start_settings();
  sim::reset_all();

  struct sigaction sa{};
  sa.sa_handler = on_signal;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  std::signal(SIGPIPE, SIG_IGN);

  oncrpc::layer_init(0);
  oncrpc::Listener listener;
  if (!listener.open("127.0.0.1", static_cast<uint16_t>(port))) {
    std::fprintf(stderr, "talvane-tasksrv-sim: cannot listen on 127.0.0.1:%u\n", port);
    return 1;
  }
  std::printf("%u\n", listener.port());
  std::fflush(stdout);

  while (!stop_requested) {
    intptr_t socket = listener.accept_one(200);
    if (socket < 0) continue;
    std::thread(sim::serve_connection, socket, listener.port(), std::cref(stop_requested))
        .detach();
  }
  listener.close();
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(0);  // connection threads may still be blocked in a read
}
