#include "workers.h"

#include <thread>

namespace sim {

void Workers::hand(intptr_t socket) {
  bool start = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    pending_.push_back(socket);
    start = pending_.size() > waiting_;
  }
  if (start) {
    std::thread([this] { run(); }).detach();
  } else {
    ready_.notify_one();
  }
}

void Workers::run() {
  for (;;) {
    intptr_t socket;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      if (pending_.empty()) {
        ++waiting_;
        ready_.wait(lock, [this] { return !pending_.empty(); });
        --waiting_;
      }
      socket = pending_.front();
      pending_.pop_front();
    }
    serve_(socket);
  }
}

}  // namespace sim
