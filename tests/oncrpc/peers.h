// In-process loopback peers for the runtime's tests: a fake portmapper, a
// scripted program server, raw wire builders and environment helpers.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "fake_server.h"
#include "oncrpc/server.h"

namespace oncrpc_test {

using Bytes = std::vector<uint8_t>;

// Big-endian words and raw bytes, appended in order.
struct Wire {
  Bytes bytes;
  Wire& u32(uint32_t v);
  Wire& raw(const Bytes& b);
  Wire& raw(const char* s, size_t n);
};

// Reply header up to and including accept_stat (null verifier).
Wire accepted_reply(uint32_t xid, uint32_t acceptState);

// `body` cut into record fragments of the given sizes (kRest: all that is
// left); one more fragment takes the rest and carries the last-fragment bit.
constexpr size_t kRest = SIZE_MAX;
Bytes fragments(const Bytes& body, const std::vector<size_t>& sizes);
// One fragment holding all of `body`.
Bytes record(const Bytes& body);

// Sets (or with null, removes) an environment variable for the test's
// lifetime and restores the old value.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::string old_;
  bool had_;
};
void set_env(const char* name, const char* value);  // null removes

// A listener on 127.0.0.1 with a thread running `body` over it. The body
// polls stopping() while it waits for connections.
class Peer {
 public:
  explicit Peer(std::function<void(Peer&)> body, int backlog = 16);
  ~Peer();
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  uint16_t port() const { return listener_.port(); }
  oncrpc::Listener& listener() { return listener_; }
  bool stopping() const { return stop_.load(); }
  // Waits for the next connection; -1 once stopping.
  intptr_t accept();

 private:
  oncrpc::Listener listener_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// A program server: one connection at a time, each call handed to the
// handler, until the client closes the connection or the handler returns
// false (the connection is then closed).
using CallHandler = std::function<bool(oncrpc::ServerConnection&, const oncrpc::CallHeader&)>;
std::function<void(Peer&)> serve(CallHandler handler);

// Answers PMAPPROC_GETPORT from a table; unknown programs get port 0.
// When silent, it reads the call and never answers.
class FakePortmapper {
 public:
  FakePortmapper();
  uint16_t port() const { return peer_.port(); }
  void map(uint32_t program, uint32_t version, uint16_t port);
  void set_silent(bool silent) { silent_ = silent; }
  int lookups() const { return lookups_.load(); }

 private:
  bool handle(oncrpc::ServerConnection& conn, const oncrpc::CallHeader& call);

  std::mutex mutex_;
  std::map<std::pair<uint32_t, uint32_t>, uint16_t> table_;
  std::atomic<bool> silent_{false};
  std::atomic<int> lookups_{0};
  Peer peer_;
};

using testsupport::closed_port;

}  // namespace oncrpc_test
