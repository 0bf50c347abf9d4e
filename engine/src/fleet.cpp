// One operation over many servers: worker threads, each with a context of
// its own, taking servers one at a time; results as they end.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "context.h"
#include "native_calls.h"
#include "oncrpc/socket.h"

namespace {

// A server's part is almost all waiting on the network, so many run at
// once; past the most, more threads cost more than their waiting wins.
constexpr size_t kDefaultWorkers = 256;
constexpr size_t kMostWorkers = 1024;
// Workers are started as they pay: as many as there are cores at first,
// twice as many each time every one of them has waited this long with no
// server ending, up to `parallel`. Servers that answer at once are served
// by a few; slow ones soon have all of them waiting side by side.
constexpr auto kGrowAfter = std::chrono::milliseconds(5);

struct Ended {
  size_t index;
  int32_t outcome;
  int32_t code;
  bool sent;
  bool writeSent;
  double seconds;
};

}  // namespace

struct talvane_engine_fleet {
  std::vector<std::string> servers;
  int32_t serverLimitMs = 0;
  int64_t runEndsBy = oncrpc::kNoDeadline;
  talvane_engine_fleet_operation operation = nullptr;
  // Or an export the run calls itself, with its inputs, and each server's
  // outputs (native->outputs a server).
  const talvane::engine::NativeCall* native = nullptr;
  std::vector<int64_t> inputs;
  std::vector<int32_t> outputs;
  std::vector<char> timedOut;  // a server whose time ran out, whatever it sent
  void* user = nullptr;

  std::vector<talvane_engine_context*> contexts;  // one per worker, fixed once started
  std::vector<std::thread> workers;               // a slot per context, filled as they start
  std::thread grower;
  std::mutex growing;
  std::condition_variable stopGrowing;
  bool growerStops = false;
  std::atomic<size_t> nextServer{0};
  std::atomic<size_t> liveWorkers{0};
  std::atomic<size_t> ended{0};
  std::atomic<size_t> running{0};
  std::atomic<bool> interrupted{false};

  std::mutex lock;
  std::condition_variable ready;
  std::deque<Ended> waiting;  // ended, not yet reported
  size_t reported = 0;

  void push(const Ended& e) {
    {
      std::lock_guard<std::mutex> hold(lock);
      waiting.push_back(e);
    }
    ended.fetch_add(1);
    ready.notify_one();
  }

  // A worker is done (or never started): the last one out reports every
  // server no worker took.
  void worker_ends() {
    if (liveWorkers.fetch_sub(1) != 1) return;
    for (size_t i = nextServer.exchange(servers.size()); i < servers.size(); ++i)
      push({i, TALVANE_ENGINE_NOT_STARTED, 0, false, false, 0});
  }

  void serve(talvane_engine_context* context);
  bool start_worker(size_t slot);
  void grow(size_t started);
};

bool talvane_engine_fleet::start_worker(size_t slot) {
  liveWorkers.fetch_add(1);
  try {
    talvane_engine_context* context = contexts[slot];
    workers[slot] = std::thread([this, context] { serve(context); });
    return true;
  } catch (...) {
    // Fewer workers serve the same servers.
    worker_ends();
    return false;
  }
}

void talvane_engine_fleet::grow(size_t started) {
  using Clock = std::chrono::steady_clock;
  size_t seenEnded = ended.load();
  auto quietSince = Clock::now();
  std::unique_lock<std::mutex> hold(growing);
  while (started < contexts.size()) {
    if (stopGrowing.wait_for(hold, kGrowAfter, [this] { return growerStops; })) return;
    if (interrupted || nextServer.load() >= servers.size()) return;
    const size_t nowEnded = ended.load();
    const auto now = Clock::now();
    if (nowEnded != seenEnded) {
      seenEnded = nowEnded;
      quietSince = now;
      continue;
    }
    if (running.load() < started || now - quietSince < kGrowAfter) continue;
    const size_t more = std::min(started, contexts.size() - started);
    for (size_t w = started; w < started + more; ++w) start_worker(w);
    started += more;
    quietSince = now;
  }
}

