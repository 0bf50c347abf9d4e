// An in-process loopback peer for byte-exact tests: it answers portmapper
// look-ups with its own port, records every call's argument bytes as they
// came, and answers each admin procedure with the bytes a test gives.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "oncrpc/server.h"

namespace testsupport {

using Bytes = std::vector<uint8_t>;

struct RecordedCall {
  uint32_t xid = 0;
  uint32_t program = 0;
  uint32_t version = 0;
  uint32_t procedure = 0;
  Bytes args;  // the argument bytes after the call header
};

class FakeServer {
 public:
  // Given a call, the whole reply record to send (record marks included),
  // or nothing to stay silent on that connection until the peer closes.
  using Responder = std::function<Bytes(const RecordedCall&)>;

  FakeServer();
  ~FakeServer();
  FakeServer(const FakeServer&) = delete;
  FakeServer& operator=(const FakeServer&) = delete;

  uint16_t port() const { return listener_.port(); }

  // Answer `procedure` with SUCCESS and these result bytes.
  void reply(uint32_t procedure, Bytes result);
  // Answer `procedure` however the responder says.
  void respond(uint32_t procedure, Responder responder);
  // Close the connection on `procedure` without any reply.
  void close_on(uint32_t procedure);
  // How a connection goes on once a reply of `procedure` is out: open for
  // the next call (the default), closed, or reset.
  enum class After { kStayOpen, kClose, kReset };
  void after_reply(uint32_t procedure, After after);
  // Send the replies of `procedure` one byte at a time, `intervalMs` apart
  // (0: in one piece again); a peer that goes away ends the drip.
  void drip(uint32_t procedure, int intervalMs);
  // Calls of the admin program so far, in order.
  std::vector<RecordedCall> calls() const;
  void clear_calls();
  // Connections accepted so far (portmapper look-ups included).
  int connections() const;

 private:
  void run();
  void serve(intptr_t socket);
  bool drip_bytes(intptr_t socket, const Bytes& bytes, int intervalMs);

  oncrpc::Listener listener_;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::map<uint32_t, Responder> responders_;
  std::map<uint32_t, bool> close_on_;
  std::map<uint32_t, After> after_;
  std::map<uint32_t, int> drip_;
  std::vector<RecordedCall> calls_;
  int connections_ = 0;
  bool stop_ = false;
};

// Reads one call record from `s`, its fragments joined, and splits it into
// its header and argument bytes; false when the peer goes or sends no call.
bool read_call(intptr_t s, RecordedCall* call);

// The record of an accepted reply: xid, REPLY, MSG_ACCEPTED, AUTH_NONE
// verifier, SUCCESS, then `result`, in one fragment.
Bytes accepted_reply(uint32_t xid, const Bytes& result);
// The same reply body split into fragments of at most `fragment` bytes.
Bytes fragmented_reply(uint32_t xid, const Bytes& result, size_t fragment);

// Big-endian 32-bit words, and concatenation.
Bytes words(std::initializer_list<uint32_t> values);
Bytes operator+(Bytes a, const Bytes& b);
// Counted bytes as XDR sends them: count, bytes, zero fill.
Bytes counted(const std::string& bytes);
std::string hex(const Bytes& bytes);

// A free loopback port with nothing listening on it (a failure of the
// calling test, and 0, when no listener could be opened to find one).
uint16_t closed_port();

// Points the runtime's portmapper look-up at `port` while it lives.
class PmapOverride {
 public:
  explicit PmapOverride(uint16_t port);
  ~PmapOverride();

 private:
  std::string previous_;
  bool had_previous_;
};

}  // namespace testsupport
