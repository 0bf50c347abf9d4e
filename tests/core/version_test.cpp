// The server version through both exports and through the gate, against
// the simulator.
#include <gtest/gtest.h>

#include "core/client_state.h"
#include "core/frame.h"
#include "fake_server.h"
#include "sim_control.h"
#include "talvane_admin.h"

using namespace testsupport;

namespace {

// Brings the library up once for all the tests here and takes it down after the last. The reset
// also happens just once, at the end, so a test that depends on the simulator's version word must
// set it first.
class Environment : public ::testing::Environment {
 public:
  void SetUp() override {
    ASSERT_EQ(InitializeTalvaneAdmin(), 0);
    ASSERT_NE(sim_port(), 0) << "run under tests/with_sim.sh";
  }
  void TearDown() override {
    sim_reset();
    UninitializeTalvaneAdmin();
  }
};
// GoogleTest takes ownership of the object and deletes it. The variable exists so that
// registration happens during static initialization, before the tests run.
const auto* const environment = ::testing::AddGlobalTestEnvironment(new Environment);

// The version a gated frame sees.
int32_t gate_sees(const char* server) {
  // Stays 0 if the frame never runs its body, which no expected version matches.
  int32_t seen = 0;
  // Unlike the variant in the refusal test, this one has 0 where that has -173, and its body runs
  // even for version 1.
  talvane::FrameVariant gated{false, 0, true, 0};
  int32_t code = talvane::run_frame(server, gated, [&](const talvane::CallContext& c) {
    seen = c.serverVersion;
    return 0;
  });
  EXPECT_EQ(code, 0);
  return seen;
}

struct Case {
  uint32_t word;
  int32_t plain;  // GetRemoteTskServerRPCServerVersion
  int32_t raw;    // ...Ex
  bool newer;     // the gate takes the newer procedures
};

TEST(ServerVersion, WordsThroughBothExportsAndTheGate) {
  const Case cases[] = {
      {2, 2, 2, true},
      {0x10000002u, 2, 0x10000002, true},
      {0x10000001u, 1, 0x10000001, false},
      {1, 1, 1, false},
      {0x80000002u, static_cast<int32_t>(0x80000002u), static_cast<int32_t>(0x80000002u), false},
      {7, 7, 7, true},
  };
  for (const Case& c : cases) {
    // Fatal on failure, since the checks below would otherwise judge the previous word.
    ASSERT_TRUE(sim_set_version(static_cast<int32_t>(c.word)));
    int32_t plain = 0, raw = 0;
    EXPECT_EQ(GetRemoteTskServerRPCServerVersion(kLoopback, 0, &plain), 0);
    EXPECT_EQ(GetRemoteTskServerRPCServerVersionEx(kLoopback, 0, &raw), 0);
    EXPECT_EQ(plain, c.plain) << std::hex << c.word;
    EXPECT_EQ(raw, c.raw) << std::hex << c.word;
    // 0x10000001 must count as old although the raw number is far above 2, so the gate has to
    // compare the word without that high bit. 0x80000002 keeps its top bit, is negative as a
    // signed number and counts as old too.
    EXPECT_EQ(gate_sees(kLoopback) >= 2, c.newer) << std::hex << c.word;
  }
}

TEST(ServerVersion, NullPointerIsAllowed) {
  EXPECT_EQ(GetRemoteTskServerRPCServerVersion(kLoopback, 0, nullptr), 0);
  EXPECT_EQ(GetRemoteTskServerRPCServerVersionEx(kLoopback, 0, nullptr), 0);
}

// A connection closed on the version call is not an error to the caller: both exports return 0 and
// report version 1.
TEST(ServerVersion, NoAnswerGivesOne) {
  FakeServer fake;
  PmapOverride override(fake.port());
  fake.close_on(talvane::kProcServerVersion);
  int32_t plain = 0, raw = 0;
  EXPECT_EQ(GetRemoteTskServerRPCServerVersion(kLoopback, 0, &plain), 0);
  EXPECT_EQ(GetRemoteTskServerRPCServerVersionEx(kLoopback, 0, &raw), 0);
  EXPECT_EQ(plain, 1);
  EXPECT_EQ(raw, 1);
  EXPECT_EQ(gate_sees(kLoopback), 1);
}

TEST(ServerVersion, AbsentWordCountsAsOne) {
  FakeServer fake;
  PmapOverride override(fake.port());
  fake.reply(talvane::kProcServerVersion, words({0}));  // presence flag 0
  // Starts at 99 so that a call that leaves the output untouched cannot pass.
  int32_t version = 99;
  EXPECT_EQ(GetRemoteTskServerRPCServerVersion(kLoopback, 0, &version), 0);
  EXPECT_EQ(version, 1);
  ASSERT_EQ(fake.calls().size(), 1u);
  EXPECT_EQ(hex(fake.calls()[0].args), hex(words({0})));  // reservedWord alone
}

TEST(ServerVersion, GateRefusalMakesNoFurtherCall) {
  ASSERT_TRUE(sim_set_version(1));
  bool ran = false;
  talvane::FrameVariant refresh{false, 300, true, -173};
  int32_t code = talvane::run_frame(kLoopback, refresh, [&](const talvane::CallContext&) {
    ran = true;
    return 0;
  });
  EXPECT_EQ(code, -173);
  EXPECT_FALSE(ran);
  // The refused frame leaves the timeout at 60; the 300 in the variant shows up below, once the
  // body runs.
  EXPECT_EQ(talvane::testing::call_timeout().seconds, 60);
  ASSERT_TRUE(sim_set_version(2));
  code = talvane::run_frame(kLoopback, refresh, [&](const talvane::CallContext&) {
    ran = true;
    return talvane::testing::call_timeout().seconds;  // the raised timeout is in force
  });
  EXPECT_EQ(code, 300);
  EXPECT_TRUE(ran);
}

}  // namespace
