// Long runs leave nothing behind: ten thousand failed opens and ten
// thousand successful calls end with the descriptors and the heap they
// started with, and a thousand short-lived caller threads take their
// cached names with them.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <thread>
#include <vector>

#include "fake_server.h"
#include "platform/platform.h"
#include "protocol/procedures.h"
#include "stress.h"
#include "talvane_admin.h"

namespace stress {
namespace {

using testsupport::words;

constexpr int kFailedOpens = 10000;
constexpr int kCalls = 10000;
constexpr int kThreads = 1000;
constexpr int kThreadsAtOnce = 50;
// Growth below this is allocator noise; a leak of a few bytes per call
// over ten thousand calls is far above it.
constexpr size_t kHeapSlack = 16 * 1024;

// Descriptors settle once the fake server has closed its side.
// The fewest descriptors seen within `ms`, stopping early at `want`: the
// fake server's side of the last connection may close a moment late on a
// loaded machine, while a leaked descriptor never closes.
int settled_descriptors(int want, int ms = 3000) {
  int lowest = open_descriptors();
  for (int waited = 0; waited < ms && lowest > want; waited += 20) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    lowest = std::min(lowest, open_descriptors());
  }
  return lowest;
}

class Resources : public ::testing::Test {
 protected:
  Resources() { fake.reply(talvane::kProcGetTalvaneState, words({0, 1, 3})); }

  // Calls that succeed, clearing the fake server's record as they go so
  // that the test's own bookkeeping stays the same size.
  void successful_calls(int n) {
    testsupport::PmapOverride live(fake.port());
    for (int i = 0; i < n; ++i) {
      int32_t state = 0;
      int32_t code = GetRemoteTalvaneState(kServer, 0, &state);
      if (code != 0 || state != 3) {
        ADD_FAILURE() << "call " << i << ": " << code;
        return;
      }
      if (i % 500 == 499) fake.clear_calls();
    }
    fake.clear_calls();
  }

  testsupport::FakeServer fake;
};

TEST_F(Resources, TenThousandFailedOpensAndTenThousandCalls) {
  successful_calls(600);  // lazy set-up of the library and of this test
  const int descriptors = settled_descriptors(0, 200);
  const HeapWatch heap;
  auto start = std::chrono::steady_clock::now();

  std::map<int32_t, int> codes;
  {
    testsupport::PmapOverride refused(closed_port());
    int32_t state = 0;
    for (int i = 0; i < kFailedOpens; ++i) ++codes[GetRemoteTalvaneState(kServer, 0, &state)];
  }
  // Five -180 then one -110, over and over.
  EXPECT_EQ(codes[-110], kFailedOpens / 6);
  EXPECT_EQ(codes[-180], kFailedOpens - kFailedOpens / 6);
  EXPECT_EQ(codes.size(), 2u);
  successful_calls(kCalls);

  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - start)
                      .count();
  const int descriptorsAfter = settled_descriptors(descriptors);
  EXPECT_EQ(descriptorsAfter, descriptors);
  EXPECT_EQ(heap.verdict(kHeapSlack), "");
  std::printf("resources: %d failed opens and %d calls in %lld ms: descriptors %d -> %d, %s\n",
              kFailedOpens, kCalls, static_cast<long long>(ms), descriptors, descriptorsAfter,
              heap.figures().c_str());
  std::fflush(stdout);
}

TEST_F(Resources, AThousandShortLivedCallerThreadsLeaveNoNamesBehind) {
  testsupport::PmapOverride live(fake.port());
  std::atomic<int> ok{0};
  auto batch_of_threads = [&] {
    std::vector<std::thread> batch;
    for (int i = 0; i < kThreadsAtOnce; ++i) {
      batch.emplace_back([&ok] {
        int32_t state = 0;
        if (GetRemoteTalvaneState(kServer, 0, &state) == 0 && state == 3) ++ok;
      });
    }
    for (std::thread& t : batch) t.join();
    fake.clear_calls();
  };
  batch_of_threads();  // the thread machinery's own first allocations
  ok = 0;
  const uint32_t freed = talvane::platform::testing::freed_slot_values();
  const HeapWatch heap;

  for (int started = 0; started < kThreads; started += kThreadsAtOnce) batch_of_threads();

  const uint32_t freedNow = talvane::platform::testing::freed_slot_values() - freed;
  EXPECT_EQ(ok.load(), kThreads);
  // Each thread cached its domain and user name; each copy went with it.
  EXPECT_EQ(freedNow, 2u * kThreads);
  EXPECT_EQ(heap.verdict(kHeapSlack), "");
  std::printf(
      "threads: %d short-lived threads, one credential call each: %d succeeded, %u cached "
      "names freed at thread end, %s\n",
      kThreads, ok.load(), freedNow, heap.figures().c_str());
  std::fflush(stdout);
}

}  // namespace
}  // namespace stress