void talvane_engine_fleet::serve(talvane_engine_context* context) {
  using Clock = std::chrono::steady_clock;
  const size_t count = servers.size();
  for (;;) {
    if (interrupted) break;
    const size_t i = nextServer.fetch_add(1);
    if (i >= count) break;
    const int64_t now = oncrpc::clock_ms();
    if (interrupted || now >= runEndsBy) {
      push({i, TALVANE_ENGINE_NOT_STARTED, 0, false, false, 0});
      continue;
    }
    talvane::engine::clear_history(context);
    // Each server starts afresh: the failed opens of the servers this
    // worker served before are not this one's.
    context->state.openFailures = 0;
    int64_t endsBy = serverLimitMs > 0 ? now + serverLimitMs : oncrpc::kNoDeadline;
    if (runEndsBy < endsBy) endsBy = runEndsBy;
    context->endsBy = endsBy;
    running.fetch_add(1);
    const auto start = Clock::now();
    const int32_t code = native != nullptr ? native->run(context, servers[i].c_str(), inputs.data(),
                                                         outputs.data() + i * native->outputs)
                                           : operation(user, context, servers[i].c_str(), i);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    running.fetch_sub(1);
    const int32_t outcome =
        talvane::engine::outcome_of(context, code, context->anySent, context->anyWriteSent);
    const bool hasCode = outcome == TALVANE_ENGINE_OK || outcome == TALVANE_ENGINE_FAILED;
    timedOut[i] = !talvane::engine::cancelled(context) && talvane::engine::timed_out(context);
    push({i, outcome, hasCode ? code : 0, context->anySent, context->anyWriteSent, seconds});
  }
  worker_ends();
}

