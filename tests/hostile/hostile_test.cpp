// Every remote export against every hostile reply: a failure code (never 0
// unless the reply was valid after all), nothing written past the caller's
// room, nothing of the caller's changed by a failed call, no leak, and the same
// export working again right after.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "caller_memory.h"
#include "core/client_state.h"
#include "core/frame.h"
#include "core/lifecycle.h"
#include "exports.h"
#include "protocol/call_step.h"
#include "protocol/procedures.h"
#include "replies.h"
#include "talvane_admin.h"

namespace hostile {
namespace {

using testsupport::RecordedCall;

// Wall-clock room for a call the deadline ends: judge accepts up to 120 + 2000 = 2120 ms, so a
// busy machine does not fail the case.
constexpr int32_t kRoomyDeadlineMs = 3000;  // no case needs it: a hang fails quickly
constexpr int32_t kShortDeadlineMs = 120;   // for the cases the deadline ends
constexpr int64_t kDeadlineSlackMs = 2000;

// The test seam for short time-outs: the call step's observer runs on the
// calling thread inside the frame, right before the runtime's call, and
// shortens that call's timeout on the handle.
std::atomic<int32_t> deadline_ms{kRoomyDeadlineMs};

void shorten_timeout(uint32_t, const oncrpc::Timeout&) {
  // The timeout goes in as seconds plus microseconds: 120 ms becomes 0 and 120000, 3000 ms becomes
  // 3 and 0.
  const int32_t ms = deadline_ms.load();
  talvane_admin_set_timeout(nullptr, ms / 1000, (ms % 1000) * 1000);
}

// Puts the handle's 60-second timeout back after a run. It takes the admin lock itself because it
// runs outside a call, where shorten_timeout runs inside one.
void standing_timeout() {
  talvane_admin_lock();
  talvane_admin_set_timeout(nullptr, 60, 0);
  talvane_admin_unlock();
}

// What one call left behind, copied out of its CallerMemory so that runs can be compared after
// that memory is gone.
struct Outcome {
  int32_t code = 0;
  std::vector<uint8_t> contents;
  std::vector<int32_t> integers;
  std::string damage;
  int64_t ms = 0;
};

std::string describe(const Outcome& o) { return "code " + std::to_string(o.code); }

class HostileServer : public ::testing::Test {
 protected:
  HostileServer() { talvane::testing::set_call_observer(shorten_timeout); }
  ~HostileServer() override {
    // The observer is global to the process, so it has to go before the next test makes a call.
    talvane::testing::set_call_observer(nullptr);
    deadline_ms = kRoomyDeadlineMs;
    standing_timeout();
  }

  void answer(uint32_t procedure, const Case& c) {
    // The handler keeps its own copy of the reply, so the Case may die before the call arrives. A
    // null reply turns into empty bytes. The ending and the drip are set on each call of answer,
    // which keeps a previous case's close or drip from reaching the next one.
    auto reply = c.reply;
    fake.respond(procedure,
                 [reply](const RecordedCall& call) { return reply ? reply(call.xid) : Bytes{}; });
    fake.after_reply(procedure, c.after);
    fake.drip(procedure, c.dripMs);
  }

  // Starts from a fresh Case, so besides the bytes it also replaces the ending and drip speed that
  // a hostile case set for this procedure.
  void answer_validly(const Export& e) {
    Case valid;
    const Bytes bytes = encode(e.valid);
    valid.reply = [bytes](uint32_t xid) { return testsupport::accepted_reply(xid, bytes); };
    answer(e.procedure, valid);
  }

  Outcome run(const Export& e, int32_t deadline) {
    deadline_ms = deadline;
    // Fresh guarded memory for each run: the contents of two runs can be compared byte for byte
    // only because both began from the same state.
    CallerMemory memory;
    auto start = std::chrono::steady_clock::now();
    Outcome o;
    o.code = e.call(memory);
    o.ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 start)
               .count();
    standing_timeout();
    o.damage = memory.damage();
    o.contents = memory.contents();
    o.integers = memory.integers();
    return o;
  }

  // "" when the case went as decided, else what went wrong.
  static std::string judge(const Export& e, const Case& c, const Outcome& got, const Outcome& valid,
                           const Outcome& failed) {
    // Damage outside the caller's room fails a case first, whatever code came back and even where
    // the reply was valid.
    if (!got.damage.empty()) return got.damage;
    if (c.valid) {
      if (got.code != valid.code) return describe(got) + " where the reply was valid";
      if (got.contents != valid.contents) return "caller memory differs from the valid reply's";
      return "";
    }
    // A version query hides its failure behind 0, so for it only the stored integers tell failure
    // from success.
    const int32_t want = e.versionQuery ? 0 : c.code;
    if (got.code != want) return describe(got) + ", decided " + std::to_string(want);
    // The yardstick is the run against a closed connection, not untouched memory, because a
    // failing export may still store a fixed value, as the version query stores 1.
    if (got.integers != failed.integers) return "a failed call changed a caller integer";
    if (got.contents != failed.contents) return "a failed call wrote into caller memory";
    if (c.endsByDeadline && got.ms > kShortDeadlineMs + kDeadlineSlackMs)
      return "took " + std::to_string(got.ms) + " ms";
    return "";
  }

