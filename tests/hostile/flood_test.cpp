// A server that keeps the socket full: it answers the port look-up (or
// floods that too) and then streams bytes that are never the call's
// reply, without a pause, so a read never has to wait. Every call must
// still end at its deadline, give or take one read's worth.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "caller_memory.h"
#include "client_internal.h"
#include "core/client_state.h"
#include "core/frame.h"
#include "core/lifecycle.h"
#include "fake_server.h"
#include "oncrpc/big_endian.h"
#include "oncrpc/pmap.h"
#include "oncrpc/server.h"
#include "oncrpc/socket.h"
#include "protocol/call_step.h"
#include "talvane_admin.h"

namespace hostile {
namespace {

using testsupport::Bytes;

constexpr int32_t kBoundMs = 300;
constexpr int64_t kSlackMs = 1500;  // one read's worth, and a loaded machine
constexpr int kFloodForMs = 20000;  // a runaway call fails rather than hangs

constexpr uint32_t kLast = 0x80000000u;

// What follows the call on the connection, repeated without end.
struct Flood {
  const char* name;
  Bytes opening;  // once, first
  Bytes repeated;
};

Bytes repeat(const Bytes& unit, size_t times) {
  Bytes out;
  for (size_t i = 0; i < times; ++i) out.insert(out.end(), unit.begin(), unit.end());
  return out;
}

// Records of this xid are never the call's reply (the call's own xid is
// checked against it).
constexpr uint32_t kOtherXid = 0x5EED5EEDu;

// Made once, before any call is timed.
const std::vector<Flood>& floods() {
  static const std::vector<Flood> all = {
      // The cheapest record to skip costs the reader the most per byte.
      {"records of another xid", {}, repeat(testsupport::words({kLast | 4u, kOtherXid}), 131072)},
      {"one endless fragment of another xid", testsupport::words({0x7FFFFFFFu, kOtherXid}),
       Bytes(1024 * 1024, 0)},
      {"empty fragments without a last one", testsupport::words({4u, kOtherXid}),
       repeat(testsupport::words({0u}), 262144)},
  };
  return all;
}

class FloodingServer {
 public:
  // `floodLookUp`: the port look-up is flooded too, else answered.
  FloodingServer(size_t flood, bool floodLookUp) : flood_(flood), floodLookUp_(floodLookUp) {
    floods();
    EXPECT_TRUE(listener_.open("127.0.0.1", 0));
    thread_ = std::thread([this] { run(); });
  }
  ~FloodingServer() {
    stop_ = true;
    thread_.join();
    for (std::thread& t : connections_) t.join();
  }
  uint16_t port() const { return listener_.port(); }
  long long floodedBytes() const { return bytes_; }

 private:
  void run() {
    while (!stop_) {
      intptr_t s = listener_.accept_one(50);
      if (s >= 0) connections_.emplace_back([this, s] { serve(s); });
    }
  }

  void serve(intptr_t s) {
    testsupport::RecordedCall call;
    while (!stop_ && testsupport::read_call(s, &call)) {
      if (call.program == oncrpc::kPortmapperProgram && !floodLookUp_) {
        const Bytes reply = testsupport::accepted_reply(call.xid, testsupport::words({port()}));
        if (oncrpc::socket_send_all(s, reply.data(), reply.size(), oncrpc::deadline_after(5000)) !=
            1)
          break;
        continue;
      }
      if (call.xid == kOtherXid) break;  // the flood would be its reply
      const Flood& f = floods()[flood_];
      if (oncrpc::socket_send_all(s, f.opening.data(), f.opening.size(),
                                  oncrpc::deadline_after(5000)) != 1)
        break;
      const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kFloodForMs);
      while (!stop_ && std::chrono::steady_clock::now() < until &&
             oncrpc::socket_send_all(s, f.repeated.data(), f.repeated.size(),
                                     oncrpc::deadline_after(5000)) == 1)
        bytes_ += static_cast<long long>(f.repeated.size());
      break;
    }
    oncrpc::socket_close(s);
  }

