// One operation over many servers: each reported once with its outcome,
// also when the run is interrupted or its deadline comes.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "fake_server.h"
#include "sim_control.h"
#include "talvane_engine.h"

namespace {

using testsupport::SimFault;

// Drives runs of one operation over several servers against a simulator and checks that the
// reports tell each server's true outcome. A test starts a run with an array of server names, a
// limit on parallel work and either a callback or an export's name, drains it through
// talvane_engine_fleet_next, then frees it. For most tests collect does the draining and freeing,
// and by_outcome tallies the rows it returns. The Fleet fixture resets the simulator around each
// test, and its delays hold requests in flight long enough for an interrupt or a deadline to meet
// them.
constexpr uint32_t kProcStatuses = 7;
constexpr uint32_t kProcSetState = 27;

int32_t TALVANE_ENGINE_CALL read_statuses(void*, talvane_engine_context* context,
                                          const char* server, size_t) {
  int32_t word = 0;
  return talvane_engine_CheckRemoteAllStatuses(context, server, 0, &word);
}

// The write of these tests: a request that went out and got no answer may have changed the server,
// so it ends as unknown and not as a timeout.
int32_t TALVANE_ENGINE_CALL set_state(void*, talvane_engine_context* context, const char* server,
                                      size_t) {
  return talvane_engine_SetRemoteTalvaneState(context, server, 0, 3);
}

// A row whose reports stays 0 belongs to a server that was never reported, and 2 shows a
// duplicate.
struct Row {
  int32_t outcome = -1;
  int32_t code = 0;
  int32_t sent = 0;
  int32_t writeSent = 0;
  int reports = 0;
};

// Collects every result; `interruptAfterMs` >= 0 interrupts the run then.
std::vector<Row> collect(talvane_engine_fleet* fleet, size_t count, int interruptAfterMs = -1) {
  // Rows are placed by the server's index in the input, so results may arrive in any order.
  std::vector<Row> rows(count);
  const auto start = std::chrono::steady_clock::now();
  bool interrupted = false;
  for (;;) {
    size_t index = 0;
    Row r;
    double seconds = 0;
    // The short wait of 20 keeps the loop turning, so the interrupt time is checked even while no
    // server has finished.
    const int32_t got = talvane_engine_fleet_next(fleet, 20, &index, &r.outcome, &r.code, &r.sent,
                                                  &r.writeSent, &seconds);
    // Only a negative result ends the loop. An interrupt does not, since the servers it stopped
    // still have to be reported.
    if (got < 0) break;
    if (got == 1) {
      EXPECT_LT(index, count);
      // EXPECT_LT records a failure but goes on, so this test is what keeps a bad index from
      // writing outside rows.
      if (index < count) {
        // The old count is carried over before the row is replaced; otherwise a second report
        // would look like a first.
        r.reports = rows[index].reports + 1;
        rows[index] = r;
      }
    }
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - start)
                        .count();
    if (!interrupted && interruptAfterMs >= 0 && ms >= interruptAfterMs) {
      talvane_engine_fleet_interrupt(fleet);
      interrupted = true;
    }
  }
  // The run is freed here, so a caller must not touch its fleet pointer after collect.
  talvane_engine_fleet_free(fleet);
  return rows;
}

// Tallies rows by outcome and checks on the way that each was reported once. Callers look counts
// up with [], which gives 0 for an outcome that never occurred.
std::map<int32_t, int> by_outcome(const std::vector<Row>& rows) {
  std::map<int32_t, int> counts;
  for (const Row& r : rows) {
    EXPECT_EQ(r.reports, 1) << "a server was not reported exactly once";
    ++counts[r.outcome];
  }
  return counts;
}

class Fleet : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so without a simulator the test
    // fails here.
    ASSERT_NE(testsupport::sim_port(), 0) << "needs the simulator (SIM suite)";
    ASSERT_TRUE(testsupport::sim_reset());
  }
  void TearDown() override {
    testsupport::sim_reset();
    // Requests a run gave up on stay in the simulator's service until
    // their delay ends; the next test must not count them.
    std::this_thread::sleep_until(leftoverUntil_);
  }
  // Slows one procedure and notes when its last request should be done: 1500 gives a wait until
  // 1600 ms after this call. The extra 100 covers only requests sent soon after it, so start the
  // run right away. A later call replaces the noted time.
  void delay(uint32_t procedure, int milliseconds) {
    ASSERT_TRUE(testsupport::sim_set_fault(procedure, SimFault::kDelay, milliseconds));
    leftoverUntil_ =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds + 100);
  }
  // Starts as the current time, so a test without delays does not wait in TearDown.
  std::chrono::steady_clock::time_point leftoverUntil_ = std::chrono::steady_clock::now();
};

