#include "runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <system_error>
#include <thread>

namespace fleet {
namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// What a worker sends back: a marker when a server's request goes out,
// and when the server is done this header, then its standard output and
// error bytes.
struct Frame {
  uint32_t index;
  int32_t outcome;  // Result::Outcome, or kSentMarker
  int32_t status;
  double seconds;
  uint64_t output;
  uint64_t errors;
};
constexpr int32_t kSentMarker = -1;

bool write_all(int fd, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool read_all(int fd, void* data, size_t size) {
  char* p = static_cast<char*>(data);
  while (size > 0) {
    ssize_t n = ::read(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

void make_pipe(int fds[2]) {
  if (::pipe(fds) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
}

// A file in memory that a worker's standard output or error goes to; the
// coordinator keeps it open too, so what a worker wrote before it died or
// was stopped can still be read.
int capture_file() {
#ifdef __linux__
  return ::memfd_create("talvane-fleet", 0);
#else
  char name[] = "/tmp/talvane-fleet-XXXXXX";
  int fd = ::mkstemp(name);
  if (fd >= 0) ::unlink(name);
  return fd;
#endif
}

// The whole of a capture file.
std::string captured(int fd) {
  std::string text;
  char buffer[65536];
  for (off_t at = 0;;) {
    ssize_t n = ::pread(fd, buffer, sizeof buffer, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
    at += n;
  }
  return text;
}

// Empties a capture file for the next server.
void rewind_capture(int fd) {
  if (::ftruncate(fd, 0) != 0) return;
  ::lseek(fd, 0, SEEK_SET);
}

// A process forked here dies with its parent, so nothing outlives a
// coordinator that was killed.
void die_with_parent(pid_t parent) {
#ifdef __linux__
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
#endif
  if (::getppid() != parent) ::_exit(127);
}

void default_signals() {
  for (int s : {SIGINT, SIGTERM, SIGPIPE, SIGCHLD}) ::signal(s, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

// In a worker: where mark_sent() reports, and for which server.
int workerResults = -1;
uint32_t workerIndex = 0;
bool workerSent = false;

// A worker: takes server indexes from `tasks` until it closes, runs each
// with its standard output and error in the capture files (already on
// descriptors 1 and 2), and answers each with a frame on `results`.
[[noreturn]] void worker_main(int tasks, int results, const std::vector<std::string>& servers,
                              const std::function<int(const std::string&)>& run_one) {
  workerResults = results;
  for (uint32_t index; read_all(tasks, &index, sizeof index);) {
    if (index >= servers.size()) break;
    workerIndex = index;
    workerSent = false;
    Clock::time_point start = Clock::now();
    int status = 70;
    try {
      status = run_one(servers[index]);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s\n", e.what());
    } catch (...) {
      std::fputs("unknown exception\n", stderr);
    }
    std::cout.flush();
    std::fflush(stdout);
    std::fflush(stderr);
    std::string output = captured(STDOUT_FILENO), errors = captured(STDERR_FILENO);
    rewind_capture(STDOUT_FILENO);
    rewind_capture(STDERR_FILENO);
    Frame frame{index, Result::kExited, status, seconds_since(start), output.size(), errors.size()};
    if (!write_all(results, &frame, sizeof frame) ||
        !write_all(results, output.data(), output.size()) ||
        !write_all(results, errors.data(), errors.size()))
      break;
  }
  ::_exit(0);
}

int signal_pipe[2] = {-1, -1};

extern "C" void on_stop_signal(int signal) {
  int saved = errno;
  char byte = static_cast<char>(signal);
  ssize_t ignored = ::write(signal_pipe[1], &byte, 1);
  (void)ignored;
  errno = saved;
}

// The signal handling of one run, undone when it ends.
class StopSignals {
 public:
  StopSignals() {
    make_pipe(signal_pipe);
    for (int fd : signal_pipe) {
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
      ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, &oldInt_);
    ::sigaction(SIGTERM, &action, &oldTerm_);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, &oldPipe_);
  }
  ~StopSignals() {
    ::sigaction(SIGINT, &oldInt_, nullptr);
    ::sigaction(SIGTERM, &oldTerm_, nullptr);
    ::sigaction(SIGPIPE, &oldPipe_, nullptr);
    for (int& fd : signal_pipe) {
      ::close(fd);
      fd = -1;
    }
  }
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

 private:
  struct sigaction oldInt_ {
  }, oldTerm_{}, oldPipe_{};
};

struct Worker {
  pid_t pid = -1;
  int tasks = -1;    // the coordinator's end: server indexes go here
  int results = -1;  // the coordinator's end: frames come from here
  int output = -1;   // its standard output's capture file
  int errors = -1;   // its standard error's capture file
  std::string buffer;
  long assigned = -1;  // the server it runs, or -1 when idle
  Clock::time_point since;
};

void close_worker(Worker& w) {
  for (int* fd : {&w.tasks, &w.results, &w.output, &w.errors}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
}

// Room for `parallel` workers' descriptors, raising the soft limit when
// the hard one allows; returns how many fit.
size_t fit_descriptors(size_t parallel) {
  const rlim_t spare = 32, each = 4;
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return parallel;
  rlim_t want = spare + each * parallel;
  if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < want) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max == RLIM_INFINITY ? want : std::min(want, limit.rlim_max);
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
    if (limit.rlim_cur < want)
      return std::max<size_t>(1, static_cast<size_t>((limit.rlim_cur - spare) / each));
  }
  return parallel;
}

class Coordinator {
 public:
  Coordinator(const std::vector<std::string>& servers, const RunOptions& options,
              const std::function<int(const std::string&)>& run_one)
      : servers_(servers), options_(options), runOne_(run_one) {
    run_.results.resize(servers.size());
    for (size_t i = 0; i < servers.size(); ++i) run_.results[i].server = servers[i];
    parallel_ = fit_descriptors(std::max<size_t>(1, std::min(options.parallel, servers.size())));
  }

  // After a failure (no pipe, no process): nothing is left running.
  ~Coordinator() {
    for (Worker& w : workers_) {
      ::kill(-w.pid, SIGKILL);
      close_worker(w);
      while (::waitpid(w.pid, nullptr, 0) < 0 && errno == EINTR) {
      }
    }
  }
  Coordinator(const Coordinator&) = delete;
  Coordinator& operator=(const Coordinator&) = delete;

  Run run() {
    StopSignals stop;
    Clock::time_point lastTick = Clock::now();
    while (done_ < servers_.size()) {
      start_more();
      if (busy() == 0) throw std::system_error(EAGAIN, std::generic_category(), "fork");
      std::vector<pollfd> fds{{signal_pipe[0], POLLIN, 0}};
      for (const Worker& w : workers_) fds.push_back({w.results, POLLIN, 0});
      bool growing = next_ < servers_.size() && allowed_ < parallel_;
      int wait = wait_ms();
      if (growing && (wait < 0 || wait > kGrowMs)) wait = kGrowMs;
      int r = ::poll(fds.data(), fds.size(), wait);
      if (r < 0 && errno != EINTR) throw std::system_error(errno, std::generic_category(), "poll");
      // Every worker still waiting after a while: the servers are slow to
      // answer, and more workers at once pay.
      if (r == 0 && growing) allowed_ = std::min(parallel_, 2 * allowed_);
      if (r > 0 && fds[0].revents != 0) {
        run_.interrupted = true;
        char byte = 0;
        if (::read(signal_pipe[0], &byte, 1) == 1) run_.signal = byte;
        break;
      }
      for (size_t i = fds.size(); i-- > 1;)
        if (r > 0 && fds[i].revents != 0) read_from(i - 1);
      stop_overdue();
      if (options_.on_tick && seconds_since(lastTick) >= options_.tick_seconds) {
        options_.on_tick();
        lastTick = Clock::now();
      }
    }
    finish_workers();
    return std::move(run_);
  }

 private:
  size_t busy() const {
    return static_cast<size_t>(std::count_if(workers_.begin(), workers_.end(),
                                             [](const Worker& w) { return w.assigned >= 0; }));
  }

  int wait_ms() const {
    double wait = options_.on_tick ? options_.tick_seconds : -1;
    if (options_.timeout > 0) {
      for (const Worker& w : workers_) {
        if (w.assigned < 0) continue;
        double left = std::max(0.0, options_.timeout - seconds_since(w.since));
        wait = wait < 0 ? left : std::min(wait, left);
      }
    }
    return wait < 0 ? -1 : static_cast<int>(wait * 1000) + 1;
  }

  void start_more() {
    while (next_ < servers_.size() && busy() < std::min(parallel_, allowed_)) {
      auto idle = std::find_if(workers_.begin(), workers_.end(),
                               [](const Worker& w) { return w.assigned < 0; });
      if (idle == workers_.end()) {
        if (!spawn()) {
          parallel_ = std::max<size_t>(busy(), 1);
          if (busy() > 0) return;
          throw std::system_error(errno, std::generic_category(), "fork");
        }
        idle = workers_.end() - 1;
      }
      uint32_t index = static_cast<uint32_t>(next_);
      if (!write_all(idle->tasks, &index, sizeof index)) {
        retire(static_cast<size_t>(idle - workers_.begin()), true);
        continue;
      }
      idle->assigned = static_cast<long>(next_++);
      idle->since = Clock::now();
    }
  }

  bool spawn() {
    Worker w;
    int tasks[2] = {-1, -1}, results[2] = {-1, -1};
    auto give_up = [&] {
      for (int fd : {tasks[0], tasks[1], results[0], results[1]})
        if (fd >= 0) ::close(fd);
      close_worker(w);
      return false;
    };
    if (::pipe(tasks) != 0 || ::pipe(results) != 0) return give_up();
    w.output = capture_file();
    w.errors = capture_file();
    if (w.output < 0 || w.errors < 0) return give_up();
    std::cout.flush();
    std::fflush(nullptr);
    pid_t parent = ::getpid();
    pid_t pid = ::fork();
    if (pid < 0) return give_up();
    if (pid == 0) {
      ::setpgid(0, 0);
      die_with_parent(parent);
      default_signals();
      for (Worker& other : workers_) close_worker(other);
      ::close(tasks[1]);
      ::close(results[0]);
      int null = ::open("/dev/null", O_RDONLY);
      if (null >= 0) {
        ::dup2(null, STDIN_FILENO);
        ::close(null);
      }
      ::dup2(w.output, STDOUT_FILENO);
      ::dup2(w.errors, STDERR_FILENO);
      close_worker(w);
      worker_main(tasks[0], results[1], servers_, runOne_);
    }
    // Its own process group, so a Ctrl-C on the terminal reaches the
    // coordinator alone, and stopping a worker stops what it runs.
    ::setpgid(pid, pid);
    ::close(tasks[0]);
    ::close(results[1]);
    ::fcntl(results[0], F_SETFL, ::fcntl(results[0], F_GETFL) | O_NONBLOCK);
    w.pid = pid;
    w.tasks = tasks[1];
    w.results = results[0];
    workers_.push_back(std::move(w));
    return true;
  }

  void record(Result&& result, size_t index) {
    Result& slot = run_.results[index];
    result.server = slot.server;
    slot = std::move(result);
    ++done_;
    if (options_.on_result) options_.on_result(slot);
  }

  // Takes the complete frames out of a worker's buffer.
  void take_frames(Worker& w) {
    for (;;) {
      if (w.buffer.size() < sizeof(Frame)) return;
      Frame f;
      std::memcpy(&f, w.buffer.data(), sizeof f);
      if (f.outcome == kSentMarker) {
        if (f.index < servers_.size()) run_.results[f.index].sent = true;
        w.buffer.erase(0, sizeof f);
        continue;
      }
      size_t total = sizeof f + f.output + f.errors;
      if (w.buffer.size() < total) return;
      Result r;
      r.outcome = static_cast<Result::Outcome>(f.outcome);
      r.status = f.status;
      r.seconds = f.seconds;
      r.output = w.buffer.substr(sizeof f, f.output);
      r.errors = w.buffer.substr(sizeof f + f.output, f.errors);
      r.sent = f.index < servers_.size() && run_.results[f.index].sent;
      w.buffer.erase(0, total);
      if (w.assigned == static_cast<long>(f.index)) w.assigned = -1;
      if (f.index < servers_.size() && run_.results[f.index].outcome == Result::kNotDone)
        record(std::move(r), f.index);
    }
  }

  void read_from(size_t i) {
    Worker& w = workers_[i];
    char buffer[65536];
    for (;;) {
      ssize_t n = ::read(w.results, buffer, sizeof buffer);
      if (n > 0) {
        w.buffer.append(buffer, static_cast<size_t>(n));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) break;
      // The worker ended without being told to: its server's part is lost.
      take_frames(w);
      retire(i, false);
      return;
    }
    take_frames(w);
  }

  // Stops worker i (with SIGKILL when `kill`, else it has ended), reaps it,
  // and records its unfinished server with what it had written: as
  // `unfinished` when given (a timeout, an interrupt), else by how the
  // worker ended.
  void retire(size_t i, bool kill, Result::Outcome unfinished = Result::kNotDone) {
    Worker& w = workers_[i];
    if (kill) ::kill(-w.pid, SIGKILL);
    int status = 0;
    while (::waitpid(w.pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (w.assigned >= 0) {
      size_t index = static_cast<size_t>(w.assigned);
      Result r;
      r.output = captured(w.output);
      r.errors = captured(w.errors);
      r.seconds = seconds_since(w.since);
      r.sent = run_.results[index].sent;
      if (kill) {
        r.outcome = unfinished;
      } else if (WIFEXITED(status)) {
        r.outcome = Result::kExited;  // exit() from inside the part
        r.status = WEXITSTATUS(status);
      } else {
        r.outcome = Result::kKilled;
        r.status = WIFSIGNALED(status) ? WTERMSIG(status) : SIGKILL;
      }
      if (r.outcome == Result::kNotDone) {
        run_.results[index].sent = r.sent;  // stays unrecorded: not done
      } else {
        record(std::move(r), index);
      }
    }
    close_worker(w);
    workers_.erase(workers_.begin() + static_cast<long>(i));
  }

  void stop_overdue() {
    if (options_.timeout <= 0) return;
    for (size_t i = workers_.size(); i-- > 0;) {
      Worker& w = workers_[i];
      if (w.assigned < 0 || seconds_since(w.since) < options_.timeout) continue;
      retire(i, true, Result::kTimedOut);
    }
  }

  // After the last server, or an interrupt: the workers end (told by
  // their task pipe closing, or killed), and what they had sent is kept.
  void finish_workers() {
    for (Worker& w : workers_) {
      if (run_.interrupted) ::kill(-w.pid, SIGKILL);
      ::close(w.tasks);
      w.tasks = -1;
    }
    for (Worker& w : workers_) {
      ::fcntl(w.results, F_SETFL, ::fcntl(w.results, F_GETFL) & ~O_NONBLOCK);
      char buffer[65536];
      for (ssize_t n; (n = ::read(w.results, buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        w.buffer.append(buffer, static_cast<size_t>(n));
      }
      take_frames(w);
      close_worker(w);
      while (::waitpid(w.pid, nullptr, 0) < 0 && errno == EINTR) {
      }
    }
    workers_.clear();
  }

  const std::vector<std::string>& servers_;
  const RunOptions& options_;
  const std::function<int(const std::string&)>& runOne_;
  std::vector<Worker> workers_;
  size_t parallel_ = 1;
  // Workers are started as they pay: as many as cores at first, twice as
  // many each time all of them wait kGrowMs with nothing to show, up to
  // parallel_. Servers that answer at once are served by few workers, so
  // no more are forked than do work.
  static constexpr int kGrowMs = 5;
  size_t allowed_ = std::max<unsigned>(8, std::thread::hardware_concurrency());
  size_t next_ = 0;  // the next server to start
  size_t done_ = 0;  // servers with a result
  Run run_;
};

}  // namespace

void mark_sent() {
  if (workerResults < 0 || workerSent) return;
  workerSent = true;
  Frame frame{workerIndex, kSentMarker, 0, 0, 0, 0};
  write_all(workerResults, &frame, sizeof frame);
}

Run run_fleet(const std::vector<std::string>& servers, const RunOptions& options,
              const std::function<int(const std::string& server)>& run_one) {
  if (servers.empty()) return Run{};
  Coordinator coordinator(servers, options, run_one);
  return coordinator.run();
}

}  // namespace fleet