  size_t flood_;
  bool floodLookUp_;
  oncrpc::Listener listener_;
  std::thread thread_;
  std::vector<std::thread> connections_;
  std::atomic<bool> stop_{false};
  std::atomic<long long> bytes_{0};
};

// The runtime's bound on an open, port look-up included; null: the default.
void set_open_bound(const char* ms) {
#ifdef _WIN32
  _putenv_s("ONCRPC_CONNECT_TIMEOUT_MS", ms != nullptr ? ms : "");
#else
  if (ms != nullptr) {
    setenv("ONCRPC_CONNECT_TIMEOUT_MS", ms, 1);
  } else {
    unsetenv("ONCRPC_CONNECT_TIMEOUT_MS");
  }
#endif
}

// Every call's timeout on the handle, shortened to the test's bound.
void short_bound(uint32_t, const oncrpc::Timeout&) {
  talvane_admin_set_timeout(nullptr, 0, kBoundMs * 1000);
}

struct Call {
  const char* name;
  std::function<int32_t(CallerMemory&)> run;
};

std::vector<Call> calls() {
  return {
      {"CheckRemoteAllStatuses (60 s)",
       [](CallerMemory& m) { return CheckRemoteAllStatuses("127.0.0.1", 0, m.integer(-7)); }},
      {"GetRemoteRolesList (300 s)",
       [](CallerMemory& m) {
         int32_t* count = m.integer(4);
         return GetRemoteRolesList("127.0.0.1", 0, count, m.records<RoleEntry>(4), m.integer(-5));
       }},
      {"GetRemoteRolesListEx (version query first)",
       [](CallerMemory& m) {
         int32_t* count = m.integer(4);
         return GetRemoteRolesListEx("127.0.0.1", 0, count, m.records<RoleEntryEx>(4),
                                     m.integer(-5));
       }},
  };
}

class FloodTest : public ::testing::Test {
 protected:
  FloodTest() { talvane::testing::set_call_observer(short_bound); }
  ~FloodTest() override {
    talvane::testing::set_call_observer(nullptr);
    talvane_admin_lock();
    talvane_admin_set_timeout(nullptr, 60, 0);
    talvane_admin_unlock();
  }
};

TEST_F(FloodTest, NoCallOutlivesItsBoundAgainstAFullSocket) {
  for (size_t f = 0; f < floods().size(); ++f) {
    for (const Call& call : calls()) {
      SCOPED_TRACE(std::string(floods()[f].name) + " / " + call.name);
      FloodingServer server(f, false);
      testsupport::PmapOverride pmap(server.port());
      CallerMemory memory;
      const std::vector<uint8_t> before = memory.contents();
      const auto start = std::chrono::steady_clock::now();
      const int32_t code = call.run(memory);
      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now() - start)
                          .count();
      EXPECT_EQ(code, -180);
      // A gated export asks for the version first: two bounds in a row.
      EXPECT_LT(ms, 2 * kBoundMs + kSlackMs);
      EXPECT_GT(server.floodedBytes(), 0) << "the server never flooded";
      EXPECT_EQ(memory.damage(), "");
      std::printf("flood: %s / %s: %d after %lld ms\n", floods()[f].name, call.name, code,
                  static_cast<long long>(ms));
    }
  }
}

// The port look-up is bounded by the open's own bound.
TEST_F(FloodTest, APortLookUpThatFloodsEndsAtTheOpenBound) {
  for (size_t f = 0; f < floods().size(); ++f) {
    SCOPED_TRACE(floods()[f].name);
    FloodingServer server(f, true);
    testsupport::PmapOverride pmap(server.port());
    set_open_bound(std::to_string(kBoundMs).c_str());
    const auto start = std::chrono::steady_clock::now();
    const int32_t code = GetRemoteDBClockStatus("127.0.0.1", 0, nullptr);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - start)
                        .count();
    set_open_bound(nullptr);
    EXPECT_TRUE(code == -180 || code == -110) << code;
    EXPECT_LT(ms, kBoundMs + kSlackMs);
  }
}

// Deterministic, whatever the machine's speed: bytes that already wait in
// the socket are not read once the deadline has passed.
TEST(FullSocket, NothingIsReadPastTheDeadline) {
  oncrpc::Listener listener;
  ASSERT_TRUE(listener.open("127.0.0.1", 0));
  intptr_t client =
      oncrpc::socket_connect("127.0.0.1", listener.port(), oncrpc::deadline_after(2000));
  ASSERT_GE(client, 0);
  intptr_t server = listener.accept_one(2000);
  ASSERT_GE(server, 0);
  const Bytes waiting = repeat(testsupport::words({kLast | 4u, 0x5EED5EEDu}), 4096);
  ASSERT_EQ(
      oncrpc::socket_send_all(server, waiting.data(), waiting.size(), oncrpc::deadline_after(2000)),
      1);
  ASSERT_EQ(oncrpc::socket_wait(client, false, oncrpc::deadline_after(2000)), 1);

  oncrpc::Client* c = oncrpc::client_from_socket(client, 300364, 1);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(
      oncrpc::client_call_until(c, 0, nullptr, nullptr, nullptr, nullptr, oncrpc::clock_ms() - 1),
      oncrpc::kCallTimedOut);
  // What the call left behind is everything that was waiting.
  ASSERT_TRUE(oncrpc::socket_shutdown_send(server));
  size_t left = 0;
  uint8_t sink[4096];
  for (ptrdiff_t got;
       (got = oncrpc::socket_recv(client, sink, sizeof sink, oncrpc::deadline_after(2000))) > 0;)
    left += static_cast<size_t>(got);
  EXPECT_EQ(left, waiting.size());
  oncrpc::client_destroy(c);
  oncrpc::socket_close(server);
}

}  // namespace
}  // namespace hostile
