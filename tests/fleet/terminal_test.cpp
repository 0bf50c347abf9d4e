// The progress bar and Ctrl-C on a real pseudo-terminal: the coordinator
// runs in a child whose controlling terminal it is.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "progress.h"
#include "runner.h"

namespace {

struct Terminal {
  std::string output;  // everything the child wrote on the terminal
  int status = -1;     // its wait status
};

// Runs `body` in a child on a new pseudo-terminal (standard input, output
// and error), writing `keys` to the terminal once `after` has appeared in
// its output.
Terminal on_terminal(const std::function<int()>& body, const std::string& after = "",
                     const std::string& keys = "") {
  Terminal t;
  int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  EXPECT_GE(master, 0);
  EXPECT_EQ(::grantpt(master), 0);
  EXPECT_EQ(::unlockpt(master), 0);
  std::string slave = ::ptsname(master);
  std::fflush(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::setsid();
    int fd = ::open(slave.c_str(), O_RDWR);
    if (fd < 0) ::_exit(120);
    ::ioctl(fd, TIOCSCTTY, 0);
    winsize size{};
    size.ws_col = 100;
    size.ws_row = 24;
    ::ioctl(fd, TIOCSWINSZ, &size);
    for (int i = 0; i < 3; ++i) ::dup2(fd, i);
    if (fd > 2) ::close(fd);
    ::close(master);
    int status = body();
    std::fflush(nullptr);
    ::_exit(status);
  }
  bool sent = keys.empty();
  auto start = std::chrono::steady_clock::now();
  for (;;) {
    pollfd p{master, POLLIN, 0};
    if (::poll(&p, 1, 100) > 0) {
      char buffer[4096];
      ssize_t n = ::read(master, buffer, sizeof buffer);
      if (n <= 0) break;  // EIO: the last process on the terminal has gone
      t.output.append(buffer, static_cast<size_t>(n));
    }
    if (!sent && t.output.find(after) != std::string::npos) {
      EXPECT_EQ(::write(master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
      sent = true;
    }
    if (std::chrono::steady_clock::now() - start > std::chrono::seconds(20)) {
      ADD_FAILURE() << "the child did not end; output so far: " << t.output;
      ::kill(pid, SIGKILL);
      break;
    }
  }
  ::waitpid(pid, &t.status, 0);
  ::close(master);
  return t;
}

std::vector<std::string> names(size_t n) {
  std::vector<std::string> out;
  for (size_t i = 0; i < n; ++i) out.push_back("h" + std::to_string(i));
  return out;
}

// A fleet of `n` servers, every third failing, each taking `ms`, with the
// progress bar as the console draws it.
int fleet_with_bar(size_t n, long ms, bool json, bool quiet) {
  fleet::ProgressBar bar(n, fleet::progress_wanted(json, quiet));
  fleet::RunOptions options;
  options.parallel = 4;
  options.on_result = [&](const fleet::Result& r) { bar.count(r.status != 0); };
  options.on_tick = [&] { bar.draw(); };
  fleet::Run run = fleet::run_fleet(names(n), options, [ms](const std::string& server) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return std::stoi(server.substr(1)) % 3 == 2 ? 1 : 0;
  });
  bar.clear();
  size_t done = 0;
  for (const fleet::Result& r : run.results) done += r.outcome == fleet::Result::kExited;
  std::printf("\nEND %zu done%s\n", done, run.interrupted ? " interrupted" : "");
  return 0;
}

TEST(ProgressOnTerminal, ShowsDoneFailedRateAndClearsItself) {
  Terminal t = on_terminal([] { return fleet_with_bar(12, 120, false, false); });
  ASSERT_TRUE(WIFEXITED(t.status));
  EXPECT_NE(t.output.find("/12  "), std::string::npos) << t.output;
  EXPECT_NE(t.output.find("12/12  4 failed"), std::string::npos) << t.output;
  EXPECT_NE(t.output.find("/s  "), std::string::npos) << t.output;
  EXPECT_NE(t.output.find(" left"), std::string::npos) << t.output;
  // The bar is erased before the rows that follow it.
  size_t end = t.output.find("END 12 done");
  ASSERT_NE(end, std::string::npos) << t.output;
  EXPECT_NE(t.output.rfind("\r\x1b[K", end), std::string::npos);
}

TEST(ProgressOnTerminal, NeverWithJsonOrQuiet) {
  for (bool json : {false, true}) {
    Terminal t = on_terminal([json] { return fleet_with_bar(4, 150, json, !json); });
    EXPECT_EQ(t.output.find("/4  "), std::string::npos) << t.output;
    EXPECT_NE(t.output.find("END 4 done"), std::string::npos) << t.output;
  }
}

TEST(ProgressOnTerminal, NeverWhenStandardErrorIsNotATerminal) {
  Terminal t = on_terminal([] {
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 2);
    return fleet::progress_wanted(false, false) ? 1 : 0;
  });
  ASSERT_TRUE(WIFEXITED(t.status));
  EXPECT_EQ(WEXITSTATUS(t.status), 0);
}

TEST(ProgressOnTerminal, CtrlCStopsTheWorkersAndKeepsWhatAnswered) {
  // Twelve servers of a second, four at a time: after the first four have
  // answered, Ctrl-C; the eight others are not done.
  auto start = std::chrono::steady_clock::now();
  Terminal t = on_terminal([] { return fleet_with_bar(12, 1000, false, false); }, "4/12", "\x03");
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_TRUE(WIFEXITED(t.status)) << t.output;
  EXPECT_NE(t.output.find("END 4 done interrupted"), std::string::npos) << t.output;
  EXPECT_LT(seconds, 2.5);  // not the 3 s the whole fleet takes
}

}  // namespace
