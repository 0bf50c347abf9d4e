// The listening sockets: one for each host that is not down, all on one
// port, waited on together through one epoll set.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "oncrpc/server.h"

namespace sim {

class Listeners {
 public:
  Listeners() = default;
  ~Listeners();
  Listeners(const Listeners&) = delete;
  Listeners& operator=(const Listeners&) = delete;

  // Listens on every host that is not down, on `port` (0 picks a free one,
  // the same for every host). False with *error saying why.
  bool open(uint16_t port, std::string* error);
  uint16_t port() const { return port_; }

  // Waits up to timeoutMs for a connection on any host; -1 when none came,
  // with *starved set when one waited but no descriptor was left for it.
  // The hosts' down flags are followed first when down_changed() was called.
  intptr_t accept(int timeoutMs, bool* starved);
  void close();

  // For down_changed(): wakes accept() to follow the hosts' down flags,
  // and returns when it has (or after a second, should it be stopping).
  static void follow_and_wait();

 private:
  bool open_all(uint16_t port, std::string* error);
  bool listen_on(size_t host, std::string* error);
  void follow_down_flags();

  std::vector<std::unique_ptr<oncrpc::Listener>> listeners_;
  int epoll_ = -1;
  uint16_t port_ = 0;
};

}  // namespace sim
