// The command line: the simulator's settings and faults set from it.
#pragma once

#include <cstdint>
#include <string>

namespace sim {

struct Options {
  uint32_t port = 0;
  bool registering = false;
  std::string statePath;
};

// Reads the options into *out, config() and the faults. Returns -1 to go
// on, or the exit status (0 after --help or --version, 2 for a usage
// error, said on standard error).
int parse_options(int argc, char** argv, Options* out);

}  // namespace sim
