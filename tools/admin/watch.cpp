#include "watch.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <thread>

#include "call.h"
#include "diagnose.h"
#include "output.h"
#ifdef _WIN32
#include <io.h>
#define is_terminal(fd) (_isatty(fd) != 0)
#else
#include <unistd.h>
#define is_terminal(fd) (::isatty(fd) == 1)
#endif

namespace console {

int watch(const Options& options, const std::string& title,
          const std::function<int(const Options&)>& once) {
  bool screen = is_terminal(1);
  Options each = options;
  if (!screen) each.json = true;  // one line of JSON a run
  char every[32];
  std::snprintf(every, sizeof every, "%g", options.watch);
  auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double>(options.watch));
  for (auto next = std::chrono::steady_clock::now();; next += period) {
    if (screen) {
      std::time_t now = std::time(nullptr);
      char when[32] = "";
      std::tm local{};
#ifdef _WIN32
      localtime_s(&local, &now);
#else
      localtime_r(&now, &local);
#endif
      std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &local);
      // Home and clear, then the heading, as watch(1) draws it.
      std::fprintf(console::out(), "\x1b[H\x1b[2JEvery %ss: %s    %s\n\n", every,
                   safe(title).c_str(), when);
    }
    rearm_time_bounds();
    clear_last_diagnosis();
    int status = once(each);
    if (status == 2 || status == 130) return status;
    if (!stdout_written()) return 1;
    auto now = std::chrono::steady_clock::now();
    if (next + period < now) next = now - period;  // a run longer than the period: no catching up
    std::this_thread::sleep_until(next + period);
  }
}

}  // namespace console
