// Calls on engine contexts: many at once, each bounded by its context's
// time limit, with the outcome the engine reports for it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "fake_server.h"
#include "sim_control.h"
#include "talvane_engine.h"

namespace {

using Clock = std::chrono::steady_clock;
using testsupport::SimFault;

constexpr const char* kServer = "127.0.0.1";
constexpr uint32_t kProcStatuses = 7;
constexpr uint32_t kProcSetState = 27;
constexpr uint32_t kProcVersion = 33;

class Engine : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(testsupport::sim_port(), 0) << "needs the simulator (SIM suite)";
    ASSERT_TRUE(testsupport::sim_reset());
    int32_t peak = 0, served = 0;
    ASSERT_TRUE(testsupport::sim_overlap_report(&peak, &served));
    context_ = talvane_engine_context_new();
    ASSERT_NE(context_, nullptr);
  }
  void TearDown() override {
    talvane_engine_context_free(context_);
    testsupport::sim_reset();
    // Requests a test gave up on stay in the simulator's service until
    // their delay ends; the next test must not count them.
    std::this_thread::sleep_until(leftoverUntil_);
  }
  // A delay fault whose requests the test abandons.
  void delay(uint32_t procedure, int milliseconds) {
    ASSERT_TRUE(testsupport::sim_set_fault(procedure, SimFault::kDelay, milliseconds));
    leftoverUntil_ = Clock::now() + std::chrono::milliseconds(milliseconds + 100);
  }
  talvane_engine_context* context_ = nullptr;
  Clock::time_point leftoverUntil_ = Clock::now();
};

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