TEST_F(Fleet, EveryServerIsReportedOnceWithItsOutcome) {
  // A DNS label holds at most 63 characters, so a name of 64 cannot resolve, and the server fails
  // before a request is sent.
  const std::string unresolvable(64, 'u');
  std::vector<std::string> names;
  // Indexes 4, 9, up to 39 get the bad name: 8 failures mixed among 32 good servers.
  for (int i = 0; i < 40; ++i) names.push_back(i % 5 == 4 ? unresolvable : "127.0.0.1");
  std::vector<const char*> servers;
  // Pointers are taken once names has stopped growing, because a reallocation can move short
  // strings and leave earlier pointers dangling.
  for (const std::string& n : names) servers.push_back(n.c_str());
  talvane_engine_fleet* fleet = talvane_engine_fleet_start(servers.data(), servers.size(), 8, 5000,
                                                           0, 0, &read_statuses, nullptr);
  ASSERT_NE(fleet, nullptr);
  const std::vector<Row> rows = collect(fleet, servers.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(rows[i].reports, 1);
    if (i % 5 == 4) {
      EXPECT_EQ(rows[i].outcome, TALVANE_ENGINE_FAILED);
      EXPECT_EQ(rows[i].code, TALVANE_ADMIN_E_RETRY);
      EXPECT_EQ(rows[i].sent, 0);
    } else {
      EXPECT_EQ(rows[i].outcome, TALVANE_ENGINE_OK);
      EXPECT_EQ(rows[i].sent, 1);
    }
  }
}

// Interrupted before anything, while writes are in flight, and after all
// ended: the writes that went out are unknown, the rest not started.
TEST_F(Fleet, AnInterruptReportsEveryServerTruly) {
  struct Stage {
    const char* what;
    int interruptAfterMs;
    int delayMs;
  };
  // In the second stage four writes go out at once and are still held at 400 ms, as their delay is
  // 1500. That leaves 4 unknown and 8 not started.
  const Stage stages[] = {{"at once", 0, 1500}, {"in flight", 400, 1500}, {"after", 3000, 0}};
  constexpr size_t kServers = 12;
  constexpr int kParallel = 4;
  for (const Stage& s : stages) {
    SCOPED_TRACE(s.what);
    // Clears the delay of the stage before, which the last stage must not inherit.
    ASSERT_TRUE(testsupport::sim_reset());
    if (s.delayMs > 0) delay(kProcSetState, s.delayMs);
    std::vector<const char*> servers(kServers, "127.0.0.1");
    talvane_engine_fleet* fleet = talvane_engine_fleet_start(
        servers.data(), servers.size(), kParallel, 0, 0, 0, &set_state, nullptr);
    ASSERT_NE(fleet, nullptr);
    const std::vector<Row> rows = collect(fleet, kServers, s.interruptAfterMs);
    std::map<int32_t, int> counts = by_outcome(rows);
    int total = 0;
    for (const auto& [outcome, n] : counts) total += n;
    EXPECT_EQ(total, static_cast<int>(kServers));
    for (const Row& r : rows) {
      if (r.outcome == TALVANE_ENGINE_UNKNOWN) {
        EXPECT_EQ(r.writeSent, 1);
      }
      if (r.outcome == TALVANE_ENGINE_NOT_STARTED) {
        EXPECT_EQ(r.sent, 0);
      }
    }
    // The expectations are picked by the interrupt time, so a changed time in the table must be
    // changed here too.
    if (s.interruptAfterMs == 3000) {
      EXPECT_EQ(counts[TALVANE_ENGINE_OK], static_cast<int>(kServers));
    } else if (s.interruptAfterMs == 400) {
      EXPECT_EQ(counts[TALVANE_ENGINE_UNKNOWN], kParallel);
      EXPECT_EQ(counts[TALVANE_ENGINE_NOT_STARTED], static_cast<int>(kServers) - kParallel);
    } else {
      EXPECT_EQ(counts[TALVANE_ENGINE_OK], 0);
      // How many writes got out before the interrupt depends on thread timing, so only the sum is
      // fixed.
      EXPECT_EQ(counts[TALVANE_ENGINE_UNKNOWN] + counts[TALVANE_ENGINE_NOT_STARTED],
                static_cast<int>(kServers));
    }
  }
}