  testsupport::FakeServer fake;
  testsupport::PmapOverride pmap{fake.port()};
};

TEST_F(HostileServer, EveryExportAgainstEveryCase) {
  const std::vector<Export> exports = remote_exports();
  int tried = 0;
  int passed = 0;
  for (const Export& e : exports) {
    SCOPED_TRACE(e.name);
    fake.clear_calls();
    if (e.serverVersion != 0)
      fake.reply(talvane::kProcServerVersion,
                 testsupport::words({1, static_cast<uint32_t>(e.serverVersion)}));

    answer_validly(e);
    // Two baselines come before the cases: one run with the valid reply and one with a closed
    // connection. judge compares each case with one of them, so a wrong baseline stops the test
    // here.
    const Outcome valid = run(e, kRoomyDeadlineMs);
    ASSERT_EQ(valid.code, 0) << "the valid reply";
    ASSERT_EQ(valid.damage, "");
    const Case closed = closed_before_reply();
    answer(e.procedure, closed);
    const Outcome failed = run(e, kRoomyDeadlineMs);
    ASSERT_EQ(failed.code, e.versionQuery ? 0 : closed.code) << "the closed connection";
    // If both baselines held the same integers, a hostile reply taken for a valid one could pass
    // unnoticed. An export without integers has nothing to compare here.
    if (!valid.integers.empty()) {
      ASSERT_NE(valid.integers, failed.integers) << "a failure must be told from the valid reply";
    }

    for (const Case& c : cases_for(e.valid)) {
      ++tried;
      answer(e.procedure, c);
      const Outcome got = run(e, c.endsByDeadline ? kShortDeadlineMs : kRoomyDeadlineMs);
      std::string verdict = judge(e, c, got, valid, failed);
      // Each case is followed by a valid call on the same export, which shows whether the failure
      // left a broken connection or stale state behind. The case's own verdict wins if both went
      // wrong.
      answer_validly(e);
      const Outcome next = run(e, kRoomyDeadlineMs);
      if (verdict.empty() &&
          (next.code != valid.code || next.contents != valid.contents || !next.damage.empty()))
        verdict = "the next call with a valid reply went wrong: " + describe(next);
      if (verdict.empty()) {
        ++passed;
      } else {
        ADD_FAILURE() << e.name << " / " << c.name << ": " << verdict;
      }
    }
    fake.after_reply(e.procedure, testsupport::FakeServer::After::kStayOpen);
    fake.drip(e.procedure, 0);
    // Checked once per export, after its last case, so a leak is pinned to the export but not to a
    // single case.
    EXPECT_FALSE(leaked_since_last_check()) << e.name << " leaked";
  }
  size_t older = 0;
  // The comparison adds 1 for each name that contains the marker and 0 otherwise.
  for (const Export& e : exports) older += e.name.find("(older server)") != std::string::npos;
  std::printf("hostile: %zu export paths (%zu of them older-server paths), leak checks %s\n",
              exports.size(), older, leak_checks_available() ? "on" : "off (no LeakSanitizer)");
  std::printf("hostile: %d (export, case) pairs tried, %d passed\n", tried, passed);
  std::fflush(stdout);
  EXPECT_EQ(passed, tried);
}

// The literal drip: one byte a second against a two-second deadline. A
// deadline per read would let this reply through after half a minute.
TEST_F(HostileServer, ADripOfOneByteASecondEndsAtTheDeadline) {
  Export e;
  for (const Export& candidate : remote_exports()) {
    if (candidate.name == "GetRemoteTalvaneState") e = candidate;
  }
  // Without a match e keeps an empty function, and this stops the test before it is called.
  ASSERT_TRUE(e.call);
  Case drip;
  const Bytes bytes = encode(e.valid);
  drip.reply = [bytes](uint32_t xid) { return testsupport::accepted_reply(xid, bytes); };
  // The six header words alone are 24 bytes, or 24 seconds at this pace, so the reply cannot be
  // whole within 2 seconds.
  drip.dripMs = 1000;
  answer(e.procedure, drip);
  const Outcome got = run(e, 2000);
  fake.drip(e.procedure, 0);
  EXPECT_EQ(got.code, -180);
  // The lower limit proves that the call waited for its deadline instead of failing early; the
  // upper one leaves 1.5 seconds of slack.
  EXPECT_GE(got.ms, 1900);
  EXPECT_LT(got.ms, 3500);
  std::printf("hostile: one byte a second, 2 s deadline: %d after %lld ms\n", got.code,
              static_cast<long long>(got.ms));
}

}  // namespace
}  // namespace hostile
