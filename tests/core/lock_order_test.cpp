// What runs before the library's lock is taken, and the long time-outs as
// the connection itself sees them.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <thread>

#include "core/client_state.h"
#include "core/frame.h"
#include "core/lifecycle.h"
#include "fake_server.h"
#include "talvane_admin.h"

using namespace testsupport;

namespace {

constexpr const char* kServer = "127.0.0.1";
constexpr auto kAtOnce = std::chrono::seconds(2);

// Holds the library's lock on a thread of its own until released.
class LockHolder {
 public:
  // Returns only once the other thread has the lock, so whatever a test starts afterwards is
  // certain to find it taken. The same thread takes and gives back the lock; release() only tells
  // it to go on.
  LockHolder()
      : thread_([this] {
          talvane_admin_lock();
          held_.set_value();
          release_.get_future().wait();
          talvane_admin_unlock();
        }) {
    held_.get_future().wait();
  }
  ~LockHolder() {
    release();
    thread_.join();
  }
  // A promise can be set only once and a second set_value() throws. The flag lets a test release
  // early and the destructor call this again.
  void release() {
    if (!released_) release_.set_value();
    released_ = true;
  }

 private:
  std::promise<void> held_;
  std::promise<void> release_;
  bool released_ = false;
  // Declared last because members are initialised in this order: the thread uses both promises as
  // soon as it starts.
  std::thread thread_;
};

// Runs f on another thread, so a call that waits for the lock does not count as done within
// kAtOnce. When the answer is true, *result has been written, since the future is ready only after
// the lambda ends.
template <class F>
bool returns_at_once(F f, int32_t* result) {
  auto done = std::async(std::launch::async, [&] { *result = f(); });
  return done.wait_for(kAtOnce) == std::future_status::ready;
}

TEST(BeforeTheLock, ArgumentChecksAndUnmaskReturnAtOnce) {
  // The lengths passed with the texts count the NUL: "t" goes with 2 and an empty text with 1. A
  // missing command line is tried both as an empty text and as null with length 0, and gives -144
  // either way.
  const struct {
    const char* name;
    std::function<int32_t()> call;
    int32_t result;
  } cases[] = {
      {"StartRemoteTask, no command line",
       [] {
         return StartRemoteTask(kServer, 0, 0, 0, "t", 2, "", 1, "", 1, "", 1, "", 1, "", 1, "", 1);
       },
       -144},
      {"AddRemoteTaskToList, no command line",
       [] {
         return AddRemoteTaskToList(kServer, 0, 0, 0, -1, "t", 2, nullptr, 0, "", 1, "", 1, "", 1,
                                    "", 1, "", 1);
       },
       -144},
      {"AddRemoteTaskToList, a place in the list",
       [] {
         return AddRemoteTaskToList(kServer, 0, 0, 0, 3, "t", 2, "c", 2, "", 1, "", 1, "", 1, "", 1,
                                    "", 1);
       },
       -146},
      {"RemoveRemoteTask, no task name", [] { return RemoveRemoteTask(kServer, 0, 0, "", 1); },
       -127},
      {"UpdateRemoteTask, no task name",
       [] {
         return UpdateRemoteTask(kServer, 0, 0, 0, nullptr, 0, "c", 2, "", 1, "", 1, "", 1, "", 1,
                                 "", 1);
       },
       -127},
      {"UnmaskTalvaneStatuses",
       [] {
         int32_t a = 0, b = 0, c = 0;
         return UnmaskTalvaneStatuses(0xB, &a, &b, &c);
       },
       0},
  };
  LockHolder holder;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts at 1, a value that no case expects, so a result that was never written cannot pass.
    int32_t result = 1;
    ASSERT_TRUE(returns_at_once(c.call, &result)) << "waited for the lock";
    EXPECT_EQ(result, c.result);
  }
}

