// The exact argument bytes of every service request, as the fake server
// received them, and the call timeout each one ran with.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "caller_wire.h"
#include "core/client_state.h"
#include "core/frame.h"
#include "fake_server.h"
#include "protocol/call_step.h"
#include "protocol/procedures.h"
#include "talvane_admin.h"

using namespace testsupport;

namespace {

constexpr const char* kServer = "127.0.0.1";

// The handle timeout each call step saw, by procedure.
std::vector<std::pair<uint32_t, int32_t>> seen_timeouts;
void observe_timeout(uint32_t procedure, const oncrpc::Timeout& t) {
  seen_timeouts.emplace_back(procedure, t.seconds);
}

class RequestBytes : public ::testing::Test {
 protected:
  RequestBytes() : override_(fake_.port()), wire_(caller_wire()) {
    seen_timeouts.clear();
    talvane::testing::set_call_observer(observe_timeout);
  }
  ~RequestBytes() override { talvane::testing::set_call_observer(nullptr); }

  // The argument bytes of the only call made since the last look.
  std::string only_call(uint32_t procedure) {
    std::vector<RecordedCall> calls = fake_.calls();
    fake_.clear_calls();
    EXPECT_EQ(calls.size(), 1u);
    if (calls.size() != 1) return {};
    EXPECT_EQ(calls[0].procedure, procedure);
    return hex(calls[0].args);
  }
  Bytes credentials(const Bytes& leadingLengths, const Bytes& fields) const {
    return wire_.lengths + leadingLengths + wire_.body + fields;
  }

