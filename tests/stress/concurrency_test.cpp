// Sixteen threads calling a mix of exports against the simulator: the
// simulator sees no two requests of this process in service at once, each
// thread's requests carry that thread's own identity, and every call
// succeeds.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "oncrpc/client.h"
#include "protocol/program.h"
#include "sim_control.h"
#include "stress.h"
#include "talvane_admin.h"

namespace stress {
namespace {

constexpr int kThreads = 16;
// A multiple of six, so each thread makes every kind of call ten times. One kind costs two
// requests, which gives 70 requests per thread and 1120 in all.
constexpr int kCallsPerThread = 60;

struct Identity {
  uid_t uid;
  std::string user;
};

// Named accounts a thread can take on, as many as this machine has.
std::vector<Identity> identities() {
  std::vector<Identity> out;
  for (const char* name : {"daemon", "bin", "sys", "sync", "games", "man", "lp", "mail", "news",
                           "uucp", "proxy", "www-data", "backup", "list", "irc", "nobody"}) {
    // getpwnam returns storage that its next call may overwrite, so the fields are copied at once.
    // It runs before the threads start, and names this machine lacks are skipped.
    if (const passwd* p = getpwnam(name)) out.push_back({p->pw_uid, p->pw_name});
  }
  return out;
}

std::string short_host_name() {
  char host[256] = {};
  // The zeroed buffer and the length less one keep the name terminated even when it is cut short.
  gethostname(host, sizeof host - 1);
  std::string h = host;
  // "box.lan" becomes "box"; without a dot, find gives npos and the whole name is kept.
  return h.substr(0, h.find('.'));
}

// Worker threads collect their failures here, and the test reports them after the joins.
class Failures {
 public:
  void add(const std::string& what) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Only the first 20 texts are kept, so a broken run stays readable, while the count goes on.
    if (list_.size() < 20) list_.push_back(what);
    ++count_;
  }
  int count() const { return count_; }
  std::vector<std::string> list() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return list_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> list_;
  std::atomic<int> count_{0};
};

// Threads of a library that deadlocks would wait forever: past `limit`
// the run fails at once.
class Watchdog {
 public:
  explicit Watchdog(std::chrono::seconds limit)
      : thread_([this, limit] {
          std::unique_lock<std::mutex> lock(mutex_);
          // The predicate covers a done_ set before the wait began as well as spurious wakeups;
          // only a real timeout gets into the branch.
          if (!done_cv_.wait_for(lock, limit, [this] { return done_; })) {
            std::fprintf(stderr, "concurrency: threads still running after %lld s\n",
                         static_cast<long long>(limit.count()));
            // Stuck threads cannot be joined, so ending the process is the only way out.
            std::abort();
          }
        }) {}
  ~Watchdog() {
    {
      // Setting done_ under the mutex prevents a lost wakeup between the watchdog's check and its
      // sleep.
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    done_cv_.notify_all();
    thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_cv_;
  bool done_ = false;
  // Must stay the last member: members are initialised in declaration order, and the thread uses
  // the mutex, the condition variable and done_ as soon as it starts.
  std::thread thread_;
};

// One thread's calls: returns the admin requests they made.
int run_calls(int thread, const std::string& user, Failures* failures) {
  const std::string expectedCaller = short_host_name() + "\\" + user;
  int requests = 0;
  auto expect_ok = [&](const char* what, int32_t code) {
    if (code != 0) failures->add(std::string(what) + " returned " + std::to_string(code));
  };
  for (int i = 0; i < kCallsPerThread; ++i) {
    switch (i % 6) {
      case 0: {
        // The simulator answers with the caller it decoded from the request.
        char text[256];
        int32_t size = sizeof text;
        // Thread and round number go out as the two settings, so every reply is unique. Thread 3
        // in round 12 expects "3/12" and its own user, and a reply or identity mixed up with
        // another thread's would not match.
        int32_t code = SetRemoteAuditTrailConfiguration(kServer, 0, thread, i, &size, text);
        expect_ok("SetRemoteAuditTrailConfiguration", code);
        const std::string want = "audit trail set to " + std::to_string(thread) + "/" +
                                 std::to_string(i) + " by " + expectedCaller;
        // The text comes with its NUL.
        const std::string got =
            code == 0 && size > 0 ? std::string(text, static_cast<size_t>(size)).c_str() : "";
        // The text was built from the returned size and then cut at its first NUL, so the
        // comparison never reads beyond what was received.
        if (code == 0 && got != want)
          failures->add("thread " + std::to_string(thread) + " got \"" + got + "\", wanted \"" +
                        want + "\"");
        ++requests;
        break;
      }
      case 1: {
        int32_t state = -1;
        expect_ok("GetRemoteTalvaneState", GetRemoteTalvaneState(kServer, 0, &state));
        ++requests;
        break;
      }
      case 2: {
        char list[4096];
        int32_t size = sizeof list;
        expect_ok("GetRemoteTaskList", GetRemoteTaskList(kServer, 0, 0, 0, list, &size));
        ++requests;
        break;
      }
      case 3: {
        RoleEntryEx roles[32];
        int32_t count = 32, total = 0;
        expect_ok("GetRemoteRolesListEx", GetRemoteRolesListEx(kServer, 0, &count, roles, &total));
        requests += 2;  // the version gate asks first
        break;
      }
      case 4: {
        int32_t version = 0;
        expect_ok("GetRemoteTskServerRPCServerVersion",
                  GetRemoteTskServerRPCServerVersion(kServer, 0, &version));
        if (version != 2) failures->add("version " + std::to_string(version));
        ++requests;
        break;
      }
      default: {
        int32_t v1 = 0, v2 = 0, v3 = 0, size = 64;
        char text[64];
        expect_ok("GetRemoteDBVersion", GetRemoteDBVersion(kServer, 0, &v1, &v2, &v3, text, &size));
        ++requests;
        break;
      }
    }
  }
  return requests;
}

class Concurrency : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(testsupport::sim_port(), 0) << "needs the simulator (SIM suite)";
    ASSERT_TRUE(testsupport::sim_reset());
    int32_t peak = 0, served = 0;
    // The figures are thrown away: reading them starts a new count, which a reset does not do.
    // Without this, requests from before the test would be included.
    ASSERT_TRUE(testsupport::sim_overlap_report(&peak, &served));
  }
};

TEST_F(Concurrency, SixteenThreadsNeverOverlapAndKeepTheirOwnIdentity) {
  // Only root may take on other accounts; otherwise all threads share the current one and the
  // identity check shows less.
  const bool root = geteuid() == 0;
  std::vector<Identity> ids = root ? identities() : std::vector<Identity>{};
  if (!root) ids.push_back({geteuid(), getpwuid(geteuid())->pw_name});
  ASSERT_FALSE(ids.empty());

  Failures failures;
  std::atomic<int> requests{0};
  std::set<std::string> users;
  Watchdog watchdog(std::chrono::seconds(120));
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // With fewer accounts than threads the list wraps around, so some threads share an identity.
    const Identity id = ids[static_cast<size_t>(t) % ids.size()];
    users.insert(id.user);
    // The C library's setresuid would switch every thread of the process, hence the system call.
    // An argument of -1 leaves the real and saved ids alone.
    threads.emplace_back([&, t, id] {
      // The raw system call changes this thread's effective uid alone.
      if (root && syscall(SYS_setresuid, -1, id.uid, -1) != 0) {
        failures.add("setresuid failed");
        return;
      }
      requests += run_calls(t, id.user, &failures);
    });
  }
  for (std::thread& t : threads) t.join();

