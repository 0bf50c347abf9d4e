#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform.h"

#ifndef _WIN32
#include <pthread.h>
#include <sys/mman.h>

#include <csignal>
#include <cstdio>
#endif

namespace {

using talvane::platform::run_guarded;

// Volatile, so that the values read or computed on the way to it must really be produced; a plain
// unused result could be dropped together with its fault.
volatile int sink;
// Read through a volatile so that the compiler cannot see the address.
volatile std::uintptr_t address_16 = 16;

// Each fault routine sets `passed` only if execution went on after the
// faulting instruction.
struct FaultContext {
  volatile bool passed = false;
  volatile char* target = nullptr;
};

void read_address_16(void* context) {
  sink = *reinterpret_cast<volatile int*>(address_16);
  static_cast<FaultContext*>(context)->passed = true;
}

// The volatile operands keep the division from being worked out at compile time, and the attribute
// keeps the undefined-behaviour sanitizer from reporting it before the processor faults.
__attribute__((no_sanitize_undefined)) void divide_by_zero(void* context) {
  volatile int one = 1;
  volatile int zero = 0;
  sink = one / zero;
  static_cast<FaultContext*>(context)->passed = true;
}

// Has no statement after the trap to set `passed`, so for this kind the guard's return value alone
// carries the result.
void illegal_instruction(void*) { __builtin_trap(); }

#ifndef _WIN32
void read_target(void* context) {
  auto* fault = static_cast<FaultContext*>(context);
  sink = *fault->target;
  fault->passed = true;
}
#endif

void count_call(void* context) { ++*static_cast<int*>(context); }

struct FaultKind {
  const char* name;
  void (*fn)(void*);
  volatile char* target;
};

class GuardTest : public ::testing::Test {
 protected:
#ifndef _WIN32
  // A page mapped past the end of an empty file: reading it is SIGBUS.
  static void SetUpTestSuite() {
    file_ = std::tmpfile();
    ASSERT_NE(file_, nullptr);
    void* page = mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fileno(file_), 0);
    ASSERT_NE(page, MAP_FAILED);
    // Stored only after the check, so that TearDownTestSuite never passes MAP_FAILED to munmap.
    past_end_ = static_cast<volatile char*>(page);
  }
  // Set-up may have stopped after either step, so each resource is released only if it was
  // obtained.
  static void TearDownTestSuite() {
    if (past_end_ != nullptr) {
      munmap(const_cast<char*>(past_end_), 4096);
    }
    if (file_ != nullptr) {
      std::fclose(file_);
    }
  }
  static inline std::FILE* file_ = nullptr;
  static inline volatile char* past_end_ = nullptr;
#endif

  // Built on call rather than as a static table: past_end_ is still null until SetUpTestSuite has
  // run.
  static std::vector<FaultKind> fault_kinds() {
    std::vector<FaultKind> kinds = {
        {"read of address 16", read_address_16, nullptr},
        {"integer division by zero", divide_by_zero, nullptr},
        {"illegal instruction", illegal_instruction, nullptr},
    };
#ifndef _WIN32
    kinds.push_back({"read past the end of a mapped file", read_target, past_end_});
#endif
    return kinds;
  }
};

#ifndef _WIN32
// The signals blocked on the calling thread, as a list.
std::vector<int> blocked_signals() {
  sigset_t mask;
  pthread_sigmask(SIG_BLOCK, nullptr, &mask);
  std::vector<int> blocked;
  for (int sig = 1; sig < NSIG; ++sig)
    if (sigismember(&mask, sig) == 1) blocked.push_back(sig);
  return blocked;
}
#endif

