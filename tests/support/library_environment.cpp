// The library is initialised once for the whole test binary that links
// this object.
#include <gtest/gtest.h>

#include "talvane_admin.h"

namespace {

class Environment : public ::testing::Environment {
 public:
  void SetUp() override { ASSERT_EQ(InitializeTalvaneAdmin(), 0); }
  void TearDown() override { UninitializeTalvaneAdmin(); }
};

const auto* const environment = ::testing::AddGlobalTestEnvironment(new Environment);

}  // namespace
