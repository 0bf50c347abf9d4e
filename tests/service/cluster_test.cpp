// A server that belongs to a failover cluster (the simulator started with
// TALVANE_SIM_FAILOVER_CLUSTER=1): plain starts and stops are refused,
// the cluster procedures carry them out.
#include <gtest/gtest.h>

#include "sim_control.h"
#include "talvane_admin.h"

using namespace testsupport;

namespace {

int32_t database_status() {
  // Starts at a value no assertion expects, so a call that stores nothing cannot pass for 0 or 1.
  int32_t status = -1000;
  EXPECT_EQ(CheckRemoteTalvaneStatus(kLoopback, 0, &status), 0);
  return status;
}

// Passing 0 selects bit 0; anything else selects bit 3, the one expected to be set for a cluster
// member.
int32_t status_word_bit(int bit) {
  int32_t word = 0;
  EXPECT_EQ(CheckRemoteAllStatuses(kLoopback, 0, &word), 0);
  int32_t bits1To2 = 0, bit0 = 0, bit3 = 0;
  UnmaskTalvaneStatuses(word, &bits1To2, &bit0, &bit3);
  return bit == 0 ? bit0 : bit3;
}

// The steps depend on each other: the reset must leave the database running, and each refused call
// is followed by a status check showing that nothing changed before the cluster procedure makes
// the change.
TEST(FailoverCluster, OnlyTheClusterProceduresStartAndStop) {
  ASSERT_NE(sim_port(), 0) << "run under tests/with_sim.sh";
  ASSERT_TRUE(sim_reset());
  int32_t inCluster = 0;
  EXPECT_EQ(GetRemoteIsInFailoverCluster(kLoopback, 0, &inCluster), 0);
  EXPECT_EQ(inCluster, 1);
  EXPECT_EQ(status_word_bit(3), 1);

  EXPECT_EQ(StopRemoteTalvane(kLoopback, 0, 0), -185);
  EXPECT_EQ(database_status(), 1);
  EXPECT_EQ(StopRemoteTalvaneFromCluster(kLoopback, 0, 0), 0);
  EXPECT_EQ(database_status(), 0);
  EXPECT_EQ(status_word_bit(0), 0);

  EXPECT_EQ(StartRemoteTalvane(kLoopback, 0, 0), -185);
  EXPECT_EQ(database_status(), 0);
  EXPECT_EQ(StartRemoteTalvaneFromCluster(kLoopback, 0, 0), 0);
  EXPECT_EQ(database_status(), 1);
  EXPECT_EQ(status_word_bit(0), 1);
}

}  // namespace
