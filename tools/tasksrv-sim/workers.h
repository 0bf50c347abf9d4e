// Connection threads kept for reuse: a thread whose connection ended waits
// for the next one instead of ending, so a warm simulator starts no thread
// per connection; one that waits longer than the idle time ends. The
// connections open at once are counted, so that the accept loop keeps
// below its cap.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

namespace sim {

class Workers {
 public:
  Workers(std::function<void(intptr_t)> serve, std::chrono::milliseconds idle)
      : serve_(std::move(serve)), idle_(idle) {}
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  // A waiting worker takes the connection, or a new one starts for it.
  void hand(intptr_t socket);
  // Waits up to `wait` until fewer than `cap` connections are open; true
  // when they are.
  bool room_below(size_t cap, std::chrono::milliseconds wait);

 private:
  void run();

  std::function<void(intptr_t)> serve_;
  std::chrono::milliseconds idle_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::condition_variable closed_;
  std::deque<intptr_t> pending_;
  size_t waiting_ = 0;  // workers blocked in run(), each to take one connection
  size_t open_ = 0;     // connections handed and not yet served to their end
};

}  // namespace sim
