/*
 * Builds the peers and byte streams that the runtime's tests talk to over loopback. A Peer opens a
 * listener on a port the system picks and runs its body on a thread; serve() makes a body that
 * takes connections one after another and passes their calls to a handler, and the fake portmapper
 * is such a server answering from a table. The test thread and the peer thread share that table
 * under a mutex, and the stop flag, silent flag and counter as atomics. Destroying a Peer joins
 * its thread, so a body has to return once the stop flag is set.
 */
#include "peers.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "oncrpc/big_endian.h"
#include "oncrpc/client.h"
#include "oncrpc/pmap.h"

namespace oncrpc_test {

namespace {

// Winsock must be up before any test opens a socket.
class LayerEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { ASSERT_NE(oncrpc::layer_init(0), 0); }
  void TearDown() override { oncrpc::layer_exit(); }
};

// Runs during static initialization, before the tests start. Googletest takes ownership of the
// environment and deletes it.
[[maybe_unused]] const ::testing::Environment* const g_layer =
    ::testing::AddGlobalTestEnvironment(new LayerEnvironment);

int xdr_word(oncrpc::XdrStream* xs, void* p) {
  return oncrpc::xdr_uint32(xs, static_cast<uint32_t*>(p));
}

}  // namespace

Wire& Wire::u32(uint32_t v) {
  oncrpc::append_be32(bytes, v);
  return *this;
}

Wire& Wire::raw(const Bytes& b) {
  bytes.insert(bytes.end(), b.begin(), b.end());
  return *this;
}

Wire& Wire::raw(const char* s, size_t n) {
  bytes.insert(bytes.end(), s, s + n);
  return *this;
}

Wire accepted_reply(uint32_t xid, uint32_t acceptState) {
  Wire w;
  // Six words, 24 bytes: xid, message type 1 (reply), reply state 0 (accepted), verifier flavor
  // and length, accept state.
  w.u32(xid).u32(1).u32(0).u32(0).u32(0).u32(acceptState);
  return w;
}

Bytes fragments(const Bytes& body, const std::vector<size_t>& sizes) {
  Wire w;
  size_t pos = 0;
  for (size_t n : sizes) {
    if (n == kRest) n = body.size() - pos;
    // A size larger than what is left ends the list: a body of 10 with sizes {4, 9} gives
    // fragments of 4 and 6.
    if (n > body.size() - pos) break;
    w.u32(static_cast<uint32_t>(n));
    w.bytes.insert(w.bytes.end(), body.begin() + static_cast<ptrdiff_t>(pos),
                   body.begin() + static_cast<ptrdiff_t>(pos + n));
    pos += n;
  }
  // Written even when nothing is left, so {0, kRest} ends in an empty fragment with just the
  // last-fragment bit set.
  w.u32(0x80000000u | static_cast<uint32_t>(body.size() - pos));
  w.bytes.insert(w.bytes.end(), body.begin() + static_cast<ptrdiff_t>(pos), body.end());
  return w.bytes;
}

Bytes record(const Bytes& body) { return fragments(body, {}); }

void set_env(const char* name, const char* value) {
#ifdef _WIN32
  // An empty value removes the variable on Windows, so null and "" mean the same here.
  _putenv_s(name, value == nullptr ? "" : value);
#else
  if (value == nullptr) {
    unsetenv(name);
  } else {
    setenv(name, value, 1);
  }
#endif
}

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
  const char* old = std::getenv(name);
  had_ = old != nullptr;
  // Copied before set_env, which may invalidate the pointer getenv returned.
  if (had_) old_ = old;
  set_env(name, value);
}

ScopedEnv::~ScopedEnv() { set_env(name_.c_str(), had_ ? old_.c_str() : nullptr); }

Peer::Peer(std::function<void(Peer&)> body, int backlog) {
  // Fatal assertions cannot be used in a constructor. The thread starts even after this failure,
  // so the destructor can always join it.
  if (!listener_.open("127.0.0.1", 0, backlog)) ADD_FAILURE() << "no loopback listener";
  thread_ = std::thread([this, body] { body(*this); });
}

Peer::~Peer() {
  stop_ = true;
  thread_.join();
}

intptr_t Peer::accept() {
  while (!stop_) {
    // Waits in slices of 50 ms, so a stop is noticed soon after the flag is set.
    intptr_t s = listener_.accept_one(50);
    if (s >= 0) return s;
  }
  return -1;
}

std::function<void(Peer&)> serve(CallHandler handler) {
  return [handler](Peer& peer) {
    for (;;) {
      intptr_t s = peer.accept();
      if (s < 0) return;
      oncrpc::ServerConnection conn(s);
      oncrpc::CallHeader call;
      while (conn.next_call(&call, -1)) {
        if (!handler(conn, call)) break;
      }
    }
  };
}

// peer_ is the last member, so its thread starts after the table, mutex and atomics exist and is
// joined before they are destroyed.
FakePortmapper::FakePortmapper()
    : peer_(serve([this](oncrpc::ServerConnection& conn, const oncrpc::CallHeader& call) {
        return handle(conn, call);
      })) {}

void FakePortmapper::map(uint32_t program, uint32_t version, uint16_t port) {
  std::lock_guard<std::mutex> lock(mutex_);
  table_[{program, version}] = port;
}

// The result tells serve() whether to keep the connection, so a reply that fails to go out ends
// it.
bool FakePortmapper::handle(oncrpc::ServerConnection& conn, const oncrpc::CallHeader& call) {
  if (call.program != oncrpc::kPortmapperProgram || call.version != oncrpc::kPortmapperVersion) {
    return conn.reply_accept_error(call.xid, oncrpc::kAcceptProgUnavailable);
  }
  if (call.procedure == oncrpc::kPmapProcNull)
    return conn.reply_success(call.xid, nullptr, nullptr);
  if (call.procedure != oncrpc::kPmapProcGetPort) {
    return conn.reply_accept_error(call.xid, oncrpc::kAcceptProcUnavailable);
  }
  uint32_t mapping[4];
  for (uint32_t& w : mapping) {
    if (!oncrpc::xdr_uint32(conn.args(), &w)) {
      return conn.reply_accept_error(call.xid, oncrpc::kAcceptGarbageArgs);
    }
  }
  ++lookups_;
  // Returning true keeps the connection open: the client sees silence, not a close.
  if (silent_) return true;
  uint32_t port = 0;
  {
    // The lock covers just the look-up, so map() never waits for a reply to be sent.
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = table_.find({mapping[0], mapping[1]});
    if (it != table_.end() && mapping[2] == oncrpc::kIpProtoTcp) port = it->second;
  }
  return conn.reply_success(call.xid, &xdr_word, &port);
}

}  // namespace oncrpc_test
