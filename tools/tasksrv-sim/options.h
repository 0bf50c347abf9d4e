// The command line: the simulator's settings and faults set from it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

struct Options {
  uint32_t port = 0;
  bool registering = false;
  bool control = false;            // the control program answers
  uint32_t idleMs = 60000;         // a connection with no request for this long is closed
  uint32_t maxConnections = 0;     // 0: as many as the descriptor limit leaves room for
  std::vector<uint32_t> peerUids;  // --peer-uid: the users whose connections are served
  std::string statePath;
};

// The most hosts one simulator serves (a listening socket each).
constexpr uint64_t kMostHosts = 65536;

// Reads the options into *out and makes the hosts, with their settings
// and faults. Returns -1 to go
// on, or the exit status (0 after --help or --version, 2 for a usage
// error, said on standard error).
int parse_options(int argc, char** argv, Options* out);

}  // namespace sim
