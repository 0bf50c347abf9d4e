// The simulated server's settings and the one lock over all simulated
// state, with the start settings the control program's RESET brings back.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace sim {

// A simulated server's settings, shared by every connection.
struct Config {
  int32_t versionWord = 2;      // what procedure 33 answers
  int32_t transitionMs = 3000;  // how long a database start or stop takes
  bool inCluster = false;       // a failover-cluster member
  bool unregistered = false;    // port look-ups for the admin program answer 0
  uint16_t mappedPort = 0;      // what they answer instead of the own port (0: own)
  // Callers ("DOMAIN\USER") whose requests are served; empty serves all.
  std::vector<std::string> allowed;
};

// The one lock over all simulated state; handlers run holding it.
std::mutex& state_mutex();
Config& config();

// The settings and state the simulator started with (command line and
// --state), which the control program's RESET brings back.
void remember_start_settings();
void restore_start_settings();

}  // namespace sim