TEST_F(GuardTest, CatchesEachFaultAndTheThreadGoesOn) {
#ifndef _WIN32
  // A mask of the thread's own, which a caught fault must leave as it was.
  sigset_t usr2, before;
  sigemptyset(&usr2);
  sigaddset(&usr2, SIGUSR2);
  pthread_sigmask(SIG_BLOCK, &usr2, &before);
  const std::vector<int> mask = blocked_signals();
#endif
  for (const FaultKind& kind : fault_kinds()) {
    SCOPED_TRACE(kind.name);
    // Twice each: a caught fault must leave the next guard as good as new.
    for (int round = 0; round < 2; ++round) {
      FaultContext fault;
      fault.target = kind.target;
      EXPECT_FALSE(run_guarded(kind.fn, &fault));
      EXPECT_FALSE(fault.passed);
#ifndef _WIN32
      EXPECT_EQ(blocked_signals(), mask);
#endif
      int calls = 0;
      EXPECT_TRUE(run_guarded(count_call, &calls));
      EXPECT_EQ(calls, 1);
    }
  }
#ifndef _WIN32
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
#endif
}

// The two inner flags start opposite to what the test expects, so an outer body that never got
// that far fails the test.
struct Nesting {
  bool clean_inner = false;
  bool faulting_inner = true;
  int outer_went_on = 0;
  FaultContext outer_fault;
};

void outer_body(void* context) {
  auto* nesting = static_cast<Nesting*>(context);
  int calls = 0;
  nesting->clean_inner = run_guarded(count_call, &calls) && calls == 1;
  FaultContext inner_fault;
  // True if the guard reported success or the routine ran on past its fault; only a properly
  // caught fault gives false.
  nesting->faulting_inner = run_guarded(read_address_16, &inner_fault) || inner_fault.passed;
  // A second pass means the outer fault went back into the ended inner guard.
  if (++nesting->outer_went_on > 1) {
    return;
  }
  // Both inner guards have ended by now, so this fault belongs to the outer one. The counter has
  // gone from 0 to 1 and stays there if control leaves outer_body here.
  read_address_16(&nesting->outer_fault);
}

TEST_F(GuardTest, InnermostGuardCatchesAndTheOuterOneIsArmedAgain) {
  Nesting nesting;
  EXPECT_FALSE(run_guarded(outer_body, &nesting));
  EXPECT_TRUE(nesting.clean_inner);
  EXPECT_FALSE(nesting.faulting_inner);
  EXPECT_EQ(nesting.outer_went_on, 1);
  EXPECT_FALSE(nesting.outer_fault.passed);
}

void throw_error(void*) { throw std::runtime_error("from inside the guard"); }

// The exception leaves run_guarded without a normal return, so a guard used afterwards shows
// whether that way out left things usable.
TEST_F(GuardTest, ExceptionsPassThroughAndTheGuardStillWorks) {
  EXPECT_THROW(run_guarded(throw_error, nullptr), std::runtime_error);
  FaultContext fault;
  EXPECT_FALSE(run_guarded(read_address_16, &fault));
  EXPECT_FALSE(fault.passed);
}

// Steps two threads through a fixed order.
class Steps {
 public:
  void wait_for(int step) {
    std::unique_lock<std::mutex> lock(mutex_);
    // With >= a thread that arrives after its step has passed goes straight on instead of waiting
    // forever.
    changed_.wait(lock, [&] { return step_ >= step; });
  }
  void advance() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++step_;
    // Wakes everyone because the waiters may want different steps; those whose step has not come
    // go back to sleep.
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int step_ = 0;
};

// Arms its guard at step `arm`, faults at step `fault`, and moves the
// sequence on after each.
struct StepWorker {
  Steps* steps;
  int arm;
  int fault;
  FaultContext context;
};

void arm_then_fault(void* context) {
  auto* self = static_cast<StepWorker*>(context);
  self->steps->wait_for(self->arm);
  self->steps->advance();
  self->steps->wait_for(self->fault);
  read_address_16(&self->context);
}

