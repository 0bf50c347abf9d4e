// Failures inside a call routine stop at the library boundary with a
// failure code; the frame still sets the timeout back, closes and unlocks.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/client_state.h"
#include "core/frame.h"
#include "protocol/call_step.h"
#include "sim_control.h"
#include "talvane_admin.h"

#if defined(__SANITIZE_ADDRESS__)
#define GUARD_TEST_LSAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define GUARD_TEST_LSAN 1
#endif
#endif
#ifdef GUARD_TEST_LSAN
#include <sanitizer/lsan_interface.h>
#endif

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
  EXPECT_EQ(talvane::run_frame(
                kLoopback, talvane::kNoCredentials,
                [](const talvane::CallContext&) -> int32_t { throw std::runtime_error("x"); }),
            -128);
  EXPECT_EQ(
      talvane::run_frame(kLoopback, talvane::kNoCredentials,
                         [](const talvane::CallContext&) -> int32_t { throw std::bad_alloc(); }),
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

// A fault at each guarded step of an export: reading the caller's room,
// encoding the caller's bytes, and each part of the copy-out (a text, an
// integer, a list's entries). Each returns -128 and, under LeakSanitizer,
// leaks nothing: what the call had allocated belongs to the frame, not to
// a frame of the routine that the fault skipped.
TEST(Guard, AFaultAtEachGuardedStepLeaksNothing) {
  char* badText = reinterpret_cast<char*>(bad_pointer());
  const struct {
    const char* step;
    std::function<int32_t()> call;
  } steps[] = {
      {"reading the caller's room",
       [&] {
         int32_t v1, v2, v3;
         char text[64];
         return GetRemoteDBVersion(kLoopback, 0, &v1, &v2, &v3, text, bad_pointer());
       }},
      {"encoding the caller's bytes",
       [&] { return SetRemoteBPCParameters(kLoopback, 0, badText, 4, "2026", 4); }},
      {"copying a text out",
       [&] {
         int32_t v1, v2, v3, size = 64;
         return GetRemoteDBVersion(kLoopback, 0, &v1, &v2, &v3, badText, &size);
       }},
      {"copying an integer out",
       [&] {
         int32_t value2, size1 = 64, size2 = 64;
         char text1[64], text2[64];
         return GetRemoteAuditTrailConfiguration(kLoopback, 0, bad_pointer(), &value2, text1,
                                                 &size1, text2, &size2);
       }},
      {"copying entries out",
       [&] {
         int32_t count = 4, total = 0;
         return GetRemoteRolesList(kLoopback, 0, &count, reinterpret_cast<RoleEntry*>(badText),
                                   &total);
       }},
      {"converting entries for the caller",
       [&] {
         int32_t count = 4, total = 0;
         return GetRemoteRightsListEx(kLoopback, 0, &count, reinterpret_cast<RightEntry*>(badText),
                                      &total);
       }},
  };
#ifdef GUARD_TEST_LSAN
  __lsan_do_recoverable_leak_check();
#endif
  for (const auto& s : steps) {
    SCOPED_TRACE(s.step);
    EXPECT_EQ(s.call(), -128);
#ifdef GUARD_TEST_LSAN
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << "leaked";
#endif
    int32_t v = 0;
    EXPECT_EQ(GetRemoteTskServerRPCServerVersion(kLoopback, 0, &v), 0);
  }
}

}  // namespace