TEST(BeforeTheLock, PresetsAreWrittenWhileAnotherThreadHoldsTheLock) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "reads the caller's integer while the export waits: a race by design";
#endif
  FakeServer fake;
  PmapOverride override(fake.port());
  const struct {
    const char* name;
    uint32_t procedure;
    std::function<int32_t(int32_t*)> call;
  } cases[] = {
      {"GetRemoteIsInFailoverCluster", 45,
       [](int32_t* v) { return GetRemoteIsInFailoverCluster(kServer, 0, v); }},
      {"CheckRemoteAllStatuses", 7,
       [](int32_t* v) { return CheckRemoteAllStatuses(kServer, 0, v); }},
      {"CheckRemoteTalvaneStatus", 25,
       [](int32_t* v) { return CheckRemoteTalvaneStatus(kServer, 0, v); }},
      {"GetRemoteTalvaneState", 26,
       [](int32_t* v) { return GetRemoteTalvaneState(kServer, 0, v); }},
      {"GetGiveRemoteTaskServExclUse, a take", 6,
       [](int32_t* v) { return GetGiveRemoteTaskServExclUse(kServer, 0, 1, v); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake.reply(c.procedure, words({0, 0}));  // status 0, no value
    // Taken before the caller's thread starts, so the export cannot get past the lock and the only
    // write that can be seen is the preset. Each case needs a new holder because release() ends
    // the old one.
    LockHolder holder;
    int32_t value = 5;
    // Read through a volatile reference so that the loop below loads the value anew on each turn.
    volatile int32_t& seen = value;
    std::thread caller([&] { c.call(&value); });
    // The preset lands although the export waits for the lock.
    const auto until = std::chrono::steady_clock::now() + kAtOnce;
    while (seen != 0 && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Sampled before the release, because from then on the export may write the integer itself.
    // The check waits until after the join, so that the thread no longer uses `value` when the
    // case ends.
    const int32_t whileHeld = seen;
    holder.release();
    caller.join();
    EXPECT_EQ(whileHeld, 0);
  }
}

// With what reaches the handle divided, a long time-out that never got to
// the connection would leave the call running for the stored hundreds of
// seconds; the reply here takes longer than the divided bound.
TEST(HandleTimeout, TheFramesLongTimeoutReachesTheConnection) {
  FakeServer fake;
  PmapOverride override(fake.port());
  // The division applies only to what reaches the connection; the stored time-out stays whole,
  // which is why it is still expected to read 60 after each call. The 600 s case becomes 60 ms.
  talvane::testing::divide_handle_timeouts(10000);  // 300 s -> 30 ms, 3600 s -> 360 ms
  const struct {
    const char* name;
    uint32_t procedure;
    Bytes reply;
    std::function<int32_t()> call;
  } cases[] = {
      {"GetRemoteRolesList, 300 s", 31, words({0, 1, 0, 0, 1, 0}),
       [] {
         int32_t count = 0, total = 0;
         return GetRemoteRolesList(kServer, 0, &count, nullptr, &total);
       }},
      {"SetRemoteAuditTrailConfiguration, 600 s", 20, words({0, 0, 0}),
       [] { return SetRemoteAuditTrailConfiguration(kServer, 0, 1, 1, nullptr, nullptr); }},
      {"StartRemoteTalvane, 3600 s", 4, words({0}),
       [] { return StartRemoteTalvane(kServer, 0, 0); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake.reply(c.procedure, c.reply);
    // The reply itself is complete, so its slow delivery is what makes the call fail.
    fake.drip(c.procedure, 100);  // 28 bytes and more: seconds
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(c.call(), -180);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - start)
                        .count();
    // The bound lies well above the longest divided time-out, 360 ms, and below the seconds the
    // slowed reply takes, so a call that waited for the whole reply would exceed it.
    EXPECT_LT(ms, 1500);
    fake.drip(c.procedure, 0);
    EXPECT_EQ(talvane::testing::call_timeout().seconds, 60);
  }
  // The divisor outlives the test, so it goes back to 1 for the tests that run afterwards in this
  // process.
  talvane::testing::divide_handle_timeouts(1);
}

}  // namespace
