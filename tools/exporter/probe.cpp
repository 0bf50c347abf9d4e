#include "probe.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <thread>

#include "talvane_admin.hpp"

extern char** environ;

namespace exporter {
namespace {

namespace admin = talvane::admin;

// The child's lines:
//   value METRIC NUMBER   a gauge's value
//   code READ CODE        READ returned CODE; no reads follow
//   cause CAUSE           the diagnosis of that code
//   done                  every read was made
void line(const std::string& text) {
  std::fputs((text + "\n").c_str(), stdout);
  std::fflush(stdout);
}

// Every value is an integer: a server's 32-bit word or an entry count.
void value(const char* metric, int64_t v) {
  line(std::string("value ") + metric + " " + std::to_string(v));
}

void make_read(const admin::Client& client, const Read& read) {
  const std::string name = read.name;
  const char* metric = read.metrics[0];
  if (name == "version") {
    value(metric, client.version());
  } else if (name == "status_word") {
    admin::StatusWord s = client.all_statuses();
    value(read.metrics[0], s.word);
    value(read.metrics[1], s.bit0);
    value(read.metrics[2], s.bits1_to_2);
    value(read.metrics[3], s.bit3);
  } else if (name == "database_status") {
    value(metric, client.database_status());
  } else if (name == "state") {
    value(metric, client.state());
  } else if (name == "clock_status") {
    value(metric, client.clock_status());
  } else if (name == "failover_cluster") {
    value(metric, client.in_failover_cluster() ? 1 : 0);
  } else if (name == "roles") {
    value(metric, static_cast<int64_t>(client.roles().size()));
  } else if (name == "acl") {
    value(metric, static_cast<int64_t>(client.acl().size()));
  }
}

// The facts of the child's lines, checked against the module.
void take_line(const std::string& text, const Module& module, ProbeResult* r, bool* done) {
  std::istringstream in(text);
  std::string kind, name;
  in >> kind;
  if (kind == "done") {
    *done = true;
    return;
  }
  in >> name;
  if (kind == "value") {
    long long v = 0;
    if (!(in >> v)) return;
    for (const Read* read : module.reads)
      for (const char* m : read->metrics)
        if (name == m) r->values.emplace_back(name, static_cast<double>(v));
  } else if (kind == "code") {
    long long code = 0;
    if (!(in >> code) || code < INT32_MIN || code > INT32_MAX || code == 0) return;
    r->code = static_cast<int32_t>(code);
    r->failed_read = find_read(name) != nullptr ? name : "";
    r->outcome = ProbeResult::kFailure;
  } else if (kind == "cause" && r->outcome == ProbeResult::kFailure) {
    r->cause = name;
  }
}

int ms_until(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() <= 0 ? 0 : static_cast<int>(left.count()) + 1;
}

// Spawns `argv` with standard output to `out` and standard input from
// /dev/null, its signals as the default has them.
pid_t spawn(const std::string& self, const std::vector<std::string>& args, int out) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawnattr_init(&attr);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int s : {SIGPIPE, SIGINT, SIGTERM, SIGCHLD}) sigaddset(&defaults, s);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, self.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    errno = rc;
    return -1;
  }
  return pid;
}

}  // namespace

bool unanswered(int32_t code) {
  switch (code) {
    case TALVANE_ADMIN_E_RETRY:           // timed out, broken, not reached
    case TALVANE_ADMIN_E_TRANSPORT_OPEN:  // the sixth open in a row failed
    case TALVANE_ADMIN_E_DECODE:          // the reply did not decode
    case TALVANE_ADMIN_E_NAME_BLANK:      // nothing sent: no caller name
    case TALVANE_ADMIN_E_ENCODE:          // nothing sent: the names did not encode
    case TALVANE_ADMIN_E_NO_MEMORY:
    case TALVANE_ADMIN_E_RPC_INIT:
      return true;
    default:
      return false;
  }
}

bool diagnosed(int32_t code) { return admin::unreached(code); }

int run_probe_child(const std::string& target, const std::vector<std::string>& names) {
  // Nothing outlives an exporter that was killed.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  std::vector<const Read*> wanted;
  for (const auto& n : names) {
    const Read* r = find_read(n);
    if (r == nullptr) {
      std::fprintf(stderr, "talvane-exporter: unknown read %s\n", n.c_str());
      return 2;
    }
    wanted.push_back(r);
  }
  std::string current = "init";
  try {
    admin::Client client(target);
    for (const Read* r : wanted) {
      current = r->name;
      try {
        make_read(client, *r);
      } catch (const admin::Error& e) {
        line("code " + current + " " + std::to_string(e.code()));
        // Written after the code, so that a diagnosis cut short by the
        // deadline loses only itself.
        if (diagnosed(e.code())) {
          std::string cause = client.diagnose().cause;
          if (!cause.empty()) line("cause " + cause);
        }
        return 0;
      }
    }
  } catch (const admin::Error& e) {
    line("code " + current + " " + std::to_string(e.code()));
    return 0;
  }
  line("done");
  return 0;
}

ProbeResult run_probe(const std::string& self, const std::string& target, const Module& module,
                      Clock::time_point deadline) {
  ProbeResult r;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    r.error = std::string("pipe: ") + std::strerror(errno);
    return r;
  }
  std::vector<std::string> args = {self, kChildFlag, target};
  for (const Read* read : module.reads) args.push_back(read->name);
  pid_t pid = spawn(self, args, fds[1]);
  int spawnError = errno;
  ::close(fds[1]);
  if (pid < 0) {
    ::close(fds[0]);
    r.error = std::string("cannot start a probe: ") + std::strerror(spawnError);
    return r;
  }

  std::string pending;
  bool done = false, eof = false, late = false;
  while (!eof) {
    int wait = ms_until(deadline);
    if (wait == 0) {
      late = true;
      break;
    }
    pollfd p{fds[0], POLLIN, 0};
    int n = ::poll(&p, 1, wait);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    if (n == 0) continue;
    char buffer[4096];
    ssize_t got = ::read(fds[0], buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      eof = true;
      break;
    }
    pending.append(buffer, static_cast<size_t>(got));
    for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
      take_line(pending.substr(0, end), module, &r, &done);
      pending.erase(0, end + 1);
    }
    if (pending.size() > 65536) break;  // no line of ours is that long
  }
  ::close(fds[0]);

  // The output has ended: the child is ending, which the deadline still
  // bounds.
  int status = 0;
  bool reaped = false;
  while (!late) {
    pid_t w = ::waitpid(pid, &status, WNOHANG);
    if (w == pid) {
      reaped = true;
      break;
    }
    if (w < 0 && errno != EINTR) break;
    if (ms_until(deadline) == 0) {
      late = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (!reaped) {
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }

  if (r.outcome == ProbeResult::kFailure) {
    r.up = !unanswered(r.code);
  } else if (done) {
    r.outcome = ProbeResult::kSuccess;
    r.up = true;
  } else if (late) {
    r.outcome = ProbeResult::kTimeout;
  } else {
    r.outcome = ProbeResult::kError;
    if (reaped && WIFSIGNALED(status))
      r.error = "the probe ended by signal " + std::to_string(WTERMSIG(status));
    else
      r.error = "the probe ended without an answer (exit status " +
                std::to_string(reaped && WIFEXITED(status) ? WEXITSTATUS(status) : -1) + ")";
  }
  return r;
}

}  // namespace exporter