// One worker serving many unreachable servers: each is -180, the sixth
// not -110 for the failures of the servers before it.
TEST_F(Fleet, EachServerCountsItsOwnFailedOpens) {
  // Eight servers go past the sixth, so a failure count carried between servers would show in the
  // last rows.
  std::vector<const char*> servers(8, "127.0.0.1");
  talvane_engine_fleet* fleet =
      talvane_engine_fleet_start(servers.data(), servers.size(), 1, 5000, 0,
                                 testsupport::closed_port(), &read_statuses, nullptr);
  ASSERT_NE(fleet, nullptr);
  for (const Row& r : collect(fleet, servers.size())) {
    EXPECT_EQ(r.outcome, TALVANE_ENGINE_FAILED);
    EXPECT_EQ(r.code, TALVANE_ADMIN_E_RETRY);
  }
}

TEST_F(Fleet, TheRunsDeadlineEndsItsServers) {
  // Both workers are held by a read for 1500 ms when the run's 300 ms end: 2 servers time out and
  // the other 4 never start.
  delay(kProcStatuses, 1500);
  std::vector<const char*> servers(6, "127.0.0.1");
  const auto start = std::chrono::steady_clock::now();
  talvane_engine_fleet* fleet = talvane_engine_fleet_start(servers.data(), servers.size(), 2, 0,
                                                           300, 0, &read_statuses, nullptr);
  ASSERT_NE(fleet, nullptr);
  std::map<int32_t, int> counts = by_outcome(collect(fleet, servers.size()));
  const double took =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(counts[TALVANE_ENGINE_TIMEOUT], 2);
  EXPECT_EQ(counts[TALVANE_ENGINE_NOT_STARTED], 4);
  // One second lies between the deadline and the 1.5 s delay, so passing shows that the run did
  // not wait for the slow replies.
  EXPECT_LT(took, 1.0);
}

}  // namespace

namespace {

// The run calls an export itself: integers in, int32 outputs kept a server.
TEST_F(Fleet, ARunCallsAnExportOfIntegersItself) {
  std::vector<const char*> servers(5, "127.0.0.1");
  // The value written by the first run is the one the second run reads back as 6.
  const int64_t state[] = {6};
  talvane_engine_fleet* fleet = talvane_engine_fleet_start_export(
      servers.data(), servers.size(), 2, 0, 0, 0, "SetRemoteTalvaneState", state, 1);
  ASSERT_NE(fleet, nullptr);
  std::map<int32_t, int> counts = by_outcome(collect(fleet, servers.size()));
  EXPECT_EQ(counts[TALVANE_ENGINE_OK], 5);

  fleet = talvane_engine_fleet_start_export(servers.data(), servers.size(), 2, 0, 0, 0,
                                            "GetRemoteTalvaneState", nullptr, 0);
  ASSERT_NE(fleet, nullptr);
  size_t index = 0;
  int32_t outcome = -1, code = -1, sent = 0, writeSent = 0;
  double seconds = 0;
  int reported = 0;
  // Any result but 1 ends this loop, even a wait that brought nothing, so the count of reported
  // servers is checked after it.
  while (talvane_engine_fleet_next(fleet, 1000, &index, &outcome, &code, &sent, &writeSent,
                                   &seconds) == 1) {
    // Both slots start at -1, so a slot the call leaves alone can be told from one it filled.
    int32_t out[2] = {-1, -1};
    EXPECT_EQ(talvane_engine_fleet_outputs(fleet, index, out, 2), 1);
    EXPECT_EQ(out[0], 6) << index;
    EXPECT_EQ(out[1], -1) << "an output past the export's";
    ++reported;
  }
  EXPECT_EQ(reported, 5);
  talvane_engine_fleet_free(fleet);

  // Another shape, or the wrong count of inputs: no run.
  EXPECT_EQ(talvane_engine_fleet_start_export(servers.data(), servers.size(), 2, 0, 0, 0,
                                              "GetRemoteTaskList", state, 1),
            nullptr);
  EXPECT_EQ(talvane_engine_fleet_start_export(servers.data(), servers.size(), 2, 0, 0, 0,
                                              "SetRemoteTalvaneState", nullptr, 0),
            nullptr);
  EXPECT_EQ(talvane_engine_fleet_start_export(servers.data(), servers.size(), 2, 0, 0, 0,
                                              "NoSuchExport", nullptr, 0),
            nullptr);
}

}  // namespace
