// A name's resolution with a deadline: a resolver that does not answer in
// time is left to finish alone, and the caller goes on at its deadline.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "net.h"
#include "oncrpc/client.h"
#include "oncrpc/socket.h"

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<int> slow_calls{0};

// A resolver that answers "no such name" after two seconds.
int slow_resolver(const char*, const addrinfo*, addrinfo**) {
  ++slow_calls;
  std::this_thread::sleep_for(std::chrono::seconds(2));
  return EAI_NONAME;
}

struct SlowResolver : ::testing::Test {
  void SetUp() override { oncrpc::net::set_resolver(slow_resolver); }
  void TearDown() override { oncrpc::net::set_resolver(nullptr); }
};

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

TEST_F(SlowResolver, TheDeadlineEndsTheWait) {
  const auto start = Clock::now();
  EXPECT_EQ(oncrpc::name_resolves("slow.example", oncrpc::deadline_after(200)),
            oncrpc::Resolution::kTimedOut);
  EXPECT_LT(seconds_since(start), 0.2 + 0.1);

  oncrpc::CreateOptions options;
  options.deadline = oncrpc::deadline_after(200);
  oncrpc::CreateFailure why = oncrpc::CreateFailure::kNone;
  const auto again = Clock::now();
  EXPECT_EQ(oncrpc::client_create_with("slow.example", 300364, 1, "tcp", options, &why), nullptr);
  EXPECT_EQ(why, oncrpc::CreateFailure::kTimedOut);
  EXPECT_LT(seconds_since(again), 0.2 + 0.1);
  EXPECT_EQ(slow_calls.load(), 2);
}

// An address written as digits never reaches the resolver.
TEST_F(SlowResolver, AnAddressNeedsNoResolver) {
  const int before = slow_calls.load();
  EXPECT_EQ(oncrpc::name_resolves("127.0.0.1", oncrpc::deadline_after(200)),
            oncrpc::Resolution::kResolves);
  EXPECT_EQ(slow_calls.load(), before);
}

}  // namespace