// The first thread faults while the second one's guard, armed later, is
// still armed: each fault must still go to its own thread's guard.
TEST_F(GuardTest, GuardsOnTwoThreadsEachCatchTheirOwnFault) {
  // The second round swaps the roles, so that the thread started first is once the first to fault
  // and once the last.
  for (int first = 0; first < 2; ++first) {
    Steps steps;
    StepWorker workers[2];
    // The steps run like this: this worker moves 0 to 1, the other 1 to 2, this one faults at 2
    // and its thread moves on to 3, where the other faults. At step 2 both are inside their
    // guarded bodies.
    workers[first] = {&steps, 0, 2, {}};
    workers[1 - first] = {&steps, 1, 3, {}};
    bool results[2] = {true, true};
    std::thread threads[2];
    for (int i = 0; i < 2; ++i) {
      threads[i] = std::thread([&, i] {
        results[i] = run_guarded(arm_then_fault, &workers[i]);
        // Has to come after run_guarded, because the body does not get past its fault. Without it
        // the other worker would wait for step 3 forever.
        steps.advance();
      });
    }
    for (std::thread& thread : threads) {
      thread.join();
    }
    for (int i = 0; i < 2; ++i) {
      EXPECT_FALSE(results[i]) << "thread " << i;
      EXPECT_FALSE(workers[i].context.passed) << "thread " << i;
    }
  }
}

#ifndef _WIN32

void fault_with_no_guard() { sink = *reinterpret_cast<volatile int*>(address_16); }

void fault_while_another_thread_is_guarded() {
  // Static, so that the lambdas can use them without a capture: a lambda with captures would not
  // convert to the plain function pointer that run_guarded takes.
  static std::mutex mutex;
  static std::condition_variable armed;
  static bool is_armed = false;
  std::thread([] {
    run_guarded(
        [](void*) {
          {
            std::lock_guard<std::mutex> lock(mutex);
            is_armed = true;
          }
          armed.notify_all();
          // Never returns, which keeps this thread inside its guard while the other one faults;
          // the end of the process ends it.
          for (;;) {
            std::this_thread::sleep_for(std::chrono::seconds(1));
          }
        },
        nullptr);
  }).detach();
  std::unique_lock<std::mutex> lock(mutex);
  armed.wait(lock, [] { return is_armed; });
  fault_with_no_guard();
}

void fault_after_an_exception_left_a_guard() {
  try {
    run_guarded(throw_error, nullptr);
  } catch (const std::runtime_error&) {
  }
  fault_with_no_guard();
}

// Unguarded faults reach the handler that was there before ours: the
// sanitizer's in a sanitizer build, the default action otherwise.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define EXPECT_FAULT_NOT_SWALLOWED(statement) EXPECT_DEATH(statement, "Sanitizer: SEGV")
#else
// The child has to die of the signal itself; an ordinary exit, even with an error status, does not
// satisfy KilledBySignal.
#define EXPECT_FAULT_NOT_SWALLOWED(statement) \
  EXPECT_EXIT(statement, ::testing::KilledBySignal(SIGSEGV), "")
#endif

TEST(GuardDeathTest, FaultOutsideTheThreadsGuardIsNotSwallowed) {
  // This style starts the test program anew for each child instead of going on from a bare fork,
  // which matters where threads are involved.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* name;
    void (*fault)();
  };
  const Case cases[] = {
      {"no guard anywhere", fault_with_no_guard},
      {"a guard armed on another thread", fault_while_another_thread_is_guarded},
      {"a guard left by an exception", fault_after_an_exception_left_a_guard},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The statement runs in the child only, so the parent survives each fault and goes on to the
    // next case.
    EXPECT_FAULT_NOT_SWALLOWED(c.fault());
  }
}

#else

// Keeps the same test name as on the other platforms, so that it is reported as skipped rather
// than being absent.
TEST(GuardDeathTest, FaultOutsideTheThreadsGuardIsNotSwallowed) {
  GTEST_SKIP() << "needs a child process per case; not run under Wine";
}

#endif

}  // namespace