extern "C" {

int32_t TALVANE_ENGINE_CALL talvane_engine_fleet_parallel_default(void) {
  return static_cast<int32_t>(kDefaultWorkers);
}

int32_t TALVANE_ENGINE_CALL talvane_engine_fleet_parallel_most(void) {
  return static_cast<int32_t>(kMostWorkers);
}

namespace {

talvane_engine_fleet* start(const char* const* servers, size_t count, int32_t parallel,
                            int32_t serverLimitMs, int32_t runLimitMs, uint16_t pmapPort,
                            talvane_engine_fleet_operation operation, void* user,
                            const talvane::engine::NativeCall* native, const int64_t* inputs) {
  if ((operation == nullptr && native == nullptr) || (servers == nullptr && count != 0))
    return nullptr;
  auto* fleet = new (std::nothrow) talvane_engine_fleet;
  if (fleet == nullptr) return nullptr;
  try {
    if (native != nullptr) {
      fleet->native = native;
      fleet->inputs.assign(inputs, inputs + native->inputs);
      fleet->outputs.assign(count * native->outputs, 0);
    }
    for (size_t i = 0; i < count; ++i)
      fleet->servers.emplace_back(servers[i] != nullptr ? servers[i] : "");
    fleet->timedOut.assign(count, 0);
    fleet->serverLimitMs = serverLimitMs > 0 ? serverLimitMs : 0;
    fleet->runEndsBy = runLimitMs > 0 ? oncrpc::deadline_after(runLimitMs) : oncrpc::kNoDeadline;
    fleet->operation = operation;
    fleet->user = user;
    size_t workers = parallel < 1 ? 1 : static_cast<size_t>(parallel);
    if (workers > kMostWorkers) workers = kMostWorkers;
    if (workers > count) workers = count;
    for (size_t w = 0; w < workers; ++w) {
      talvane_engine_context* context = talvane_engine_context_new();
      if (context == nullptr) break;
      talvane_engine_context_set_pmap_port(context, pmapPort);
      fleet->contexts.push_back(context);
    }
    if (fleet->contexts.empty() && count != 0) throw std::bad_alloc();
    fleet->workers.resize(fleet->contexts.size());
    const size_t cores = std::max<size_t>(std::thread::hardware_concurrency(), 1);
    const size_t first = std::min(cores, fleet->contexts.size());
    size_t started = 0;
    for (size_t w = 0; w < first; ++w) started += fleet->start_worker(w) ? 1 : 0;
    if (started == 0 && count != 0) throw std::bad_alloc();
    if (first < fleet->contexts.size()) {
      try {
        fleet->grower = std::thread([fleet, first] { fleet->grow(first); });
      } catch (...) {
        // The first workers serve every server.
      }
    }
  } catch (...) {
    talvane_engine_fleet_free(fleet);
    return nullptr;
  }
  return fleet;
}

}  // namespace

talvane_engine_fleet* TALVANE_ENGINE_CALL talvane_engine_fleet_start(
    const char* const* servers, size_t count, int32_t parallel, int32_t serverLimitMs,
    int32_t runLimitMs, uint16_t pmapPort, talvane_engine_fleet_operation operation, void* user) {
  if (operation == nullptr) return nullptr;
  return start(servers, count, parallel, serverLimitMs, runLimitMs, pmapPort, operation, user,
               nullptr, nullptr);
}

talvane_engine_fleet* TALVANE_ENGINE_CALL talvane_engine_fleet_start_export(
    const char* const* servers, size_t count, int32_t parallel, int32_t serverLimitMs,
    int32_t runLimitMs, uint16_t pmapPort, const char* exportName, const int64_t* inputs,
    size_t inputCount) {
  const talvane::engine::NativeCall* native = talvane::engine::native_call(exportName);
  if (native == nullptr || inputCount != native->inputs || (inputs == nullptr && inputCount != 0))
    return nullptr;
  return start(servers, count, parallel, serverLimitMs, runLimitMs, pmapPort, nullptr, nullptr,
               native, inputs);
}

int32_t TALVANE_ENGINE_CALL talvane_engine_fleet_timed_out(const talvane_engine_fleet* fleet,
                                                           size_t index) {
  if (fleet == nullptr || index >= fleet->timedOut.size()) return 0;
  return fleet->timedOut[index] != 0 ? 1 : 0;
}

int32_t TALVANE_ENGINE_CALL talvane_engine_fleet_outputs(const talvane_engine_fleet* fleet,
                                                         size_t index, int32_t* outputs,
                                                         size_t room) {
  if (fleet == nullptr || fleet->native == nullptr || index >= fleet->servers.size()) return -1;
  const size_t n = fleet->native->outputs;
  if (outputs != nullptr) {
    for (size_t k = 0; k < n && k < room; ++k) outputs[k] = fleet->outputs[index * n + k];
  }
  return static_cast<int32_t>(n);
}

int32_t TALVANE_ENGINE_CALL talvane_engine_fleet_next(talvane_engine_fleet* fleet, int32_t waitMs,
                                                      size_t* index, int32_t* outcome,
                                                      int32_t* code, int32_t* sent,
                                                      int32_t* writeSent, double* seconds) {
  if (fleet == nullptr) return -1;
  std::unique_lock<std::mutex> hold(fleet->lock);
  if (fleet->reported == fleet->servers.size()) return -1;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  // Wakes in slices: an interrupt from a signal handler notifies no one.
  while (fleet->waiting.empty()) {
    auto slice = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
    if (waitMs >= 0 && until < slice) slice = until;
    fleet->ready.wait_until(hold, slice);
    if (waitMs >= 0 && std::chrono::steady_clock::now() >= until && fleet->waiting.empty())
      return 0;
  }
  const Ended e = fleet->waiting.front();
  fleet->waiting.pop_front();
  ++fleet->reported;
  if (index != nullptr) *index = e.index;
  if (outcome != nullptr) *outcome = e.outcome;
  if (code != nullptr) *code = e.code;
  if (sent != nullptr) *sent = e.sent ? 1 : 0;
  if (writeSent != nullptr) *writeSent = e.writeSent ? 1 : 0;
  if (seconds != nullptr) *seconds = e.seconds;
  return 1;
}

void TALVANE_ENGINE_CALL talvane_engine_fleet_progress(const talvane_engine_fleet* fleet,
                                                       size_t* ended, size_t* running,
                                                       size_t* total) {
  if (ended != nullptr) *ended = fleet != nullptr ? fleet->ended.load() : 0;
  if (running != nullptr) *running = fleet != nullptr ? fleet->running.load() : 0;
  if (total != nullptr) *total = fleet != nullptr ? fleet->servers.size() : 0;
}

void TALVANE_ENGINE_CALL talvane_engine_fleet_interrupt(talvane_engine_fleet* fleet) {
  if (fleet == nullptr) return;
  fleet->interrupted = true;
  for (talvane_engine_context* context : fleet->contexts)
    talvane::engine::set_cancelled(context, true);
}

void TALVANE_ENGINE_CALL talvane_engine_fleet_free(talvane_engine_fleet* fleet) {
  if (fleet == nullptr) return;
  talvane_engine_fleet_interrupt(fleet);
  {
    std::lock_guard<std::mutex> hold(fleet->growing);
    fleet->growerStops = true;
  }
  fleet->stopGrowing.notify_all();
  if (fleet->grower.joinable()) fleet->grower.join();
  for (std::thread& worker : fleet->workers) {
    if (worker.joinable()) worker.join();
  }
  for (talvane_engine_context* context : fleet->contexts) talvane_engine_context_free(context);
  delete fleet;
}

}  // extern "C"
