// The remote call: its settings and engine context, the watchdog of
// --timeout, the elapsed-time indicator, SIGINT, and reads under the
// engine's read policy.
#include "call.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "diagnose.h"
#include "output.h"

#ifdef _WIN32
#include <io.h>
#define write_stderr(text, n) _write(2, text, static_cast<unsigned>(n))
#else
#include <unistd.h>
#define write_stderr(text, n) write(2, text, n)
#endif

namespace console {

namespace {
thread_local talvane_engine_context* threadEngine = nullptr;
talvane_engine_context* processEngine = nullptr;
}  // namespace

talvane_engine_context* engine() { return threadEngine != nullptr ? threadEngine : processEngine; }
void set_process_engine(talvane_engine_context* context) { processEngine = context; }
void set_thread_engine(talvane_engine_context* context) { threadEngine = context; }
bool on_fleet_part() { return threadEngine != nullptr; }

CallSettings call_settings(const Options& options) {
  CallSettings call;
  call.server = options.server;
  call.timeout = options.timeout;
  call.pmapPort = options.pmapPort;
  return call;
}

namespace {

// Columns of the indicator now on the terminal; 0 when none.
std::atomic<int> drawn{0};
std::mutex drawing;  // one writer of the indicator's line at a time

// Blanks the indicator's line (and `extra` columns more); safe in a
// signal handler.
void clear_line(int extra = 0) {
  int n = drawn.exchange(0);
  if (n <= 0) return;
  n += extra;
  static const char blank[] = "\r                                        \r";
  int columns = n < 40 ? n : 40;
  if (write_stderr("\r", 1) < 0) return;
  if (write_stderr(blank + 1, static_cast<size_t>(columns)) < 0) return;
  if (write_stderr("\r", 1) < 0) return;
}

extern "C" void on_interrupt(int signal) {
  clear_line(2);  // and the terminal's echo of ^C
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

std::string seconds_text(double s) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", s);
  return text;
}

}  // namespace

namespace {
// The --timeout bound: its length and the deadline, in steady-clock ticks.
std::chrono::steady_clock::duration bound{};
std::atomic<std::chrono::steady_clock::rep> deadline{0};
std::atomic<bool> timeoutReported{false};
Options bounded;  // the command's options, for the report

// Milliseconds left of --timeout (at most INT32_MAX).
int64_t left_ms() {
  using Clock = std::chrono::steady_clock;
  auto left = Clock::duration(deadline.load()) - Clock::now().time_since_epoch();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(left).count();
  return std::min<int64_t>(ms, INT32_MAX);
}

// Says that --timeout ended the command, with the diagnosis of the
// server, and ends the process with status 1. `sent` says what became of
// the request; `code` is the JSON's: the call's own (-180) when its time
// limit ended it, with its outcome, else 1 (the console stopped what was
// not a call). Once, whichever thread comes first.
[[noreturn]] void report_timeout(const Options& o, const std::string& sent, int code = 1,
                                 const char* outcome = nullptr) {
  if (timeoutReported.exchange(true)) {
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  std::string text = "no answer from " + o.server + " within " + seconds_text(o.timeout) +
                     " s (--timeout); " + sent;
  Json data = Json::object();
  if (outcome != nullptr) data["outcome"] = outcome;
  Diagnosis why;
  bool diagnosed = !o.server.empty();
  if (diagnosed) {
    why = diagnose(o.server, true);
    data["diagnosis"] = why.json();
  }
  std::lock_guard<std::mutex> lock(drawing);
  clear_line();
  fail(o, text, code, data);
  if (diagnosed && !o.json) std::fputs(why.text().c_str(), console::err());
  std::fflush(console::err());
  std::_Exit(1);
}

// The engine's calls end by the deadline themselves (the context's time
// limit); the watchdog stops what is not a call, a little after it.
constexpr auto kWatchdogGrace = std::chrono::milliseconds(200);

}  // namespace

void rearm_time_bounds() {
  if (bound.count() == 0) return;
  deadline.store((std::chrono::steady_clock::now() + bound).time_since_epoch().count());
}

void start_time_bounds(const Options& options) {
  std::signal(SIGINT, on_interrupt);
  if (options.timeout <= 0) return;
  bound = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double>(options.timeout));
  bounded = options;
  rearm_time_bounds();
  std::thread([] {
    using Clock = std::chrono::steady_clock;
    for (;;) {
      Clock::time_point at{Clock::duration(deadline.load())};
      std::this_thread::sleep_until(at + kWatchdogGrace);
      if (Clock::now().time_since_epoch().count() >= deadline.load() + kWatchdogGrace.count())
        break;
    }
    report_timeout(bounded, "a request already sent may still be carried out");
  }).detach();
}

struct Indicator::State {
  std::mutex mutex;
  std::condition_variable wake;
  bool done = false;
  std::thread thread;
};

Indicator::Indicator(bool shown) : state_(nullptr) {
  if (!shown) return;
  state_ = new State;
  State* s = state_;
  s->thread = std::thread([s] {
    auto start = std::chrono::steady_clock::now();
    std::unique_lock<std::mutex> lock(s->mutex);
    for (int seconds = 1;; ++seconds) {
      if (s->wake.wait_until(lock, start + std::chrono::seconds(seconds), [s] { return s->done; }))
        return;
      std::lock_guard<std::mutex> draw(drawing);
      int n = std::fprintf(stderr, "\rwaiting... %ds", seconds);
      std::fflush(stderr);
      if (n - 1 > drawn.load()) drawn.store(n - 1);
    }
  });
}

Indicator::~Indicator() {
  if (state_ == nullptr) return;
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->done = true;
  }
  state_->wake.notify_one();
  state_->thread.join();
  delete state_;
  std::lock_guard<std::mutex> draw(drawing);
  clear_line();
}