TEST_F(Engine, CallsOnContextsOfTheirOwnRunAtOnce) {
  ASSERT_TRUE(testsupport::sim_set_fault(kProcStatuses, SimFault::kDelay, 300));
  constexpr int kThreads = 8;
  std::atomic<int> ok{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&ok] {
      talvane_engine_context* own = talvane_engine_context_new();
      int32_t word = -1;
      if (talvane_engine_CheckRemoteAllStatuses(own, kServer, 0, &word) == 0 &&
          talvane_engine_last_outcome(own, 0) == TALVANE_ENGINE_OK)
        ++ok;
      talvane_engine_context_free(own);
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(ok.load(), kThreads);
  int32_t peak = -1, served = -1;
  ASSERT_TRUE(testsupport::sim_overlap_report(&peak, &served));
  EXPECT_EQ(served, kThreads);
  EXPECT_GE(peak, 2) << "the contexts' calls never overlapped";
}

// The exports keep their one lock while contexts run beside them.
TEST_F(Engine, TheExportsStaySerialisedBesideContexts) {
  ASSERT_TRUE(testsupport::sim_set_fault(kProcStatuses, SimFault::kDelay, 200));
  std::atomic<int> ok{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back([&ok] {
      int32_t word = -1;
      if (CheckRemoteAllStatuses(kServer, 0, &word) == 0) ++ok;
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(ok.load(), 3);
  int32_t peak = -1, served = -1;
  ASSERT_TRUE(testsupport::sim_overlap_report(&peak, &served));
  EXPECT_EQ(peak, 1) << "two exports of one process were served at once";
  EXPECT_EQ(served, 3);
}

// What a call that ran out of time was: a read times out; a write that
// went out is unknown. Either ends at its limit, not the server's delay.
TEST_F(Engine, ATimeLimitEndsTheCallWithItsOutcome) {
  struct Case {
    const char* what;
    uint32_t procedure;
    int32_t outcome;
    int32_t writeSent;
  };
  const Case cases[] = {
      {"read", kProcStatuses, TALVANE_ENGINE_TIMEOUT, 0},
      {"write", kProcSetState, TALVANE_ENGINE_UNKNOWN, 1},
  };
  talvane_engine_context_set_time_limit_ms(context_, 300);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    delay(c.procedure, 1500);
    const auto start = Clock::now();
    int32_t word = 0;
    const int32_t code = c.procedure == kProcSetState
                             ? talvane_engine_SetRemoteTalvaneState(context_, kServer, 0, 2)
                             : talvane_engine_CheckRemoteAllStatuses(context_, kServer, 0, &word);
    const double took = seconds_since(start);
    EXPECT_EQ(code, TALVANE_ADMIN_E_RETRY);
    EXPECT_EQ(talvane_engine_last_outcome(context_, code), c.outcome);
    EXPECT_EQ(talvane_engine_last_write_sent(context_), c.writeSent);
    EXPECT_EQ(talvane_engine_last_sent(context_), 1);
    EXPECT_EQ(talvane_engine_last_timed_out(context_), 1) << "unknown, and timed out all the same";
    EXPECT_LT(took, 0.3 + 0.15) << "the call outran its limit";
    ASSERT_TRUE(testsupport::sim_reset());
  }
}

TEST_F(Engine, AFailedOpenIsAFailureNothingSent) {
  talvane_engine_context_set_pmap_port(context_, testsupport::closed_port());
  int32_t word = 0;
  const int32_t code = talvane_engine_SetRemoteTalvaneState(context_, kServer, 0, 1);
  EXPECT_EQ(code, TALVANE_ADMIN_E_RETRY);
  EXPECT_EQ(talvane_engine_last_outcome(context_, code), TALVANE_ENGINE_FAILED);
  EXPECT_EQ(talvane_engine_last_sent(context_), 0);
  EXPECT_EQ(talvane_engine_last_timed_out(context_), 0) << "refused, not timed out";
  // The context's own port, not the environment's, was asked: with the
  // simulator's the same context reaches it.
  talvane_engine_context_set_pmap_port(context_, testsupport::sim_port());
  EXPECT_EQ(talvane_engine_CheckRemoteAllStatuses(context_, kServer, 0, &word), 0);
}

// A context that keeps its connection sends its next call to the same
// server on it: no port look-up, so a portmapper gone meanwhile does not
// matter; another server opens anew.
TEST_F(Engine, AKeptConnectionCarriesTheNextCall) {
  talvane_engine_context_keep_connection(context_, 1);
  talvane_engine_context_set_pmap_port(context_, testsupport::sim_port());
  int32_t word = 0;
  ASSERT_EQ(talvane_engine_CheckRemoteAllStatuses(context_, kServer, 0, &word), 0);
  talvane_engine_context_set_pmap_port(context_, testsupport::closed_port());
  EXPECT_EQ(talvane_engine_CheckRemoteAllStatuses(context_, kServer, 0, &word), 0);
  EXPECT_EQ(talvane_engine_SetRemoteTalvaneState(context_, kServer, 0, 2), 0);
  EXPECT_EQ(talvane_engine_CheckRemoteAllStatuses(context_, "127.0.0.2", 0, &word),
            TALVANE_ADMIN_E_RETRY)
      << "another server opened anew, at the closed port";
  // Without keeping, every call opens its own connection.
  talvane_engine_context_keep_connection(context_, 0);
  EXPECT_EQ(talvane_engine_CheckRemoteAllStatuses(context_, kServer, 0, &word),
            TALVANE_ADMIN_E_RETRY);
}

int32_t served_since_report() {
  int32_t peak = 0, served = -1;
  EXPECT_TRUE(testsupport::sim_overlap_report(&peak, &served));
  return served;
}

// Reads sent ahead are served once, and their calls take those replies;
// a call that asks something else drops the rest, whose stale answers no
// later call takes.
TEST_F(Engine, ReadsSentAheadAreServedOnceAndClaimedInOrder) {
  talvane_engine_context_keep_connection(context_, 1);
  talvane_engine_context_set_pmap_port(context_, testsupport::sim_port());
  const char* reads[] = {"GetRemoteTskServerRPCServerVersion",
                         "CheckRemoteAllStatuses",
                         "CheckRemoteTalvaneStatus",
                         "GetRemoteTalvaneState",
                         "GetRemoteDBClockStatus",
                         "GetRemoteIsInFailoverCluster"};
  int32_t version = 0, word = -1, status = -1, state = -1, clock = -1, cluster = -1;
  ASSERT_EQ(talvane_engine_GetRemoteTalvaneState(context_, kServer, 0, &state), 0);
  const int32_t before = state;
  served_since_report();

  ASSERT_EQ(talvane_engine_send_ahead(context_, kServer, reads, 6), 0);
  EXPECT_EQ(talvane_engine_GetRemoteTskServerRPCServerVersion(context_, kServer, 0, &version), 0);
  EXPECT_EQ(talvane_engine_CheckRemoteAllStatuses(context_, kServer, 0, &word), 0);
  EXPECT_EQ(talvane_engine_CheckRemoteTalvaneStatus(context_, kServer, 0, &status), 0);
  EXPECT_EQ(talvane_engine_GetRemoteTalvaneState(context_, kServer, 0, &state), 0);
  EXPECT_EQ(talvane_engine_GetRemoteDBClockStatus(context_, kServer, 0, &clock), 0);
  EXPECT_EQ(talvane_engine_GetRemoteIsInFailoverCluster(context_, kServer, 0, &cluster), 0);
  EXPECT_EQ(served_since_report(), 6) << "each read served once";
  EXPECT_EQ(state, before);
  EXPECT_GE(version, 1);

  // Ahead: the state and the status word. The write differs, drops both,
  // and the state read after it sees the new state.
  ASSERT_EQ(talvane_engine_send_ahead(context_, kServer, reads + 1, 3), 0);
  const int32_t next = before == 2 ? 3 : 2;
  ASSERT_EQ(talvane_engine_SetRemoteTalvaneState(context_, kServer, 0, next), 0);
  ASSERT_EQ(talvane_engine_GetRemoteTalvaneState(context_, kServer, 0, &state), 0);
  EXPECT_EQ(state, next);
  EXPECT_EQ(served_since_report(), 3 + 2);

  // Nothing goes out for a write, a list, an unknown name, or a context
  // that keeps no connection.
  for (const char* refused : {"SetRemoteTalvaneState", "GetRemoteTaskList", "NoSuchExport"}) {
    const char* one[] = {refused};
    EXPECT_EQ(talvane_engine_send_ahead(context_, kServer, one, 1), TALVANE_ADMIN_E_SYSTEM)
        << refused;
  }
  talvane_engine_context_keep_connection(context_, 0);
  EXPECT_EQ(talvane_engine_send_ahead(context_, kServer, reads, 2), TALVANE_ADMIN_E_SYSTEM);
  EXPECT_EQ(served_since_report(), 0);
}

// Probes as an exporter makes them, on many threads at once: contexts
// that keep their connection and the port look-ups, their reads sent
// ahead. Each read is served once and every probe reads the same.
TEST_F(Engine, ProbesOnManyThreadsShareKeptPorts) {
  constexpr int kThreads = 8;
  constexpr int kProbes = 25;
  const char* reads[] = {"CheckRemoteAllStatuses", "GetRemoteTalvaneState"};
  int32_t word = -1, state = -1;
  ASSERT_EQ(talvane_engine_CheckRemoteAllStatuses(context_, kServer, 0, &word), 0);
  ASSERT_EQ(talvane_engine_GetRemoteTalvaneState(context_, kServer, 0, &state), 0);
  served_since_report();
  std::atomic<int> same{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int p = 0; p < kProbes; ++p) {
        talvane_engine_context* probe = talvane_engine_context_new();
        talvane_engine_context_keep_connection(probe, 1);
        talvane_engine_context_keep_ports(probe, 60000);
        int32_t w = -1, s = -1;
        if (talvane_engine_send_ahead(probe, kServer, reads, 2) == 0 &&
            talvane_engine_CheckRemoteAllStatuses(probe, kServer, 0, &w) == 0 &&
            talvane_engine_GetRemoteTalvaneState(probe, kServer, 0, &s) == 0 && w == word &&
            s == state)
          ++same;
        talvane_engine_context_free(probe);
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(same.load(), kThreads * kProbes);
  EXPECT_EQ(served_since_report(), 2 * kThreads * kProbes);
}

// Each context counts its own failed opens: the sixth in a row is -110.
TEST_F(Engine, FailedOpensCountPerContext) {
  talvane_engine_context* other = talvane_engine_context_new();
  talvane_engine_context_set_pmap_port(context_, testsupport::closed_port());
  talvane_engine_context_set_pmap_port(other, testsupport::closed_port());
  int32_t word = 0;
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(talvane_engine_CheckRemoteAllStatuses(context_, kServer, 0, &word),
              TALVANE_ADMIN_E_RETRY);
  }
  EXPECT_EQ(talvane_engine_CheckRemoteAllStatuses(other, kServer, 0, &word), TALVANE_ADMIN_E_RETRY);
  EXPECT_EQ(talvane_engine_CheckRemoteAllStatuses(context_, kServer, 0, &word),
            TALVANE_ADMIN_E_TRANSPORT_OPEN);
  talvane_engine_context_free(other);
}

// The NULL procedure on a context: answered, not reached at the context's
// port, and bounded by its time limit, as a call that timed out.
TEST_F(Engine, TheNullCallRunsOnTheContext) {
  talvane_engine_context_set_pmap_port(context_, testsupport::sim_port());
  int32_t status = -1;
  EXPECT_EQ(talvane_engine_null_call(context_, kServer, &status), 0);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(talvane_engine_last_sent(context_), 1);
  EXPECT_EQ(talvane_engine_last_write_sent(context_), 0);
  talvane_engine_context_set_pmap_port(context_, testsupport::closed_port());
  int32_t code = talvane_engine_null_call(context_, kServer, &status);
  EXPECT_EQ(code, TALVANE_ADMIN_E_RETRY);
  EXPECT_EQ(status, 0);  // no call was made
  EXPECT_EQ(talvane_engine_last_outcome(context_, code), TALVANE_ENGINE_FAILED);
  // A server that takes the connection and never answers.
  testsupport::FakeServer silent;
  silent.respond(0, [](const testsupport::RecordedCall&) { return testsupport::Bytes{}; });
  talvane_engine_context_set_pmap_port(context_, silent.port());
  talvane_engine_context_set_time_limit_ms(context_, 300);
  const auto start = Clock::now();
  code = talvane_engine_null_call(context_, kServer, &status);
  EXPECT_LT(seconds_since(start), 1.0);
  EXPECT_EQ(code, TALVANE_ADMIN_E_RETRY);
  EXPECT_NE(status, 0);
  EXPECT_EQ(talvane_engine_last_outcome(context_, code), TALVANE_ENGINE_TIMEOUT);
}

TEST_F(Engine, CancelEndsTheRunningCallAtOnce) {
  delay(kProcStatuses, 1500);
  std::thread canceller([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    talvane_engine_context_cancel(context_, 1);
  });
  const auto start = Clock::now();
  int32_t word = 0;
  const int32_t code = talvane_engine_CheckRemoteAllStatuses(context_, kServer, 0, &word);
  const double took = seconds_since(start);
  canceller.join();
  EXPECT_EQ(code, TALVANE_ADMIN_E_RETRY);
  EXPECT_EQ(talvane_engine_last_outcome(context_, code), TALVANE_ENGINE_UNKNOWN)
      << "a request that went out and was cut off";
  EXPECT_EQ(talvane_engine_last_timed_out(context_), 0) << "cancelled, not timed out";
  EXPECT_LT(took, 1.0);
  talvane_engine_context_cancel(context_, 0);
  ASSERT_TRUE(testsupport::sim_reset());
  EXPECT_EQ(talvane_engine_CheckRemoteAllStatuses(context_, kServer, 0, &word), 0);
}

// The exports answer version 1 for a query that failed (the core suite
// shows it); the engine says it failed.
TEST_F(Engine, AVersionQueryThatFailedIsAFailure) {
  ASSERT_TRUE(testsupport::sim_set_fault(kProcVersion, SimFault::kDrop));
  talvane_engine_context_set_time_limit_ms(context_, 300);
  int32_t version = -1;
  EXPECT_EQ(talvane_engine_server_version(context_, kServer, 0, &version), TALVANE_ADMIN_E_RETRY);
  EXPECT_EQ(version, -1) << "a failed query stores nothing";
  ASSERT_TRUE(testsupport::sim_reset());
  ASSERT_TRUE(testsupport::sim_set_version(2));
  EXPECT_EQ(talvane_engine_server_version(context_, kServer, 0, &version), 0);
  EXPECT_EQ(version, 2);
}

TEST_F(Engine, TheDiagnosisNamesTheCause) {
  struct Case {
    const char* server;
    uint16_t pmapPort;
    const char* cause;
  };
  const std::string longLabel(64, 'a');  // fails before any query
  const Case cases[] = {
      {longLabel.c_str(), 0, "unresolved"},
      {kServer, testsupport::closed_port(), "no-portmapper"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cause);
    talvane_engine_context_set_pmap_port(context_, c.pmapPort);
    char cause[32], found[512], next[512];
    int32_t port = -1;
    ASSERT_EQ(talvane_engine_diagnose(context_, c.server, 0, cause, sizeof cause, found,
                                      sizeof found, next, sizeof next, &port),
              0);
    EXPECT_STREQ(cause, c.cause);
    EXPECT_NE(std::strstr(found, c.server), nullptr) << found;
    EXPECT_NE(next[0], '\0');
  }
}

// A portmapper that takes the connection and never answers would hold
// each step of the diagnosis for seconds: the context's limit bounds it all.
TEST_F(Engine, TheDiagnosisEndsByTheContextsTimeLimit) {
  oncrpc::Listener silent;  // never accepts: the kernel completes the connections
  ASSERT_TRUE(silent.open(kServer, 0));
  talvane_engine_context_set_pmap_port(context_, silent.port());
  talvane_engine_context_set_time_limit_ms(context_, 300);
  char cause[32] = "x", found[512], next[512];
  int32_t port = -1;
  const auto start = Clock::now();
  EXPECT_EQ(talvane_engine_diagnose(context_, kServer, 1, cause, sizeof cause, found, sizeof found,
                                    next, sizeof next, &port),
            -1);
  EXPECT_LT(seconds_since(start), 0.3 + 0.15) << "the diagnosis outran the limit";
  EXPECT_STREQ(cause, "") << "a diagnosis cut short names no cause";
}

}  // namespace
