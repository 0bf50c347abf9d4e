// What the stress suites measure and steer: open descriptors, heap in use,
// the call timeout of the next exports, and a simulator of their own.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "fake_server.h"

namespace stress {

constexpr const char* kServer = "127.0.0.1";

// Entries of /proc/self/fd.
int open_descriptors();

// Heap accounting. A plain build counts glibc's bytes in use; under
// AddressSanitizer LeakSanitizer's check stands in (blocks no longer
// reachable from anywhere); ThreadSanitizer's allocator offers neither.
class HeapWatch {
 public:
  HeapWatch();  // the starting point
  // "" when the heap is back where it started (within `slack` bytes of
  // allocator noise) or nothing leaked, else what grew.
  std::string verdict(size_t slack) const;
  // How the heap was watched, with the figures, for the log.
  std::string figures() const;

 private:
  size_t start_ = 0;
  mutable size_t end_ = 0;
};

// Short call time-outs through the call step's observer: while an instance
// lives, every call the library makes runs with `ms` on its handle, long
// timeouts of a frame variant included. The standing 60 s comes back at
// the end.
class ShortCallTimeout {
 public:
  explicit ShortCallTimeout(int32_t ms);
  ~ShortCallTimeout();
  ShortCallTimeout(const ShortCallTimeout&) = delete;
  ShortCallTimeout& operator=(const ShortCallTimeout&) = delete;
};

// A simulator process of this test's own (the one with_sim.sh starts is
// shared by the whole binary), on a free loopback port.
class OwnSimulator {
 public:
  explicit OwnSimulator(const std::string& arguments);  // extra options, space-separated
  ~OwnSimulator();
  OwnSimulator(const OwnSimulator&) = delete;
  OwnSimulator& operator=(const OwnSimulator&) = delete;
  uint16_t port() const { return port_; }
  pid_t pid() const { return pid_; }
  void kill_now();  // SIGKILL, and reap it

 private:
  pid_t pid_ = -1;
  uint16_t port_ = 0;
};

using testsupport::closed_port;

}  // namespace stress
