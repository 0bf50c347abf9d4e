/*
 * Passes sockets through a queue to detached threads, with one mutex guarding the queue and both
 * counts.
 */
#include "workers.h"

#include <thread>

namespace sim {

void Workers::hand(intptr_t socket) {
  bool start = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    pending_.push_back(socket);
    ++open_;
    // A notified worker counts as waiting until it wakes, so with one waiter a second quick socket
    // gives 2 > 1 and starts a thread.
    start = pending_.size() > waiting_;
  }
  if (start) {
    std::thread([this] { run(); }).detach();
  } else {
    ready_.notify_one();
  }
}

bool Workers::room_below(size_t cap, std::chrono::milliseconds wait) {
  std::unique_lock<std::mutex> lock(mutex_);
  return closed_.wait_for(lock, wait, [&] { return open_ < cap; });
}

void Workers::run() {
  for (;;) {
    intptr_t socket;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      if (pending_.empty()) {
        ++waiting_;
        bool got = ready_.wait_for(lock, idle_, [this] { return !pending_.empty(); });
        --waiting_;
        // False means the queue was still empty at the timeout, so no socket is stranded.
        if (!got) return;
      }
      socket = pending_.front();
      pending_.pop_front();
    }
    serve_(socket);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      --open_;
    }
    closed_.notify_all();
  }
}

}  // namespace sim
