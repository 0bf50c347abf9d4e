// Connection threads kept for reuse: a thread whose connection ended waits
// for the next one instead of ending, so a warm simulator starts no thread
// per connection.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

namespace sim {

class Workers {
 public:
  explicit Workers(std::function<void(intptr_t)> serve) : serve_(std::move(serve)) {}
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  // A waiting worker takes the connection, or a new one starts for it.
  void hand(intptr_t socket);

 private:
  void run();

  std::function<void(intptr_t)> serve_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<intptr_t> pending_;
  size_t waiting_ = 0;  // workers blocked in run(), each to take one connection
};

}  // namespace sim
