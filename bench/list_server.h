// A server of the admin program for the long roles list: the simulator
// keeps its roles in a state file that it writes back after every request
// once one is named, which at 10,000 entries would time that and not the
// clients; so the 10,000-entry reply of procedure 37 comes from here,
// encoded once by the project's own record routine. It answers procedure
// 33 (version 2, so the library takes procedure 37) and 37, one
// connection at a time, on 127.0.0.1.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "oncrpc/server.h"

namespace bench {

class ListServer {
 public:
  ~ListServer() { stop(); }
  // `rolesReply`: the encoded result record of procedure 37.
  bool start(std::vector<uint8_t> rolesReply);
  void stop();
  uint16_t port() const { return listener_.port(); }

 private:
  void serve();

  oncrpc::Listener listener_;
  std::vector<uint8_t> rolesReply_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace bench