int32_t remote(const Options& options, int32_t (*call)(void* context), void* context) {
  talvane_engine_context* e = engine();
  // --timeout: each call has what is left of it as its context's limit.
  const bool timed = bound.count() != 0 && e != nullptr;
  if (timed) {
    int64_t left = left_ms();
    if (left <= 0) report_timeout(options, "nothing more was sent");
    talvane_engine_context_set_time_limit_ms(e, static_cast<int32_t>(left));
  }
  int32_t code = 0;
  {
    Indicator indicator(!options.json && !options.quiet && stderr_is_terminal());
    code = call(context);
  }
  if (e != nullptr && code != 0) {
    const int32_t outcome = talvane_engine_last_outcome(e, code);
    const bool ended = outcome == TALVANE_ENGINE_TIMEOUT || outcome == TALVANE_ENGINE_UNKNOWN;
    if (timed && ended && left_ms() <= 10)
      report_timeout(options,
                     talvane_engine_last_write_sent(e) != 0
                         ? "the request was sent; it may still be carried out"
                         : "nothing was changed",
                     code, talvane_engine_outcome_word(outcome));
    // A fleet's part stopped by its deadline or an interrupt: its row says
    // so, and there is nothing to look into.
    if (outcome != TALVANE_ENGINE_FAILED && on_fleet_part()) return code;
    if (unreached(code))
      set_last_diagnosis(
          diagnose(call_settings(options).server, outcome == TALVANE_ENGINE_TIMEOUT));
    return code;
  }
  if (unreached(code)) set_last_diagnosis(diagnose(call_settings(options).server, false));
  return code;
}

PolicyRead read_under_policy(int32_t kind, int32_t first, int32_t limit,
                             int32_t (*attempt)(void* user, int32_t room, int32_t* reported,
                                                bool* over),
                             void* user) {
  struct Hop {
    int32_t (*attempt)(void*, int32_t, int32_t*, bool*);
    void* user;
  } hop{attempt, user};
  auto trampoline = [](void* u, int32_t room, int32_t* reported, int32_t* over) -> int32_t {
    auto* h = static_cast<Hop*>(u);
    bool beyond = false;
    int32_t code = h->attempt(h->user, room, reported, &beyond);
    *over = beyond ? 1 : 0;
    return code;
  };
  PolicyRead r;
  int32_t partial = 0;
  r.code = talvane_engine_read(kind, first, limit, trampoline, &hop, &r.room, &r.needed, &partial);
  r.partial = partial != 0;
  return r;
}

std::string room_advice(int32_t kind, int32_t needed, const char* option) {
  int32_t room = talvane_engine_read_advice(kind, needed);
  if (room > 0) return std::string("give ") + option + " " + std::to_string(room);
  return std::string("that is more than the ") + std::to_string(talvane_engine_read_most(kind)) +
         " " + option + " may ask for";
}

}  // namespace console
