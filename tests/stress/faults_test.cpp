// Network faults end every export with its decided code, within bounds:
// a simulator killed mid-call, a refused connection, a reset, a server
// that never answers a call, and a host that never answers a connect.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "core/client_state.h"
#include "core/frame.h"
#include "fake_server.h"
#include "oncrpc/big_endian.h"
#include "oncrpc/server.h"
#include "oncrpc/socket.h"
#include "protocol/procedures.h"
#include "stress.h"
#include "talvane_admin.h"

namespace stress {
namespace {

using testsupport::words;

int64_t ms_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               start)
      .count();
}

// Sets an environment variable while it lives.
class EnvironmentValue {
 public:
  EnvironmentValue(const char* name, const char* value) : name_(name) {
    const char* old = std::getenv(name);
    had_ = old != nullptr;
    if (had_) old_ = old;
    setenv(name, value, 1);
  }
  ~EnvironmentValue() {
    if (had_) {
      setenv(name_, old_.c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::string old_;
  bool had_ = false;
};

TEST(Faults, SimulatorKilledMidCall) {
  OwnSimulator sim("--delay 26=10000");
  testsupport::PmapOverride pmap(sim.port());
  int32_t state = 0;
  ASSERT_EQ(CheckRemoteTalvaneStatus(kServer, 0, &state), 0);  // the simulator answers

  // A standing-timeout reading and a start with its hour-long timeout: the
  // simulator dies while both would still be waiting.
  auto start = std::chrono::steady_clock::now();
  auto reading = std::async(std::launch::async, [] {
    int32_t s = 0;
    return GetRemoteTalvaneState(kServer, 0, &s);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  sim.kill_now();
  EXPECT_EQ(reading.get(), -180);
  const int64_t elapsed = ms_since(start);
  EXPECT_LT(elapsed, 3000);

  // Nothing listens there any more: the connection is refused.
  EXPECT_EQ(StartRemoteTalvane(kServer, 0, 0), -180);
  std::printf("faults: simulator killed mid-call: -180 after %lld ms; refused afterwards: -180\n",
              static_cast<long long>(elapsed));
}

TEST(Faults, KilledDuringALongTimeoutCall) {
  OwnSimulator sim("--delay 4=10000");
  testsupport::PmapOverride pmap(sim.port());
  auto start = std::chrono::steady_clock::now();
  auto call = std::async(std::launch::async, [] { return StartRemoteTalvane(kServer, 0, 0); });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  sim.kill_now();
  EXPECT_EQ(call.get(), -180);
  EXPECT_LT(ms_since(start), 3000);
  EXPECT_EQ(talvane::testing::call_timeout().seconds, 60);
}

TEST(Faults, RefusedConnectionsCountTowardsTheOpenFailureCode) {
  testsupport::FakeServer fake;
  fake.reply(talvane::kProcGetTalvaneState, words({0, 1, 3}));
  int32_t state = 0;
  {
    testsupport::PmapOverride live(fake.port());
    ASSERT_EQ(GetRemoteTalvaneState(kServer, 0, &state), 0);  // the count starts at 0
  }
  testsupport::PmapOverride pmap(closed_port());
  std::vector<int32_t> codes;
  for (int i = 0; i < 7; ++i) codes.push_back(GetRemoteTalvaneState(kServer, 0, &state));
  EXPECT_EQ(codes, (std::vector<int32_t>{-180, -180, -180, -180, -180, -110, -180}));
  // A success sets the count back.
  testsupport::PmapOverride live(fake.port());
  EXPECT_EQ(GetRemoteTalvaneState(kServer, 0, &state), 0);
  EXPECT_EQ(talvane::testing::open_failures(), 0);
}

TEST(Faults, ResetsAndCloses) {
  testsupport::FakeServer fake;
  testsupport::PmapOverride pmap(fake.port());
  using After = testsupport::FakeServer::After;
  struct Case {
    const char* name;
    testsupport::Bytes bytes;  // sent before the connection ends
    After after;
  };
  const Case cases[] = {
      {"reset after an empty fragment", {}, After::kReset},
      {"reset after the record mark", words({0x80000010u}), After::kReset},
      {"reset mid-reply", words({0x80000020u, 1, 1, 0}), After::kReset},
      {"closed mid-reply", words({0x80000020u, 1, 1, 0}), After::kClose},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const testsupport::Bytes bytes = c.bytes;
    fake.respond(talvane::kProcGetTalvaneState, [bytes](const testsupport::RecordedCall& call) {
      // An empty reply would keep the connection silent: this one is a
      // zero-length fragment that is not the last.
      if (bytes.empty()) return words({0});
      testsupport::Bytes b = bytes;
      if (b.size() < 8) return b;
      oncrpc::store_be32(&b[4], call.xid);
      return b;
    });
    fake.after_reply(talvane::kProcGetTalvaneState, c.after);
    int32_t state = 0;
    EXPECT_EQ(GetRemoteTalvaneState(kServer, 0, &state), -180);
  }
}

TEST(Faults, ACallNoServerAnswersEndsAtItsDeadline) {
  testsupport::FakeServer fake;
  testsupport::PmapOverride pmap(fake.port());
  fake.respond(talvane::kProcGetTalvaneState,
               [](const testsupport::RecordedCall&) { return testsupport::Bytes{}; });
  fake.respond(talvane::kProcStopTalvane,
               [](const testsupport::RecordedCall&) { return testsupport::Bytes{}; });
  ShortCallTimeout timeout(300);
  auto start = std::chrono::steady_clock::now();
  int32_t state = 0;
  EXPECT_EQ(GetRemoteTalvaneState(kServer, 0, &state), -180);
  const int64_t reading = ms_since(start);
  start = std::chrono::steady_clock::now();
  EXPECT_EQ(StopRemoteTalvane(kServer, 0, 0), -180);  // its own timeout is an hour
  const int64_t stop = ms_since(start);
  EXPECT_GE(reading, 290);
  EXPECT_LT(reading, 2000);
  EXPECT_GE(stop, 290);
  EXPECT_LT(stop, 2000);
  std::printf("faults: silent server, 300 ms call timeout: -180 after %lld and %lld ms\n",
              static_cast<long long>(reading), static_cast<long long>(stop));
}

TEST(Faults, AHostThatNeverAcceptsFailsTheOpenInItsBound) {
  // A listener that never accepts, its backlog full: further connects get
  // no answer at all.
  oncrpc::Listener listener;
  ASSERT_TRUE(listener.open("127.0.0.1", 0, 0));
  std::vector<intptr_t> fillers;
  for (int i = 0; i < 4; ++i) {
    intptr_t s = oncrpc::socket_connect("127.0.0.1", listener.port(), oncrpc::deadline_after(200));
    if (s >= 0) fillers.push_back(s);
  }
  testsupport::PmapOverride pmap(listener.port());
  EnvironmentValue bound("ONCRPC_CONNECT_TIMEOUT_MS", "400");
  auto start = std::chrono::steady_clock::now();
  int32_t state = 0;
  EXPECT_EQ(GetRemoteTalvaneState(kServer, 0, &state), -180);
  const int64_t elapsed = ms_since(start);
  EXPECT_GE(elapsed, 390);
  EXPECT_LT(elapsed, 2500);
  for (intptr_t s : fillers) oncrpc::socket_close(s);
  std::printf("faults: host that never accepts, 400 ms open bound: -180 after %lld ms\n",
              static_cast<long long>(elapsed));
}

}  // namespace
}  // namespace stress
