/*
 * Checks state that the platform library keeps for the whole process or for single threads: entry
 * counts, two text slots per thread and one shared mutex. The slot tests give the library malloc'd
 * strings, let a thread end, and compare a running count of freed values from before its start
 * with that after its join. The threads write their findings into locals of the test body, which
 * reads them once join has returned; the mutex test uses an atomic because it looks while the
 * other thread is running.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform.h"

namespace {

namespace platform = talvane::platform;
using platform::testing::entry_notifications;
using platform::testing::freed_slot_values;

// Comes from malloc because TearDown hands such copies to free. The size counts the closing NUL,
// so memcpy brings it along.
char* heap_copy(const char* text) {
  size_t size = std::strlen(text) + 1;
  char* copy = static_cast<char*>(std::malloc(size));
  std::memcpy(copy, text, size);
  return copy;
}

// A slot value is null where nothing was set, else the text that was set.
bool holds(const char* value, const char* expected) {
  return expected == nullptr ? value == nullptr
                             : value != nullptr && std::strcmp(value, expected) == 0;
}

TEST(PlatformEntry, LoadedOnceBeforeMain) {
  EXPECT_TRUE(platform::loaded());
  EXPECT_EQ(entry_notifications(1), 1u);
  EXPECT_EQ(entry_notifications(0), 0u);
}

// The main thread keeps values of its own throughout: a thread must neither
// see nor free them.
class PlatformSlots : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(platform::domain_slot(), nullptr);
    ASSERT_EQ(platform::user_slot(), nullptr);
    platform::set_domain_slot(heap_copy("main-domain"));
    platform::set_user_slot(heap_copy("main-user"));
  }
  // The texts are compared while still allocated, then freed, and the slots go back to null
  // because the next SetUp insists on finding them so.
  void TearDown() override {
    EXPECT_STREQ(platform::domain_slot(), "main-domain");
    EXPECT_STREQ(platform::user_slot(), "main-user");
    std::free(platform::domain_slot());
    std::free(platform::user_slot());
    platform::set_domain_slot(nullptr);
    platform::set_user_slot(nullptr);
  }
};

TEST_F(PlatformSlots, EndingThreadFreesExactlyTheValuesItSet) {
  struct Case {
    const char* name;
    bool set_domain;
    bool set_user;
    uint32_t freed;
  };
  const Case cases[] = {
      {"both values", true, true, 2},
      {"domain only", true, false, 1},
      {"user only", false, true, 1},
      {"no values", false, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool started_empty = false;
    bool kept_its_own = false;
    // Read afresh for each case, since the counter keeps growing: after the first case it stands 2
    // higher, and only the difference belongs to this thread.
    uint32_t before = freed_slot_values();
    std::thread([&] {
      started_empty = platform::domain_slot() == nullptr && platform::user_slot() == nullptr;
      if (c.set_domain) {
        platform::set_domain_slot(heap_copy("thread-domain"));
      }
      if (c.set_user) {
        platform::set_user_slot(heap_copy("thread-user"));
      }
      // A slot this case left alone must still read null here, not the main thread's text.
      kept_its_own = holds(platform::domain_slot(), c.set_domain ? "thread-domain" : nullptr) &&
                     holds(platform::user_slot(), c.set_user ? "thread-user" : nullptr);
    }).join();
    EXPECT_TRUE(started_empty);
    EXPECT_TRUE(kept_its_own);
    EXPECT_EQ(freed_slot_values() - before, c.freed);
  }
}

#ifdef _WIN32
// The thread notifications reach the library: a thread is attached before
// its body runs and detached before join returns.
TEST(PlatformEntry, ThreadNotificationsArriveAroundTheThread) {
  uint32_t attached_before = entry_notifications(2);
  uint32_t attached_seen_inside = 0;
  uint32_t detached_seen_inside = 0;
  std::thread([&] {
    attached_seen_inside = entry_notifications(2);
    detached_seen_inside = entry_notifications(3);
  }).join();
  EXPECT_GT(attached_seen_inside, attached_before);
  EXPECT_GT(entry_notifications(3), detached_seen_inside);
}
#endif

TEST(PlatformMutex, RecursiveForItsHolderAndExclusiveAgainstOthers) {
  platform::mutex_lock();
  platform::mutex_lock();
  std::atomic<bool> acquired{false};
  std::thread other([&] {
    platform::mutex_lock();
    acquired = true;
    platform::mutex_unlock();
  });
  // Time for the other thread to reach its lock call. Should it be slower than that, the check
  // below proves less but does not fail wrongly.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(acquired);
  platform::mutex_unlock();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(acquired) << "one unlock of two released the mutex";
  // Brings the holder's depth from 1 to 0. Joining before this would hang, as the other thread is
  // waiting for the mutex.
  platform::mutex_unlock();
  other.join();
  EXPECT_TRUE(acquired);
}

}  // namespace
