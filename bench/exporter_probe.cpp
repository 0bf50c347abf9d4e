// talvane-exporter's cost per probe, in one run against one simulator
// serving 10,000 loopback hosts (--hosts): the exporter's CPU per probe of
// the default module, what 10,000 targets every 15 s cost it (extrapolated
// from that, and measured in one paced round), and a probe's wall time
// against the same reads made by the C++ layer directly. Prints a Markdown
// table; exits 1 when a goal is missed or a probe did not answer up.
//   exporter_bench [--exporter PATH] [--probes N]
// --exporter measures another build of the exporter (its probes must take
// the portmapper's port from ONCRPC_PMAP_PORT, as every build does).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "talvane_admin.hpp"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kHosts = 10000;
constexpr double kPeriod = 15.0;  // seconds between two probes of a target
constexpr int kParallel = 8;      // probes at once in the CPU measurement
constexpr int kWallProbes = 2000;
constexpr int kWallBlock = 100;  // the wall-time blocks alternate, this many a block

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "exporter_bench: %s\n", what.c_str());
  std::exit(1);
}

// 127.0.20.2 onwards.
std::vector<std::string> fleet_hosts() {
  std::vector<std::string> out;
  for (uint32_t i = 0; i < kHosts; ++i) {
    in_addr a{htonl((127u << 24 | 20u << 8 | 2u) + i)};
    out.push_back(inet_ntoa(a));
  }
  return out;
}

// A child process whose standard output is read for its first line.
struct Child {
  pid_t pid = -1;
  std::string first_line;

  void start(const std::vector<std::string>& args, const std::vector<std::string>& env_extra) {
    int fds[2];
    if (pipe(fds) != 0) die("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::vector<char*> argv, envp;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (char** e = environ; *e != nullptr; ++e)
      if (std::strncmp(*e, "ONCRPC_PMAP_PORT=", 17) != 0) envp.push_back(*e);
    for (const auto& e : env_extra) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
      die("cannot start " + args[0]);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') first_line += c;
    close(fds[0]);  // the children write nothing more that is needed
    if (first_line.empty()) die(args[0] + " printed nothing");
  }
  void stop() {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    pid = -1;
  }
  ~Child() { stop(); }

  // Seconds of CPU the process has used, its threads' and its reaped
  // children's together (a build that runs a child per probe pays there).
  double cpu() const {
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::istringstream rest(text.substr(text.rfind(')') + 2));
    std::string field;
    unsigned long long ticks = 0;
    for (int i = 3; i <= 17; ++i) {
      rest >> field;
      if (i >= 14) ticks += std::stoull(field);  // utime, stime, cutime, cstime
    }
    return static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
  }
};

// One kept-alive HTTP/1.1 connection to the exporter.
class Http {
 public:
  explicit Http(uint16_t port) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int one = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) die("connect");
  }
  ~Http() { close(fd_); }
  Http(const Http&) = delete;
  Http& operator=(const Http&) = delete;

  // True when the probe of `target` answered 200 with talvane_up 1.
  bool probe_up(const std::string& target) {
    std::string request = "GET /probe?target=" + target +
                          " HTTP/1.1\r\nHost: bench\r\n"
                          "X-Prometheus-Scrape-Timeout-Seconds: 10\r\n\r\n";
    if (write(fd_, request.data(), request.size()) != static_cast<ssize_t>(request.size()))
      return false;
    std::string got;
    size_t head = std::string::npos, length = 0;
    char buffer[8192];
    while (head == std::string::npos || got.size() < head + 4 + length) {
      ssize_t n = read(fd_, buffer, sizeof buffer);
      if (n <= 0) return false;
      got.append(buffer, static_cast<size_t>(n));
      if (head == std::string::npos && (head = got.find("\r\n\r\n")) != std::string::npos) {
        size_t at = got.find("Content-Length: ");
        if (at == std::string::npos || at > head) return false;
        length = std::stoul(got.substr(at + 16));
      }
    }
    return got.compare(0, 12, "HTTP/1.1 200") == 0 &&
           got.find("\ntalvane_up 1\n", head) != std::string::npos;
  }

 private:
  int fd_ = -1;
};

