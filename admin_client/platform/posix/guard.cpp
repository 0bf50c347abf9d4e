// Fault guard: SIGSEGV, SIGBUS, SIGFPE and SIGILL handlers, installed at
// load, that jump back to the innermost guard armed on the faulting thread
// and otherwise hand the signal to the handler that was there before.

#include <pthread.h>
#include <ucontext.h>

#include <atomic>
#include <csetjmp>
#include <csignal>

#include "../guarded_run.h"
#include "../platform.h"
#include "internal.h"

namespace talvane::platform {
namespace {

struct Guard {
  sigjmp_buf env;
  Guard* outer;
};

// Initial-exec so that reading it in a signal handler never allocates.
thread_local Guard* armed_guard __attribute__((tls_model("initial-exec"))) = nullptr;

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};
constexpr int kSignalCount = sizeof kSignals / sizeof kSignals[0];

struct sigaction previous_actions[kSignalCount];
bool installed[kSignalCount];

__attribute__((used)) const char* const keep_entry = &posix::entry_anchor;

int signal_index(int sig) {
  for (int i = 0; i < kSignalCount; ++i) {
    if (kSignals[i] == sig) {
      return i;
    }
  }
  return -1;
}

void raise_with_default_action(int sig) {
  struct sigaction action = {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(sig, &action, nullptr);
  // A signal sent by a process ends here; a fault would also come back at
  // its instruction once the handler returns.
  raise(sig);
}

void pass_on(int sig, siginfo_t* info, void* ucontext) {
  int index = signal_index(sig);
  if (index < 0) {
    raise_with_default_action(sig);
    return;
  }
  const struct sigaction& previous = previous_actions[index];
  if ((previous.sa_flags & SA_SIGINFO) != 0 && previous.sa_sigaction != nullptr) {
    previous.sa_sigaction(sig, info, ucontext);
  } else if ((previous.sa_flags & SA_SIGINFO) == 0 && previous.sa_handler != SIG_DFL &&
             previous.sa_handler != SIG_IGN) {
    previous.sa_handler(sig);
  } else if ((previous.sa_flags & SA_SIGINFO) == 0 && previous.sa_handler == SIG_IGN &&
             (info == nullptr || info->si_code <= 0)) {
    // Ignored, and sent by a process rather than raised by the processor.
  } else {
    raise_with_default_action(sig);
  }
}

void on_fault(int sig, siginfo_t* info, void* ucontext) {
  Guard* guard = armed_guard;
  // si_code > 0: raised by the kernel for this thread's own instruction.
  if (guard != nullptr && info != nullptr && info->si_code > 0) {
    // The mask the fault found, which the guard was armed under: the jump
    // saves no mask (that would be a system call on every guarded run).
    if (ucontext != nullptr)
      pthread_sigmask(SIG_SETMASK, &static_cast<ucontext_t*>(ucontext)->uc_sigmask, nullptr);
    siglongjmp(guard->env, 1);
  }
  pass_on(sig, info, ucontext);
}

bool is_ours(const struct sigaction& action) {
  return (action.sa_flags & SA_SIGINFO) != 0 && action.sa_sigaction == on_fault;
}

void arm(Guard* guard) {
  std::atomic_signal_fence(std::memory_order_seq_cst);
  armed_guard = guard;
  std::atomic_signal_fence(std::memory_order_seq_cst);
}

}  // namespace

namespace posix {

void install_fault_handlers() {
  struct sigaction action = {};
  action.sa_sigaction = on_fault;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
  sigemptyset(&action.sa_mask);
  for (int i = 0; i < kSignalCount; ++i) {
    if (!installed[i]) {
      installed[i] = sigaction(kSignals[i], &action, &previous_actions[i]) == 0;
    }
  }
}

// Puts back the handlers found at load, unless someone replaced ours since.
void restore_fault_handlers() {
  for (int i = 0; i < kSignalCount; ++i) {
    if (!installed[i]) {
      continue;
    }
    struct sigaction current = {};
    if (sigaction(kSignals[i], nullptr, &current) == 0 && is_ours(current)) {
      sigaction(kSignals[i], &previous_actions[i], nullptr);
    }
    installed[i] = false;
  }
}

}  // namespace posix

bool run_guarded(void (*fn)(void*), void* context) {
  Guard guard;
  guard.outer = armed_guard;
  if (sigsetjmp(guard.env, 0) != 0) {
    arm(guard.outer);
    return false;
  }
  return run_armed(guard, arm, fn, context);
}

}  // namespace talvane::platform
