#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>

#include "dll_suite.h"
#include "oncrpc/client.h"
#include "sim_control.h"

namespace {

using Lifecycle = int32_t(__cdecl*)();
using Version = int32_t(__cdecl*)(const char*, int32_t, int32_t*);

class Dll : public testsupport::DllSuite<false> {};

TEST_F(Dll, ExportsAreUndecorated) {
  ASSERT_NE(module, nullptr);
  for (const char* name : {"InitializeTalvaneAdmin", "UninitializeTalvaneAdmin",
                           "GetTalvaneAdminErrorMessage", "GetRemoteTskServerRPCServerVersion",
                           "GetRemoteTskServerRPCServerVersionEx"})
    EXPECT_NE(find<FARPROC>(name), nullptr) << name;
  EXPECT_EQ(find<FARPROC>("_InitializeTalvaneAdmin"), nullptr);
  EXPECT_EQ(find<FARPROC>("InitializeTalvaneAdmin@0"), nullptr);
}

TEST_F(Dll, LifecycleAndAVersionCall) {
  ASSERT_NE(module, nullptr);
  auto initialize = find<Lifecycle>("InitializeTalvaneAdmin");
  auto uninitialize = find<Lifecycle>("UninitializeTalvaneAdmin");
  auto version = find<Version>("GetRemoteTskServerRPCServerVersion");
  ASSERT_TRUE(initialize && uninitialize && version);
  EXPECT_EQ(uninitialize(), 0);  // without a prior initialise
  ASSERT_EQ(initialize(), 0);
  int32_t word = 0;
  EXPECT_EQ(version(testsupport::kLoopback, 0, &word), 0);
  EXPECT_EQ(word, 2);
  EXPECT_EQ(uninitialize(), 0);
}

int void_routine(oncrpc::XdrStream*, void*) { return 1; }

TEST(Runtime, NullCallToTheLinuxSimulator) {
  ASSERT_NE(oncrpc::layer_init(0), 0);
  oncrpc::Client* c = oncrpc::client_create(testsupport::kLoopback, 300364, 1, "tcp");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(oncrpc::client_call(c, 0, void_routine, nullptr, void_routine, nullptr, 10, 0),
            oncrpc::kCallSuccess);
  oncrpc::client_destroy(c);
  oncrpc::layer_exit();
}

}  // namespace