  // The failures are read after the joins, when no thread can add more.
  for (const std::string& f : failures.list()) ADD_FAILURE() << f;
  EXPECT_EQ(failures.count(), 0);
  int32_t peak = -1, served = -1;
  ASSERT_TRUE(testsupport::sim_overlap_report(&peak, &served));
  EXPECT_EQ(peak, 1) << "requests of this process overlapped in the simulator";
  // Equal counts mean that no request was lost or sent twice.
  EXPECT_EQ(served, requests.load());
  std::printf(
      "concurrency: %d threads, %d calls, %d requests served, at most %d in service at "
      "once, %zu distinct callers%s\n",
      kThreads, kThreads * kCallsPerThread, served, peak, users.size(),
      root ? "" : " (not root: one identity for all)");
  std::fflush(stdout);
}

// The detector itself: two clients that do not share the library's lock,
// both held up by the simulator, are seen overlapping.
TEST_F(Concurrency, TheSimulatorSeesRequestsThatDoOverlap) {
  // The delay keeps the first request in service long enough for the second to arrive, so the
  // overlap does not depend on luck.
  ASSERT_TRUE(testsupport::sim_set_fault(0, testsupport::SimFault::kDelay, 300));
  std::vector<std::thread> threads;
  std::atomic<int> ok{0};
  for (int i = 0; i < 2; ++i) {
    threads.emplace_back([&ok] {
      oncrpc::Client* c =
          oncrpc::client_create(kServer, talvane::ADMIN_PROGRAM, talvane::ADMIN_VERSION, "tcp");
      if (c == nullptr) return;
      // Procedure 0 is the RPC null procedure, which takes and returns nothing, so no argument or
      // result routines are needed.
      if (oncrpc::client_call(c, 0, nullptr, nullptr, nullptr, nullptr, 10, 0) ==
          oncrpc::kCallSuccess)
        ++ok;
      oncrpc::client_destroy(c);
    });
  }
  for (std::thread& t : threads) t.join();
  // The reset clears the delay before the report is asked for; the overlap figures survive it.
  ASSERT_TRUE(testsupport::sim_reset());
  EXPECT_EQ(ok.load(), 2);
  int32_t peak = -1, served = -1;
  ASSERT_TRUE(testsupport::sim_overlap_report(&peak, &served));
  EXPECT_EQ(peak, 2);
  EXPECT_EQ(served, 2);
}

}  // namespace
}  // namespace stress
