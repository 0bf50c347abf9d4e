// Failures inside a call routine stop at the library boundary with a
// failure code; the frame still sets the timeout back, closes and unlocks.
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <thread>

#include "core/frame.h"
#include "protocol/call_step.h"
#include "sim_control.h"
#include "talvane_admin.h"

using namespace testsupport;

namespace {

// An address no caller's variable has; volatile so the compiler cannot see it.
volatile uintptr_t bad_address = 16;
int32_t* bad_pointer() { return reinterpret_cast<int32_t*>(bad_address); }

int32_t seen_seconds = -1;
void observe(uint32_t, const oncrpc::Timeout& t) { seen_seconds = t.seconds; }

TEST(Guard, BadCallerPointerReturnsFailureAndTheNextExportWorks) {
  int32_t* bad = bad_pointer();
  EXPECT_EQ(GetRemoteTskServerRPCServerVersion(kLoopback, 0, bad), -128);
  EXPECT_EQ(GetRemoteTskServerRPCServerVersionEx(kLoopback, 0, bad), -128);

  talvane::testing::set_call_observer(observe);
  int32_t version = 0;
  int32_t code = -1;
  std::thread([&] { code = GetRemoteTskServerRPCServerVersion(kLoopback, 0, &version); }).join();
  talvane::testing::set_call_observer(nullptr);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(version, 2);
  EXPECT_EQ(seen_seconds, 60);
}

TEST(Guard, FaultUnderALongTimeoutSetsItBack) {
  talvane::FrameVariant longCall{false, 3600, false, 0};
  int32_t code = talvane::run_frame(kLoopback, longCall, [](const talvane::CallContext&) {
    volatile int32_t* bad = bad_pointer();
    return static_cast<int32_t>(*bad);
  });
  EXPECT_EQ(code, -128);
  EXPECT_EQ(talvane::testing::call_timeout().seconds, 60);
  EXPECT_EQ(talvane::testing::call_timeout().microseconds, 0);
}

TEST(Guard, ExceptionsBecomeFailureCodes) {
  EXPECT_EQ(talvane::run_frame(kLoopback, talvane::kNoCredentials,
                               [](const talvane::CallContext&) -> int32_t {
                                 throw std::runtime_error("x");
                               }),
            -128);
  EXPECT_EQ(talvane::run_frame(kLoopback, talvane::kNoCredentials,
                               [](const talvane::CallContext&) -> int32_t {
                                 throw std::bad_alloc();
                               }),
            -116);
}

TEST(Guard, MutexIsFreeAfterACaughtFault) {
  int32_t* bad = bad_pointer();
  EXPECT_EQ(GetRemoteTskServerRPCServerVersion(kLoopback, 0, bad), -128);
  // Another thread can take the mutex and run an export at once.
  int32_t code = -1;
  std::thread([&] {
    int32_t v = 0;
    code = GetRemoteTskServerRPCServerVersion(kLoopback, 0, &v);
  }).join();
  EXPECT_EQ(code, 0);
}

}  // namespace