  FakeServer fake_;
  PmapOverride override_;
  CallerWire wire_;
};

using StartStop = int32_t (*)(const char*, int32_t, int32_t);

TEST_F(RequestBytes, StartAndStopSendTheOptionAfterTheCallerAndWaitAnHour) {
  struct Pair {
    StartStop plain;
    uint32_t plainProc;
    StartStop cluster;
    uint32_t clusterProc;
  };
  const Pair pairs[] = {
      {StartRemoteTalvane, talvane::kProcStartTalvane, StartRemoteTalvaneFromCluster,
       talvane::kProcStartTalvaneFromCluster},
      {StopRemoteTalvane, talvane::kProcStopTalvane, StopRemoteTalvaneFromCluster,
       talvane::kProcStopTalvaneFromCluster},
  };
  for (const Pair& p : pairs) {
    fake_.reply(p.plainProc, words({static_cast<uint32_t>(-185)}));
    fake_.reply(p.clusterProc, words({0}));
    for (int32_t option : {-1, 0, 0x01020304}) {
      SCOPED_TRACE(::testing::Message() << p.plainProc << " option " << option);
      EXPECT_EQ(p.plain(kServer, 0, option), -185);
      std::string plainBytes = only_call(p.plainProc);
      EXPECT_EQ(p.cluster(kServer, 0, option), 0);
      std::string clusterBytes = only_call(p.clusterProc);
      EXPECT_EQ(plainBytes, hex(credentials({}, words({static_cast<uint32_t>(option)}))));
      EXPECT_EQ(clusterBytes, plainBytes);
    }
  }
  // Every start and stop ran with 3600 s on its handle; the standing
  // timeout is 60 s again.
  ASSERT_EQ(seen_timeouts.size(), 12u);
  for (const auto& seen : seen_timeouts) EXPECT_EQ(seen.second, 3600) << seen.first;
  EXPECT_EQ(talvane::testing::call_timeout().seconds, 60);
  EXPECT_EQ(talvane::testing::call_timeout().microseconds, 0);
}

TEST_F(RequestBytes, ReadingsSendTheCredentialsAloneAndSetStateSendsTheState) {
  struct Reading {
    int32_t (*call)(const char*, int32_t, int32_t*);
    uint32_t procedure;
  };
  const Reading readings[] = {
      {GetRemoteIsInFailoverCluster, talvane::kProcIsInFailoverCluster},
      {CheckRemoteAllStatuses, talvane::kProcCheckAllStatuses},
      {CheckRemoteTalvaneStatus, talvane::kProcCheckTalvaneStatus},
      {GetRemoteTalvaneState, talvane::kProcGetTalvaneState},
  };
  for (const Reading& r : readings) {
    fake_.reply(r.procedure, words({0, 1, 5}));
    int32_t value = 0;
    EXPECT_EQ(r.call(kServer, 0, &value), 0);
    EXPECT_EQ(only_call(r.procedure), hex(credentials({}, {}))) << r.procedure;
  }
  fake_.reply(talvane::kProcSetTalvaneState, words({0}));
  EXPECT_EQ(SetRemoteTalvaneState(kServer, 0, -1), 0);
  EXPECT_EQ(only_call(talvane::kProcSetTalvaneState), hex(credentials({}, words({0xFFFFFFFFu}))));
  EXPECT_EQ(SetRemoteTalvaneState(kServer, 0, 0x7FFFFFFF), 0);
  EXPECT_EQ(only_call(talvane::kProcSetTalvaneState), hex(credentials({}, words({0x7FFFFFFFu}))));

  // None of these raises the timeout.
  ASSERT_EQ(seen_timeouts.size(), 6u);
  for (const auto& seen : seen_timeouts) EXPECT_EQ(seen.second, 60) << seen.first;
}

TEST_F(RequestBytes, ExclusiveUseSendsTheFlagAndTheLockId) {
  fake_.reply(talvane::kProcExclusiveUse, words({0, 0}));
  struct Case {
    int16_t getExclusive;
    bool withLockId;
    int32_t lockIdBefore;
    Bytes fields;  // after callerUser
  };
  const Case cases[] = {
      // A take sends a present lock id of 0 whatever the caller's integer held.
      {1, true, 12345, words({1, 1, 0})},
      {1, true, -1, words({1, 1, 0})},
      // Any nonzero flag takes; 16-bit values are sign-extended in their unit.
      {-1, true, 7, words({0xFFFFFFFFu, 1, 0})},
      {static_cast<int16_t>(0x8000), true, 7, words({0xFFFF8000u, 1, 0})},
      {0x7FFF, true, 7, words({0x7FFF, 1, 0})},
      // A give presents the caller's lock id, or sends it absent.
      {0, true, 0x4C01, words({0, 1, 0x4C01})},
      {0, false, 0, words({0, 0})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "getExclusive " << c.getExclusive << " lock id "
                                      << (c.withLockId ? c.lockIdBefore : -999));
    int32_t lockId = c.lockIdBefore;
    EXPECT_EQ(
        GetGiveRemoteTaskServExclUse(kServer, 0, c.getExclusive, c.withLockId ? &lockId : nullptr),
        0);
    EXPECT_EQ(only_call(talvane::kProcExclusiveUse), hex(credentials({}, c.fields)));
  }
}

TEST_F(RequestBytes, AccountQueriesSendTheRoomOfEachBuffer) {
  const Bytes absentReply = words({0, 0, 0}) + words({0, 0});
  for (uint32_t procedure : {talvane::kProcGetSystemAccount, talvane::kProcGetTaskServerAccount}) {
    auto query = procedure == talvane::kProcGetSystemAccount
                     ? GetRemoteTalvaneSystemAccountFromRegistry
                     : GetRemoteTaskServerAccount;
    fake_.reply(procedure, absentReply);
    char domain[64];
    char user[32];
    int32_t domainSize = sizeof domain;
    int32_t userSize = sizeof user;
    EXPECT_EQ(query(kServer, 0, domain, &domainSize, user, &userSize), 0);
    EXPECT_EQ(only_call(procedure), hex(credentials({}, words({1, 64, 1, 32}))));
    // Both size pointers null: two absent items.
    EXPECT_EQ(query(kServer, 0, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(only_call(procedure), hex(credentials({}, words({0, 0}))));
    EXPECT_EQ(query(kServer, 0, domain, nullptr, user, &userSize), 0);
    EXPECT_EQ(only_call(procedure), hex(credentials({}, words({0, 1, 32}))));
  }
}

TEST_F(RequestBytes, AccountUpdateLeadsWithAllFourLengths) {
  fake_.reply(talvane::kProcPutSystemAccount, words({0}));
  // A four-letter domain sent with its NUL: count 5, the letters, the NUL,
  // three bytes of fill; then the user name.
  EXPECT_EQ(PutRemoteTalvaneSystemAccountToRegistry(kServer, 0, "CORP", 5, "svc-talvane", 11), 0);
  Bytes domain = words({5}) + Bytes{'C', 'O', 'R', 'P', 0, 0, 0, 0};
  Bytes user = words({11}) + Bytes{'s', 'v', 'c', '-', 't', 'a', 'l', 'v', 'a', 'n', 'e', 0};
  EXPECT_EQ(only_call(talvane::kProcPutSystemAccount),
            hex(credentials(words({5, 11}), domain + user)));

  // Exactly the counts given go out: none at all, or fewer than the text has.
  EXPECT_EQ(PutRemoteTalvaneSystemAccountToRegistry(kServer, 0, "CORP", 0, "abcdefgh", 3), 0);
  EXPECT_EQ(only_call(talvane::kProcPutSystemAccount),
            hex(credentials(words({0, 3}), words({0}) + words({3}) + Bytes{'a', 'b', 'c', 0})));
  EXPECT_EQ(PutRemoteTalvaneSystemAccountToRegistry(kServer, 0, nullptr, 0, "abcd", 4), 0);
  EXPECT_EQ(only_call(talvane::kProcPutSystemAccount),
            hex(credentials(words({0, 4}), words({0}) + words({4}) + Bytes{'a', 'b', 'c', 'd'})));
}

TEST_F(RequestBytes, AccountUpdateThatCannotBeEncodedSendsNothing) {
  fake_.reply(talvane::kProcPutSystemAccount, words({0}));
  // A negative count would read far past the caller's bytes; a null name
  // has no bytes to send.
  EXPECT_EQ(PutRemoteTalvaneSystemAccountToRegistry(kServer, 0, "CORP", -1, "user", 5), -120);
  EXPECT_EQ(PutRemoteTalvaneSystemAccountToRegistry(kServer, 0, "CORP", 5, "user", INT32_MIN),
            -120);
  EXPECT_EQ(PutRemoteTalvaneSystemAccountToRegistry(kServer, 0, nullptr, 5, "user", 5), -120);
  EXPECT_TRUE(fake_.calls().empty());
  EXPECT_EQ(talvane::testing::call_timeout().seconds, 60);
}

}  // namespace
