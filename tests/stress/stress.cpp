/*
 * Gives stress tests their process-level measurements and controls. A heap watch takes its
 * baseline when built, compares against it in verdict and formats the numbers in figures, by a
 * method chosen at compile time. The short timeout rests on one global number and one global
 * observer, so two instances must not overlap: the first to end switches both off. The simulator
 * wrapper spawns a child, learns its port through a pipe and kills it on destruction.
 */
#include "stress.h"

#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "core/client_state.h"
#include "core/frame.h"
#include "core/lifecycle.h"
#include "oncrpc/server.h"
#include "protocol/call_step.h"

#if defined(__SANITIZE_ADDRESS__)
#define STRESS_ASAN 1
#elif defined(__SANITIZE_THREAD__)
#define STRESS_TSAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define STRESS_ASAN 1
#elif __has_feature(thread_sanitizer)
#define STRESS_TSAN 1
#endif
#endif

#ifdef STRESS_ASAN
#include <sanitizer/lsan_interface.h>
#endif

extern char** environ;

namespace stress {
namespace {

std::atomic<int32_t> short_timeout_ms{0};

void apply_short_timeout(uint32_t, const oncrpc::Timeout&) {
  const int32_t ms = short_timeout_ms.load();
  // 1500 ms becomes 1 s and 500000 us; zero leaves the timeout alone.
  if (ms > 0) talvane_admin_set_timeout(nullptr, ms / 1000, (ms % 1000) * 1000);
}

}  // namespace

int open_descriptors() {
  DIR* d = opendir("/proc/self/fd");
  if (d == nullptr) return -1;
  int n = 0;
  while (readdir(d) != nullptr) ++n;
  closedir(d);
  return n - 3;  // ".", ".." and the directory's own descriptor
}

HeapWatch::HeapWatch() {
#ifdef STRESS_ASAN
  __lsan_do_recoverable_leak_check();  // what leaked before is not this run's
#elif !defined(STRESS_TSAN)
  start_ = mallinfo2().uordblks;
#endif
}

std::string HeapWatch::verdict(size_t slack) const {
#if defined(STRESS_ASAN)
  (void)slack;
  return __lsan_do_recoverable_leak_check() != 0 ? "LeakSanitizer found leaked blocks" : "";
#elif defined(STRESS_TSAN)
  (void)slack;
  return "";
#else
  end_ = mallinfo2().uordblks;
  // Slack is added to the start, not taken from a difference, so a heap that shrank cannot wrap
  // the unsigned sizes.
  if (end_ <= start_ + slack) return "";
  return "the heap grew from " + std::to_string(start_) + " to " + std::to_string(end_) + " bytes";
#endif
}

std::string HeapWatch::figures() const {
#if defined(STRESS_ASAN)
  return "heap checked by LeakSanitizer";
#elif defined(STRESS_TSAN)
  return "heap not measured under ThreadSanitizer";
#else
  // The end figure is the one verdict stored, so call verdict first; before that it reads 0.
  return "heap " + std::to_string(start_) + " -> " + std::to_string(end_) + " bytes";
#endif
}

ShortCallTimeout::ShortCallTimeout(int32_t ms) {
  short_timeout_ms = ms;
  talvane::testing::set_call_observer(apply_short_timeout);
}

ShortCallTimeout::~ShortCallTimeout() {
  // The observer goes first, so that no later call shortens the timeout again after the 60 s are
  // restored.
  talvane::testing::set_call_observer(nullptr);
  short_timeout_ms = 0;
  talvane_admin_lock();
  talvane_admin_set_timeout(nullptr, 60, 0);
  talvane_admin_unlock();
}

OwnSimulator::OwnSimulator(const std::string& arguments) {
  std::vector<std::string> words = {TALVANE_SIM_PROGRAM, "--port", "0"};
  std::istringstream in(arguments);
  for (std::string w; in >> w;) words.push_back(w);
  std::vector<char*> argv;
  // These pointers reach into the strings of words, which must not change until the spawn is done.
  for (std::string& w : words) argv.push_back(&w[0]);
  argv.push_back(nullptr);

  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  int spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // With the parent's write end closed, a child that dies early gives end of file instead of a
  // full poll wait.
  close(out[1]);
  if (spawned != 0) {
    close(out[0]);
    pid_ = -1;
    throw std::runtime_error("cannot start the simulator");
  }
  // The first line of its output is the port.
  std::string line;
  pollfd p{out[0], POLLIN, 0};
  // The line may come in pieces; each wait has its own 5 s limit.
  while (line.find('\n') == std::string::npos && poll(&p, 1, 5000) == 1) {
    char c[64];
    ssize_t n = read(out[0], c, sizeof c);
    if (n <= 0) break;
    line.append(c, static_cast<size_t>(n));
  }
  close(out[0]);
  port_ = static_cast<uint16_t>(std::atoi(line.c_str()));
  if (port_ == 0) {
    // A throwing constructor never runs the destructor, so the child is ended here.
    kill_now();
    throw std::runtime_error("the simulator printed no port");
  }
}

OwnSimulator::~OwnSimulator() { kill_now(); }

void OwnSimulator::kill_now() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  int status = 0;
  // Waiting until the child is gone means its listening socket is closed on return.
  waitpid(pid_, &status, 0);
  // Makes a second call, such as the destructor's, do nothing rather than signal a reused pid.
  pid_ = -1;
}

}  // namespace stress
