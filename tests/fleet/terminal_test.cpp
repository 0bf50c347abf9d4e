// The progress bar on a real pseudo-terminal, over the engine's fan-out as
// the console drives it: the fleet runs in a child whose controlling
// terminal it is. (Ctrl-C on the console's fleet: test_fleet_console.py.)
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
#include <vector>

#include "progress.h"
#include "talvane_engine.h"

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

// A fleet of `n` servers on the engine's threads, every third failing,
// each taking `ms`, with the progress bar as the console draws it.
int fleet_with_bar(size_t n, long ms, bool json, bool quiet) {
  fleet::ProgressBar bar(n, fleet::progress_wanted(json, quiet));
  std::vector<std::string> servers = names(n);
  std::vector<const char*> pointers;
  for (const std::string& s : servers) pointers.push_back(s.c_str());
  auto operation = [](void* user, talvane_engine_context*, const char* server, size_t) -> int32_t {
    std::this_thread::sleep_for(std::chrono::milliseconds(*static_cast<long*>(user)));
    return std::atoi(server + 1) % 3 == 2 ? -121 : 0;
  };
  talvane_engine_fleet* run =
      talvane_engine_fleet_start(pointers.data(), n, 4, 0, 0, 0, operation, &ms);
  if (run == nullptr) return 1;
  size_t done = 0;
  for (;;) {
    int32_t outcome = 0;
    const int32_t got =
        talvane_engine_fleet_next(run, 100, nullptr, &outcome, nullptr, nullptr, nullptr, nullptr);
    if (got < 0) break;
    if (got > 0) {
      ++done;
      bar.count(outcome != TALVANE_ENGINE_OK);
    }
    bar.draw();
  }
  talvane_engine_fleet_free(run);
  bar.clear();
  std::printf("\nEND %zu done\n", done);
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

}  // namespace
