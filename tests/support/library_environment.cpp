// The library is initialised once for the whole test binary that links
// this object; a simulator, where one runs, is brought back to its
// starting state at the end.
#include <gtest/gtest.h>

#include "sim_control.h"
#include "talvane_admin.h"

namespace {

class Environment : public ::testing::Environment {
 public:
  void SetUp() override { ASSERT_EQ(InitializeTalvaneAdmin(), 0); }
  void TearDown() override {
    if (testsupport::sim_port() != 0) testsupport::sim_reset();
    UninitializeTalvaneAdmin();
  }
};

const auto* const environment = ::testing::AddGlobalTestEnvironment(new Environment);

}  // namespace
