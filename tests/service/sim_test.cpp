// The service exports end to end against the simulator: long starts and
// stops, the exclusive lock, the accounts, status and state.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/client_state.h"
#include "core/frame.h"
#include "core/identity.h"
#include "oncrpc/client.h"
#include "protocol/call_step.h"
#include "protocol/common_records.h"
#include "protocol/program.h"
#include "protocol/service_records.h"
#include "sim_control.h"
#include "talvane_admin.h"

using namespace testsupport;

namespace {

using Clock = std::chrono::steady_clock;

// The simulator's database status (CheckRPCTalvaneStatus_V1).
constexpr int32_t kStopped = 0;
constexpr int32_t kRunning = 1;
// The packed status word numbers the same transitions differently: while this status is kStarting
// its bits 1 and 2 hold 1, and while it is kStopping they hold 2.
constexpr int32_t kStarting = 2;
constexpr int32_t kStopping = 3;

// Another console on another host, talking to the simulator through the
// runtime while this process's library is busy with a call of its own.
class OtherConsole {
 public:
  // Returns the simulator's own status, or 1 when no reply came back. The callers compare with 0
  // or a negative code, so a failed call cannot pass for a refusal.
  int32_t action(uint32_t procedure, int32_t value = 0) {
    talvane::ValueRequest request{credentials(), value};
    talvane::StatusReply reply{};
    if (!call<talvane::xdr_ValueRequest, talvane::xdr_StatusReply>(procedure, &request, &reply))
      return 1;
    return reply.status;
  }
  int32_t take() {
    int32_t zero = 0;
    // Same shape as a take by the library: flag 1 and a lock id that is present but 0.
    talvane::ExclusiveUseRequest request{credentials(), 1, &zero};
    talvane::ExclusiveUseReply reply{};
    if (!call<talvane::xdr_ExclusiveUseRequest, talvane::xdr_ExclusiveUseReply>(
            talvane::kProcExclusiveUse, &request, &reply))
      return 1;
    // This releases what decoding allocated behind the reply's pointers. The status is stored in
    // the reply itself, so it can still be read afterwards.
    oncrpc::xdr_free(talvane::xdr_as_proc<talvane::xdr_ExclusiveUseReply>, &reply);
    return reply.status;
  }
  // The value of a reading, or -1000 when there was none.
  int32_t reading(uint32_t procedure) {
    talvane::CallerCredentials request = credentials();
    talvane::ValueReply reply{};
    if (!call<talvane::xdr_CallerCredentials, talvane::xdr_ValueReply>(procedure, &request, &reply))
      return -1000;
    // The value must be copied out before the free below, because it lives in memory that decoding
    // allocated. A refused reading and a reply without a value both become -1000, which no test
    // waits for as a status.
    int32_t value = reply.status == 0 && reply.value != nullptr ? *reply.value : -1000;
    oncrpc::xdr_free(talvane::xdr_as_proc<talvane::xdr_ValueReply>, &reply);
    return value;
  }
  // Polls the database status until it is `status` (false after 10 s).
  bool wait_for_status(int32_t status) {
    // The deadline is checked between polls only, so one slow call can overrun it. The 5 ms pause
    // is short beside a start, which keeps a queued caller waiting for at least 500 ms, so the
    // passing state is not missed.
    for (auto until = Clock::now() + std::chrono::seconds(10); Clock::now() < until;) {
      if (reading(talvane::kProcCheckTalvaneStatus) == status) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

 private:
  talvane::CallerCredentials credentials() {
    // The sizes count the terminating NUL: 9 for the eight characters of domain_, 13 for the
    // twelve of user_.
    return {0, domain_, sizeof domain_, user_, sizeof user_};
  }
  template <auto ArgRoutine, auto ResultRoutine, class Args, class Result>
  bool call(uint32_t procedure, Args* args, Result* result) {
    // Each call opens and closes a connection of its own and goes around the library, so it can
    // reach the simulator while a library call is still blocked.
    oncrpc::Client* c =
        oncrpc::client_create(kLoopback, talvane::ADMIN_PROGRAM, talvane::ADMIN_VERSION, "tcp");
    if (c == nullptr) return false;
    oncrpc::CallStatus s = oncrpc::client_call(c, procedure, talvane::xdr_as_proc<ArgRoutine>, args,
                                               talvane::xdr_as_proc<ResultRoutine>, result, 10, 0);
    oncrpc::client_destroy(c);
    return s == oncrpc::kCallSuccess;
  }

  char domain_[9] = "T1RIRVI=";     // OTHER
  char user_[13] = "Y29uc29sZQ==";  // console
};

// The handle timeout of every call step, in order.
std::mutex seen_mutex;
// Order matters here: the test compares the whole list, to show which call ran first. The calls of
// OtherConsole bypass the library and never appear in it.
std::vector<std::pair<uint32_t, int32_t>> seen_timeouts;
void observe_timeout(uint32_t procedure, const oncrpc::Timeout& t) {
  // The observer runs on whichever thread makes the library call, so two test threads may append.
  std::lock_guard<std::mutex> lock(seen_mutex);
  seen_timeouts.emplace_back(procedure, t.seconds);
}

class Service : public ::testing::Test {
 protected:
  // Every test starts from a reset simulator, with the database running, no system account set and
  // no lock held. The ASSERTs keep the test body from running without one.
  void SetUp() override {
    ASSERT_NE(sim_port(), 0) << "run under tests/with_sim.sh";
    ASSERT_TRUE(sim_reset());
  }
  // Goes through the library and so queues behind any library call in progress. To watch a start
  // or stop under way, use other_ instead.
  static int32_t database_status() {
    int32_t status = -1000;
    EXPECT_EQ(CheckRemoteTalvaneStatus(kLoopback, 0, &status), 0);
    return status;
  }
  OtherConsole other_;
};

// One library call blocks for the whole stop or start, so it runs on its own thread while other_
// probes the simulator from outside the library.
TEST_F(Service, StopAndStartHoldEveryOtherCallerUntilTheyAreDone) {
  // The stop, meanwhile refused to others.
  int32_t stopResult = 1;
  std::thread stopper([&] { stopResult = StopRemoteTalvane(kLoopback, 0, 0); });
  // The refusals below hold only once the stop is under way; without this wait the other console's
  // start could arrive first.
  ASSERT_TRUE(other_.wait_for_status(kStopping));
  EXPECT_EQ(other_.action(talvane::kProcStartTalvane), -123);
  EXPECT_EQ(other_.action(talvane::kProcStopTalvane), -123);
  EXPECT_EQ(other_.action(talvane::kProcSetTalvaneState, 4), -123);
  EXPECT_EQ(other_.take(), -123);
  // Readings are still answered during a stop. The word is 4: bits 1 and 2 hold 2 for stopping,
  // and bit 0 is clear because the database no longer counts as running.
  EXPECT_EQ(other_.reading(talvane::kProcCheckAllStatuses), 2 << 1);
  stopper.join();
  EXPECT_EQ(stopResult, 0);
  EXPECT_EQ(database_status(), kStopped);

  // The start, with a second thread of this process queuing behind it.
  {
    std::lock_guard<std::mutex> lock(seen_mutex);
    // Cleared before the observer is installed, so the list holds just the start and the status
    // call that follows it.
    seen_timeouts.clear();
  }
  talvane::testing::set_call_observer(observe_timeout);
  int32_t startResult = 1;
  std::thread starter([&] { startResult = StartRemoteTalvane(kLoopback, 0, -1); });
  ASSERT_TRUE(other_.wait_for_status(kStarting));
  // A start under way refuses with -122, where a stop refused with -123; the cluster variant gets
  // no exception.
  EXPECT_EQ(other_.action(talvane::kProcStopTalvaneFromCluster), -122);
  EXPECT_EQ(other_.reading(talvane::kProcCheckAllStatuses), 1 << 1);

  int32_t secondResult = 1;
  int32_t secondStatus = -1000;
  Clock::duration secondWaited{};
  // Launched only after the start is known to be in progress. Had this call not waited inside the
  // library, it would have read kStarting instead of kRunning.
  std::thread second([&] {
    Clock::time_point begin = Clock::now();
    secondResult = CheckRemoteTalvaneStatus(kLoopback, 0, &secondStatus);
    secondWaited = Clock::now() - begin;
  });
  starter.join();
  second.join();
  // Removed after both joins, so neither call can miss the observer.
  talvane::testing::set_call_observer(nullptr);

  EXPECT_EQ(startResult, 0);
  EXPECT_EQ(secondResult, 0);
  EXPECT_EQ(secondStatus, kRunning);                        // it ran once the start was over...
  EXPECT_GE(secondWaited, std::chrono::milliseconds(500));  // ...having waited for it
  // The start comes first with the raised timeout, and the queued status call gets 60 s again: the
  // hour does not leak into the next call.
  std::vector<std::pair<uint32_t, int32_t>> expected = {{talvane::kProcStartTalvane, 3600},
                                                        {talvane::kProcCheckTalvaneStatus, 60}};
  {
    std::lock_guard<std::mutex> lock(seen_mutex);
    EXPECT_EQ(seen_timeouts, expected);
  }
  EXPECT_EQ(talvane::testing::call_timeout().seconds, 60);
}

TEST_F(Service, StartOrStopOfADatabaseAlreadyThereAnswersAtOnce) {
  Clock::time_point begin = Clock::now();
  EXPECT_EQ(StartRemoteTalvane(kLoopback, 0, 0), 0);
  EXPECT_EQ(StartRemoteTalvaneFromCluster(kLoopback, 0, 0), 0);
  // The limit covers both starts together; neither may go through the slow transition when the
  // database is already running.
  EXPECT_LT(Clock::now() - begin, std::chrono::milliseconds(1500));
  EXPECT_EQ(database_status(), kRunning);
  int32_t inCluster = 99;
  EXPECT_EQ(GetRemoteIsInFailoverCluster(kLoopback, 0, &inCluster), 0);
  EXPECT_EQ(inCluster, 0);
}

TEST_F(Service, StateAndPackedStatusWord) {
  // A negative value checks that the sign survives the round trip, and 0x12345678, with four
  // different bytes, would expose a swapped byte order.
  for (int32_t state : {-7, 0, 0x12345678}) {
    EXPECT_EQ(SetRemoteTalvaneState(kLoopback, 0, state), 0);
    int32_t back = 99;
    EXPECT_EQ(GetRemoteTalvaneState(kLoopback, 0, &back), 0);
    EXPECT_EQ(back, state);
  }
  // The expected word is 1, which splits into bit 0 = 1, bits 1 and 2 = 0 and bit 3 = 0.
  int32_t word = 0;
  EXPECT_EQ(CheckRemoteAllStatuses(kLoopback, 0, &word), 0);
  int32_t bits1To2 = -1, bit0 = -1, bit3 = -1;
  UnmaskTalvaneStatuses(word, &bits1To2, &bit0, &bit3);
  EXPECT_EQ(bit0, 1);      // running
  EXPECT_EQ(bits1To2, 0);  // no start or stop under way
  EXPECT_EQ(bit3, 0);      // not in a failover cluster
}

TEST_F(Service, ExclusiveLockLifeCycle) {
  // The second round shows that a release really frees the lock: it can be taken again in the same
  // way.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    // A take ignores the incoming 77 and overwrites it with the id needed for the release.
    int32_t lockId = 77;
    ASSERT_EQ(GetGiveRemoteTaskServExclUse(kLoopback, 0, 1, &lockId), 0);
    EXPECT_NE(lockId, 0);
    int32_t again = 77;
    // Any nonzero flag is a take, so -1 asks for the lock a second time. The refusal also writes 0
    // over the caller's integer.
    EXPECT_EQ(GetGiveRemoteTaskServExclUse(kLoopback, 0, -1, &again), -124);
    EXPECT_EQ(again, 0);

    // Everything else is refused while the lock is held.
    int32_t value = 99;
    EXPECT_EQ(CheckRemoteTalvaneStatus(kLoopback, 0, &value), -126);
    // A refused reading still writes its output: the 99 becomes 0.
    EXPECT_EQ(value, 0);
    EXPECT_EQ(CheckRemoteAllStatuses(kLoopback, 0, &value), -126);
    EXPECT_EQ(GetRemoteTalvaneState(kLoopback, 0, &value), -126);
    EXPECT_EQ(GetRemoteIsInFailoverCluster(kLoopback, 0, &value), -126);
    EXPECT_EQ(SetRemoteTalvaneState(kLoopback, 0, 1), -126);
    EXPECT_EQ(StopRemoteTalvane(kLoopback, 0, 0), -126);
    EXPECT_EQ(StartRemoteTalvaneFromCluster(kLoopback, 0, 0), -126);
    char name[16];
    int32_t size = sizeof name;
    EXPECT_EQ(GetRemoteTaskServerAccount(kLoopback, 0, name, &size, nullptr, nullptr), -126);
    EXPECT_EQ(PutRemoteTalvaneSystemAccountToRegistry(kLoopback, 0, "D", 2, "U", 2), -126);
    // The lock is not tied to a caller: the holder was refused above with the same code as this
    // other console.
    EXPECT_EQ(other_.action(talvane::kProcStartTalvane), -126);

    // A release with the wrong id, or with none, leaves the lock held and the caller's integer as
    // it was. Only the matching id frees it, and releasing once more gives -131 because nothing is
    // held.
    int32_t wrong = lockId + 1;
    EXPECT_EQ(GetGiveRemoteTaskServExclUse(kLoopback, 0, 0, &wrong), -125);
    EXPECT_EQ(wrong, lockId + 1);
    EXPECT_EQ(GetGiveRemoteTaskServExclUse(kLoopback, 0, 0, nullptr), -125);
    EXPECT_EQ(GetGiveRemoteTaskServExclUse(kLoopback, 0, 0, &lockId), 0);
    EXPECT_EQ(GetGiveRemoteTaskServExclUse(kLoopback, 0, 0, &lockId), -131);

    EXPECT_EQ(SetRemoteTalvaneState(kLoopback, 0, 1), 0);
    EXPECT_EQ(database_status(), kRunning);
  }
}

// A name buffer with the bytes read back as a string of `size` bytes.
struct Name {
  char bytes[64];
  // On the way in, size is the room in bytes; after a successful call it is the count written, NUL
  // included.
  int32_t size = sizeof bytes;
  Name() { std::memset(bytes, '#', sizeof bytes); }
  // A size outside the buffer gives "?" rather than a read past the end, so a bad count shows up
  // as a failed comparison.
  std::string text() const { return size >= 0 && size <= 64 ? std::string(bytes, size) : "?"; }
  bool untouched() const {
    for (char c : bytes)
      if (c != '#') return false;
    return true;
  }
};

// The NUL has to be added by count; appending the literal "\0" would add nothing, since it reads
// as an empty C string.
std::string with_nul(const std::string& s) { return s + std::string(1, '\0'); }

int32_t put_account(const std::string& domain, const std::string& user) {
  return PutRemoteTalvaneSystemAccountToRegistry(
      kLoopback, 0, domain.c_str(), static_cast<int32_t>(domain.size() + 1), user.c_str(),
      static_cast<int32_t>(user.size() + 1));
}

int32_t get_system_account(Name* domain, Name* user) {
  return GetRemoteTalvaneSystemAccountFromRegistry(kLoopback, 0, domain->bytes, &domain->size,
                                                   user->bytes, &user->size);
}

TEST_F(Service, SystemAccountIsWrittenOnlyByItself) {
  const std::string ownDomain = talvane_admin_domain_name();
  const std::string ownUser = talvane_admin_user_name();
  {
    Name domain, user;
    EXPECT_EQ(get_system_account(&domain, &user), -103);  // not set yet
    EXPECT_TRUE(domain.untouched());
    EXPECT_EQ(domain.size, 64);
  }
  // With no account set, this first write is accepted and makes the caller the system account. The
  // handover further down depends on that.
  EXPECT_EQ(put_account(ownDomain, ownUser), 0);
  {
    Name domain, user;
    EXPECT_EQ(get_system_account(&domain, &user), 0);
    EXPECT_EQ(domain.text(), with_nul(ownDomain));
    EXPECT_EQ(user.text(), with_nul(ownUser));
    // The byte just past the returned count still holds the fill, so nothing was written beyond
    // it.
    EXPECT_EQ(domain.bytes[domain.size], '#');
  }
  {
    // The simulator keeps to the room it was told: too small, nothing sent.
    Name domain, user;
    // Room for one byte cannot hold a name and its NUL. The domain would fit, yet neither buffer
    // nor size is changed.
    user.size = 1;
    EXPECT_EQ(get_system_account(&domain, &user), -147);
    EXPECT_TRUE(domain.untouched());
    EXPECT_TRUE(user.untouched());
    EXPECT_EQ(domain.size, 64);
    EXPECT_EQ(user.size, 1);
  }
  // The system account hands over to another account, which alone may
  // write from then on.
  EXPECT_EQ(put_account("OTHERDOM", "someone"), 0);
  EXPECT_EQ(put_account(ownDomain, ownUser), -119);
  EXPECT_EQ(put_account("", "nobody"), -119);
  Name domain, user;
  EXPECT_EQ(get_system_account(&domain, &user), 0);
  EXPECT_EQ(domain.text(), with_nul("OTHERDOM"));
  EXPECT_EQ(user.text(), with_nul("someone"));
}

TEST_F(Service, ServiceAccountComesBackOnlyWhereASizeWasGiven) {
  Name domain, user;
  EXPECT_EQ(
      GetRemoteTaskServerAccount(kLoopback, 0, domain.bytes, &domain.size, user.bytes, &user.size),
      0);
  EXPECT_EQ(domain.text(), with_nul("SIMHOST"));
  EXPECT_EQ(user.text(), with_nul("tasksrv"));
  // The size pointer decides whether a name is asked for; a buffer without one is ignored and the
  // call still succeeds.
  Name noSize;
  EXPECT_EQ(GetRemoteTaskServerAccount(kLoopback, 0, noSize.bytes, nullptr, nullptr, nullptr), 0);
  EXPECT_TRUE(noSize.untouched());
}

}  // namespace