// The reads of the default module, by the C++ layer on a Client of their
// own, as a probe makes them.
bool direct_reads(const std::string& host, uint16_t pmap_port) {
  try {
    talvane::admin::Client c(host, talvane::admin::ClientOptions{10000, pmap_port});
    (void)c.version();
    (void)c.all_statuses();
    (void)c.database_status();
    (void)c.state();
    (void)c.clock_status();
    (void)c.in_failover_cluster();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// Probes targets [0, count) of `hosts` (cycling) on `parallel` connections;
// target i starts no earlier than `pace` * i after the start (0: at once).
// Returns the probes that did not answer up.
int probe_all(uint16_t port, const std::vector<std::string>& hosts, int count, int parallel,
              double pace) {
  std::atomic<int> failed{0};
  const Clock::time_point start = Clock::now();
  std::vector<std::thread> threads;
  for (int w = 0; w < parallel; ++w) {
    threads.emplace_back([&, w] {
      Http http(port);
      for (int i = w; i < count; i += parallel) {
        if (pace > 0)
          std::this_thread::sleep_until(start + std::chrono::duration_cast<Clock::duration>(
                                                    std::chrono::duration<double>(pace * i)));
        if (!http.probe_up(hosts[static_cast<size_t>(i) % hosts.size()])) ++failed;
      }
    });
  }
  for (auto& t : threads) t.join();
  return failed.load();
}

// Seconds of CPU the calling thread has used, the kernel's work for it
// included.
double thread_cpu() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 != 0 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string exporter = TALVANE_BENCH_EXPORTER;
  int probes = 20000;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string flag = argv[i];
    if (flag == "--exporter")
      exporter = argv[i + 1];
    else if (flag == "--probes")
      probes = std::max(1000, std::atoi(argv[i + 1]));
    else
      die("usage: exporter_bench [--exporter PATH] [--probes N]");
  }
  signal(SIGPIPE, SIG_IGN);
  const std::vector<std::string> hosts = fleet_hosts();

  Child sim;
  sim.start(
      {TALVANE_BENCH_SIM, "--quiet", "--port", "0", "--hosts", hosts.front() + "-" + hosts.back()},
      {});
  const uint16_t pmap = static_cast<uint16_t>(std::stoi(sim.first_line));
  Child exp;
  exp.start({exporter, "--web.listen-address", "127.0.0.1:0", "--probe.max-concurrent", "64"},
            {"ONCRPC_PMAP_PORT=" + std::to_string(pmap)});
  const uint16_t port =
      static_cast<uint16_t>(std::stoi(exp.first_line.substr(exp.first_line.rfind(':') + 1)));

  // Warm-up: one round of every target, as a scrape schedule is after its
  // first period (the exporter keeps each target's port look-up).
  int failed = probe_all(port, hosts, kHosts, kParallel, 0);

  // CPU per probe: the exporter's CPU over `probes` probes, 8 at once.
  double cpu0 = exp.cpu();
  Clock::time_point t0 = Clock::now();
  failed += probe_all(port, hosts, probes, kParallel, 0);
  const double burst_wall = seconds(Clock::now() - t0);
  const double per_probe = (exp.cpu() - cpu0) / probes;
  const double extrapolated = per_probe * kHosts / kPeriod;

  // One round of every target, spread evenly over 15 s.
  cpu0 = exp.cpu();
  t0 = Clock::now();
  failed += probe_all(port, hosts, kHosts, 16, kPeriod / kHosts);
  const double round_wall = seconds(Clock::now() - t0);
  const double round_cores = (exp.cpu() - cpu0) / round_wall;

  // Wall time, one probe at a time: through the exporter and directly, in
  // alternating blocks so that load moves both alike.
  // The direct reads' CPU is the calling thread's: the least a probe of
  // these reads costs.
  std::vector<double> via, direct;
  double direct_cpu = 0;
  {
    Http http(port);
    for (int i = 0; i < kWallProbes; ++i) {
      const bool by_exporter = (i / kWallBlock) % 2 == 0;
      const std::string& host = hosts[static_cast<size_t>(i * 37) % hosts.size()];
      const double c = thread_cpu();
      Clock::time_point s = Clock::now();
      bool up = by_exporter ? http.probe_up(host) : direct_reads(host, pmap);
      (by_exporter ? via : direct).push_back(seconds(Clock::now() - s));
      if (!by_exporter) direct_cpu += thread_cpu() - c;
      if (!up) ++failed;
    }
  }
  const double direct_per_probe = direct_cpu / static_cast<double>(direct.size());
  const double via_ms = median(via) * 1000, direct_ms = median(direct) * 1000;
  const double ratio = via_ms / direct_ms;

  exp.stop();
  sim.stop();

  const bool cpu_ok = per_probe * 1000 <= 0.3, extrapolated_ok = extrapolated <= 0.5,
             round_ok = round_cores <= 0.5, ratio_ok = ratio <= 1.5;
  auto yes = [](bool ok) { return ok ? "yes" : "NO"; };
  std::printf("exporter: %s, %u cores\n\n", exporter.c_str(), std::thread::hardware_concurrency());
  std::printf("| measurement (10,000 loopback hosts, one simulator) | value | goal |\n");
  std::printf("|---|---:|---|\n");
  std::printf(
      "| exporter CPU per default-module probe (%d probes, %d at once, %.2f s) | %.3f ms "
      "| at most 0.3 ms: %s |\n",
      probes, kParallel, burst_wall, per_probe * 1000, yes(cpu_ok));
  std::printf(
      "| CPU of the same reads by the C++ layer directly, one at a time (the library's "
      "floor) | %.3f ms | - |\n",
      direct_per_probe * 1000);
  std::printf(
      "| 10,000 targets every 15 s, extrapolated (CPU per probe x 10,000 / 15 s) | %.3f "
      "cores | at most 0.5: %s |\n",
      extrapolated, yes(extrapolated_ok));
  std::printf(
      "| 10,000 targets in one round paced over 15 s, measured (%.2f s) | %.3f cores | at "
      "most 0.5: %s |\n",
      round_wall, round_cores, yes(round_ok));
  std::printf(
      "| a probe's wall time through the exporter, one at a time (median of %d) | %.3f ms "
      "| - |\n",
      kWallProbes / 2, via_ms);
  std::printf("| the same reads by the C++ layer directly (median of %d) | %.3f ms | - |\n",
              kWallProbes / 2, direct_ms);
  std::printf("| ratio of the two | %.2f | at most 1.5: %s |\n", ratio, yes(ratio_ok));
  if (failed != 0) std::printf("\n%d probes did not answer up\n", failed);
  return failed == 0 && cpu_ok && extrapolated_ok && round_ok && ratio_ok ? 0 : 1;
}
