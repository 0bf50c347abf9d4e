// A process of its own for what the POSIX layer does at load and unload.
//   platform_probe unload  sets the main thread's two slot values and ends;
//                          a hook that runs after the layer's unload routine
//                          checks that they were freed, that the layer
//                          reports itself unloaded and that the fault
//                          handlers found at load are back. Prints
//                          "unload ok".
//   platform_probe chain   a guarded fault is caught; an unguarded one
//                          reaches the handler installed before the layer's
//                          load routine, which prints and exits.

#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform.h"

namespace {

namespace platform = talvane::platform;

bool checking_unload = false;
uint32_t freed_before_exit = 0;

void print(const char* text) {
  size_t left = std::strlen(text);
  while (left > 0) {
    ssize_t n = write(STDOUT_FILENO, text, left);
    if (n <= 0) {
      return;
    }
    text += n;
    left -= static_cast<size_t>(n);
  }
}

char* heap_copy(const char* text) {
  size_t size = std::strlen(text) + 1;
  char* copy = static_cast<char*>(std::malloc(size));
  std::memcpy(copy, text, size);
  return copy;
}

volatile int sink;
volatile std::uintptr_t address_16 = 16;  // hidden from the compiler

void fault(void*) { sink = *reinterpret_cast<volatile int*>(address_16); }

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};
struct sigaction before_load[4];

void earlier_handler(int, siginfo_t*, void*) {
  print("chained to the earlier handler\n");
  _exit(0);
}

// Runs before the layer's load routine, which has the default priority.
__attribute__((constructor(101))) void install_earlier_handler() {
  struct sigaction action = {};
  action.sa_sigaction = earlier_handler;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  sigaction(SIGSEGV, &action, nullptr);
  for (int i = 0; i < 4; ++i) {
    sigaction(kSignals[i], nullptr, &before_load[i]);
  }
}

bool handlers_restored() {
  for (int i = 0; i < 4; ++i) {
    struct sigaction now = {};
    sigaction(kSignals[i], nullptr, &now);
    if ((now.sa_flags & SA_SIGINFO) != (before_load[i].sa_flags & SA_SIGINFO) ||
        reinterpret_cast<void*>(now.sa_sigaction) !=
            reinterpret_cast<void*>(before_load[i].sa_sigaction)) {
      return false;
    }
  }
  return true;
}

// Runs after the layer's unload routine, which has the default priority.
__attribute__((destructor(101))) void check_unload() {
  if (!checking_unload) {
    return;
  }
  uint32_t freed = platform::testing::freed_slot_values() - freed_before_exit;
  bool still_loaded = platform::loaded();
  uint32_t loads = platform::testing::entry_notifications(1);
  uint32_t unloads = platform::testing::entry_notifications(0);
  bool restored = handlers_restored();
  if (freed == 2 && !still_loaded && loads == 1 && unloads == 1 && restored) {
    print("unload ok\n");
    return;
  }
  char line[200];
  std::snprintf(line, sizeof line,
                "unload failed: freed %u, loaded %d, loads %u, unloads %u, handlers restored %d\n",
                static_cast<unsigned>(freed), still_loaded ? 1 : 0, static_cast<unsigned>(loads),
                static_cast<unsigned>(unloads), restored ? 1 : 0);
  print(line);
}

}  // namespace

int main(int argc, char** argv) {
  const char* mode = argc > 1 ? argv[1] : "";
  if (std::strcmp(mode, "unload") == 0) {
    if (!platform::loaded()) {
      print("not loaded in main\n");
      return 1;
    }
    platform::set_domain_slot(heap_copy("probe-domain"));
    platform::set_user_slot(heap_copy("probe-user"));
    freed_before_exit = platform::testing::freed_slot_values();
    checking_unload = true;
    return 0;
  }
  if (std::strcmp(mode, "chain") == 0) {
    if (platform::run_guarded(fault, nullptr)) {
      print("guard did not catch\n");
      return 1;
    }
    print("caught\n");
    fault(nullptr);
    print("unguarded fault went unnoticed\n");
    return 1;
  }
  print("usage: platform_probe unload|chain\n");
  return 2;
}
