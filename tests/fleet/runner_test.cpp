// run_fleet with real worker processes: order, exit statuses, crashes,
// timeouts, the bound on processes at once, and an interrupt.
#include "runner.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace {

using fleet::Result;
using fleet::RunOptions;

// Builds "s0", "s1" and so on, so that a worker, which gets just the name, can recover its index
// through number().
std::vector<std::string> names(size_t n, const std::string& prefix = "s") {
  std::vector<std::string> out;
  for (size_t i = 0; i < n; ++i) out.push_back(prefix + std::to_string(i));
  return out;
}

// Reads from the first digit on, so a prefix must not contain digits. A name without any makes
// substr throw std::out_of_range.
size_t number(const std::string& server) {
  return std::stoul(server.substr(server.find_first_of("0123456789")));
}

void sleep_ms(long ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

double elapsed(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// CLOCK_MONOTONIC is shared by all processes of the machine, so stamps taken in different workers
// can be compared.
long long monotonic_ns() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000000000LL + t.tv_nsec;
}

int state_of_the_copy = 0;  // changed by run_one in the workers' processes only

TEST(RunFleet, ResultsInListOrderWithTheirOutputAndStatus) {
  std::vector<std::string> servers = names(40);
  size_t calls = 0;
  RunOptions options;
  options.parallel = 8;
  // Runs in the coordinator, which is why it can count in a local variable. The function given to
  // run_fleet runs in worker processes, and what it changes there does not come back.
  options.on_result = [&](const Result& r) {
    EXPECT_EQ(r.outcome, Result::kExited) << r.server;
    ++calls;
  };
  auto start = std::chrono::steady_clock::now();
  fleet::Run run = fleet::run_fleet(servers, options, [](const std::string& server) {
    size_t n = number(server);
    sleep_ms(static_cast<long>(40 - n));  // later servers end first
    std::printf("out %s %d %d\n", server.c_str(), ++state_of_the_copy, ::getpid());
    std::fprintf(stderr, "err %s\n", server.c_str());
    return static_cast<int>(n % 4);
  });
  // Shared by eight workers, 820 ms comes to a little over 100 ms; the limit leaves slack for a
  // busy machine yet stays below the time of a serial run.
  EXPECT_LT(elapsed(start), 0.6);  // 820 ms of sleeping, eight at a time
  EXPECT_FALSE(run.interrupted);
  EXPECT_EQ(calls, servers.size());
  ASSERT_EQ(run.results.size(), servers.size());
  std::set<int> workers;
  for (size_t i = 0; i < servers.size(); ++i) {
    const Result& r = run.results[i];
    EXPECT_EQ(r.server, servers[i]);
    EXPECT_EQ(r.outcome, Result::kExited);
    EXPECT_EQ(r.status, static_cast<int>(i % 4));
    // Its own output only, though its worker served others before it.
    int count = 0, pid = 0;
    char line[64] = {};
    // The count and pid depend on which worker took the server, so they are read from the output
    // first. The line is then rebuilt from them and compared whole, which catches leftovers from
    // an earlier server.
    ASSERT_EQ(std::sscanf(r.output.c_str(), "out %63s %d %d\n", line, &count, &pid), 3);
    EXPECT_EQ(r.output,
              "out " + servers[i] + " " + std::to_string(count) + " " + std::to_string(pid) + "\n");
    EXPECT_EQ(r.errors, "err " + servers[i] + "\n");
    workers.insert(pid);
  }
  // Eight workers served the forty, one after another.
  EXPECT_LE(workers.size(), 8u);
  // The workers increased their own copies of the counter; the coordinator's must not have moved.
  EXPECT_EQ(state_of_the_copy, 0);
}

// The most runs that overlapped, from the begin and end stamps each run
// printed.
int most_at_once(const fleet::Run& run) {
  // Sweeps over the stamps in time order, adding 1 at each begin and taking 1 off at each end; the
  // highest sum is the answer. Pairs with equal times sort -1 before 1, so runs of 10 to 20 and 20
  // to 30 count as one at a time, not two.
  std::vector<std::pair<long long, int>> edges;
  for (const Result& r : run.results) {
    long long begin = 0, end = 0;
    std::istringstream(r.output) >> begin >> end;
    // Output without two readable stamps leaves both at 0 and lands here too. No caller accepts
    // -1, so a broken run cannot pass as a low count.
    if (end <= begin) return -1;
    edges.push_back({begin, 1});
    edges.push_back({end, -1});
  }
  std::sort(edges.begin(), edges.end());
  int now = 0, most = 0;
  for (const auto& e : edges) most = std::max(most, now += e.second);
  return most;
}

// The sleep is long enough for runs started together to overlap clearly. The end stamp is taken
// while printf's arguments are evaluated, before anything is printed.
int stamped(const std::string&) {
  long long begin = monotonic_ns();
  sleep_ms(150);
  std::printf("%lld %lld", begin, monotonic_ns());
  return 0;
}

TEST(RunFleet, AtMostParallelAtOnceAndAllOfThem) {
  for (size_t parallel : {1, 3, 16}) {
    RunOptions options;
    options.parallel = parallel;
    // Twice as many servers as workers, so a second round has to start while the limit holds. The
    // equality below checks both sides: never more than asked for, and at some moment that many.
    fleet::Run run = fleet::run_fleet(names(2 * parallel), options, stamped);
    EXPECT_EQ(most_at_once(run), static_cast<int>(parallel));
  }
}

TEST(RunFleet, FewerAtOnceWhenDescriptorsRunShort) {
  // In a child, whose limits can be lowered for good: a hard limit of 64
  // descriptors leaves room for 16 workers, not the 100 asked for.
  std::fflush(nullptr);
  // The flush above empties the stdio buffers first, so the child does not inherit pending text
  // that could be written twice.
  pid_t pid = ::fork();
  if (pid == 0) {
    rlimit low{64, 64};
    // A failed GoogleTest check in the child would not reach the parent, so the exit status
    // carries the finding: 3 for the limit, 4 for a run that did not exit normally, 5 for a wrong
    // number at once.
    if (::setrlimit(RLIMIT_NOFILE, &low) != 0) ::_exit(3);
    RunOptions options;
    options.parallel = 100;
    fleet::Run run = fleet::run_fleet(names(100), options, stamped);
    for (const Result& r : run.results)
      if (r.outcome != Result::kExited) ::_exit(4);
    int most = most_at_once(run);
    ::_exit(most >= 2 && most <= 16 ? 0 : 5);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  // WEXITSTATUS means something just for a child that exited by itself, so that is settled first.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A signal gives kKilled with the signal number as status. An exception is caught in the worker
// and becomes status 70, with its what() text and a newline in the errors. A call to exit() keeps
// its own status, here 9.
TEST(RunFleet, CrashesAndExceptionsCostTheirServerOnly) {
  std::vector<std::string> servers = {"ok0", "abort1", "throw2", "exit3", "ok4"};
  fleet::Run run = fleet::run_fleet(servers, RunOptions{}, [](const std::string& server) {
    if (server == "abort1") std::abort();
    if (server == "throw2") throw std::runtime_error("no such thing");
    if (server == "exit3") std::exit(9);  // exit() from inside: its buffers still arrive
    std::printf("fine");
    return 0;
  });
  ASSERT_EQ(run.results.size(), 5u);
  EXPECT_EQ(run.results[0].outcome, Result::kExited);
  EXPECT_EQ(run.results[0].output, "fine");
  EXPECT_EQ(run.results[1].outcome, Result::kKilled);
  EXPECT_EQ(run.results[1].status, SIGABRT);
  EXPECT_EQ(run.results[2].outcome, Result::kExited);
  EXPECT_EQ(run.results[2].status, 70);
  EXPECT_EQ(run.results[2].errors, "no such thing\n");
  EXPECT_EQ(run.results[3].outcome, Result::kExited);
  EXPECT_EQ(run.results[3].status, 9);
  EXPECT_EQ(run.results[4].output, "fine");
}

TEST(RunFleet, AWorkerThatDiesIsReplacedAndKeepsWhatItWrote) {
  // One worker: after each crash a fresh one takes the next server.
  RunOptions options;
  options.parallel = 1;
  std::vector<std::string> servers = {"abort0", "ok1", "killed2", "ok3"};
  fleet::Run run = fleet::run_fleet(servers, options, [](const std::string& server) {
    std::printf("before %s", server.c_str());
    // abort() and SIGKILL end the process without flushing stdio, so without this line the text
    // would still sit in the worker's buffer and be lost.
    std::fflush(stdout);
    std::fprintf(stderr, "said %s\n", server.c_str());
    if (server == "abort0") std::abort();
    if (server == "killed2") ::raise(SIGKILL);  // no sanitizer turns it into an exit
    return 0;
  });
  ASSERT_EQ(run.results.size(), 4u);
  EXPECT_EQ(run.results[0].outcome, Result::kKilled);
  EXPECT_EQ(run.results[0].status, SIGABRT);
  EXPECT_EQ(run.results[0].output, "before abort0");
  EXPECT_EQ(run.results[0].errors, "said abort0\n");
  EXPECT_EQ(run.results[1].outcome, Result::kExited);
  EXPECT_EQ(run.results[1].output, "before ok1");
  EXPECT_EQ(run.results[2].outcome, Result::kKilled);
  EXPECT_EQ(run.results[2].status, SIGKILL);
  EXPECT_EQ(run.results[3].outcome, Result::kExited);
  EXPECT_EQ(run.results[3].errors, "said ok3\n");
}

TEST(RunFleet, ASentMarkSurvivesATimeoutAndAnInterrupt) {
  // The name's prefix picks the behaviour: "sent" marks and then hangs, "fast" marks and returns,
  // anything else hangs unmarked. The 20 s sleep outlasts both the timeout and the interrupt.
  auto part = [](const std::string& server) {
    if (server.compare(0, 4, "sent") == 0) fleet::mark_sent();
    if (server.compare(0, 4, "fast") == 0) {
      fleet::mark_sent();
      return 0;
    }
    sleep_ms(20000);
    return 0;
  };
  RunOptions timed;
  timed.timeout = 0.3;
  fleet::Run run = fleet::run_fleet({"quiet0", "sent1", "fast2"}, timed, part);
  ASSERT_EQ(run.results.size(), 3u);
  EXPECT_EQ(run.results[0].outcome, Result::kTimedOut);
  EXPECT_FALSE(run.results[0].sent);
  EXPECT_EQ(run.results[1].outcome, Result::kTimedOut);
  EXPECT_TRUE(run.results[1].sent);
  EXPECT_EQ(run.results[2].outcome, Result::kExited);
  EXPECT_TRUE(run.results[2].sent);

  // Two at once: the third never starts.
  RunOptions interrupted;
  interrupted.parallel = 2;
  // The clock starts when the lambda is created. Waiting 0.3 s gives the first two servers time to
  // start, and sent0 time to set its mark, before SIGINT arrives.
  interrupted.on_tick = [start = std::chrono::steady_clock::now()] {
    if (elapsed(start) > 0.3) ::kill(::getpid(), SIGINT);
  };
  interrupted.tick_seconds = 0.05;
  run = fleet::run_fleet({"sent0", "quiet1", "sent2"}, interrupted, part);
  EXPECT_TRUE(run.interrupted);
  // Servers that were stopped and one that never started share the same outcome. The sent flag
  // tells more: sent2 would have marked itself at once, so false shows it did not run.
  for (const Result& r : run.results) EXPECT_EQ(r.outcome, Result::kNotDone) << r.server;
  EXPECT_TRUE(run.results[0].sent);
  EXPECT_FALSE(run.results[1].sent);
  EXPECT_FALSE(run.results[2].sent);
}

TEST(RunFleet, TimeoutStopsTheSlowServerAndKeepsWhatItWrote) {
  RunOptions options;
  options.timeout = 0.3;
  options.parallel = 2;
  std::vector<std::string> servers = {"slow0", "fast1", "silent2", "fast3"};
  auto start = std::chrono::steady_clock::now();
  fleet::Run run = fleet::run_fleet(servers, options, [](const std::string& server) {
    if (server.compare(0, 4, "fast") == 0) return 0;
    if (server == "slow0") {
      std::printf("partial");
      // The worker is stopped in its sleep, so text still in its buffer would not arrive.
      std::fflush(stdout);
    }
    // Closes its outputs and goes on: the timeout still bounds it.
    if (server == "silent2") {
      std::fclose(stdout);
      std::fclose(stderr);
    }
    sleep_ms(20000);
    return 0;
  });
  // The sleepers would take 20 s; ending within 2 s shows the timeout cut them off.
  EXPECT_LT(elapsed(start), 2.0);
  EXPECT_EQ(run.results[0].outcome, Result::kTimedOut);
  EXPECT_EQ(run.results[0].output, "partial");
  EXPECT_GE(run.results[0].seconds, 0.29);
  EXPECT_EQ(run.results[1].outcome, Result::kExited);
  EXPECT_EQ(run.results[2].outcome, Result::kTimedOut);
  EXPECT_EQ(run.results[3].outcome, Result::kExited);
}

// Reads the state letter from /proc/<pid>/stat, two characters after the last closing parenthesis.
// The search runs from the end because the process name stands in parentheses and may contain some
// itself: "7 (a) b) S" gives S. A missing file means the process is gone, and a zombie (Z) counts
// as not running.
bool running(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return false;
  size_t paren = text.rfind(')');
  return paren != std::string::npos && paren + 2 < text.size() && text[paren + 2] != 'Z';
}

// Of the 20 servers, 3, 7, 11, 15 and 19 answer at once and the other 15 sleep. The third answer
// triggers the interrupt, so between three and five results can be kept.
TEST(RunFleet, InterruptStopsTheWorkersAndKeepsWhatAnswered) {
  // mkdtemp writes the final name into this array, so it cannot be a string literal.
  char dir[] = "/tmp/fleet_interrupt_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string pids = std::string(dir) + "/pids";
  RunOptions options;
  options.parallel = 20;
  size_t answered = 0;
  options.on_result = [&](const Result&) {
    // Equality, not "at least", so that later answers do not send a second signal.
    if (++answered == 3) ::kill(::getpid(), SIGINT);
  };
  std::vector<std::string> servers = names(20);
  auto start = std::chrono::steady_clock::now();
  fleet::Run run = fleet::run_fleet(servers, options, [&](const std::string& server) {
    if (number(server) % 4 != 3) {
      // The temporary stream closes at the end of the statement, so the pid is in the file before
      // the sleep begins. Append mode keeps the lines of the other workers.
      std::ofstream(pids, std::ios::app) << ::getpid() << '\n';
      sleep_ms(30000);
    }
    std::printf("%s", server.c_str());
    return 0;
  });
  EXPECT_LT(elapsed(start), 5.0);
  EXPECT_TRUE(run.interrupted);
  size_t done = 0;
  for (size_t i = 0; i < servers.size(); ++i) {
    const Result& r = run.results[i];
    EXPECT_EQ(r.server, servers[i]);
    if (r.outcome == Result::kExited) {
      ++done;
      EXPECT_EQ(number(r.server) % 4, 3u) << r.server;
      EXPECT_EQ(r.output, r.server);
    } else {
      EXPECT_EQ(r.outcome, Result::kNotDone) << r.server;
    }
  }
  // Those that answered in the same moment as the third are kept too.
  EXPECT_GE(done, 3u);
  EXPECT_LE(done, 5u);
  // The sleepers were stopped with their workers, not left behind.
  sleep_ms(100);
  std::ifstream list(pids);
  size_t sleepers = 0;
  for (pid_t pid; list >> pid; ++sleepers) EXPECT_FALSE(running(pid)) << pid;
  // Without at least one recorded pid the loop above would have checked nothing.
  EXPECT_GE(sleepers, 1u);
  // The coordinator's own handling of SIGINT is back as it was.
  struct sigaction now {};
  // A null second argument makes sigaction report the current handler without changing it. The
  // check expects the default, so it holds as long as the test process installs no SIGINT handler
  // of its own.
  sigaction(SIGINT, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_DFL);
  std::system(("rm -rf " + std::string(dir)).c_str());
}

TEST(RunFleet, TicksWhileServersRun) {
  RunOptions options;
  options.tick_seconds = 0.02;
  size_t ticks = 0;
  options.on_tick = [&] { ++ticks; };
  fleet::run_fleet(names(2), options, [](const std::string&) {
    sleep_ms(300);
    return 0;
  });
  // 300 ms at one tick per 20 ms allows about 15; asking for 5 leaves room for a loaded machine.
  EXPECT_GE(ticks, 5u);
}

TEST(RunFleet, LargeOutputsArriveWhole) {
  fleet::Run run = fleet::run_fleet(names(6), RunOptions{}, [](const std::string& server) {
    // Length and letter both depend on the server, s3 giving 300003 times 'd', so mixed or cut
    // outputs show. At this size the text exceeds a default Linux pipe buffer of 64 KiB, so it has
    // to be read while the worker is still writing.
    std::string big(300000 + number(server), static_cast<char>('a' + number(server)));
    std::fwrite(big.data(), 1, big.size(), stdout);
    std::fwrite(big.data(), 1, 1000, stderr);
    return 0;
  });
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(run.results[i].output, std::string(300000 + i, static_cast<char>('a' + i)));
    EXPECT_EQ(run.results[i].errors.size(), 1000u);
  }
}

}  // namespace
