// Caller buffers that end right before an inaccessible page: a write one
// byte past the room the caller gave faults at once.
#pragma once

#include <cstddef>

namespace fuzzing {

class GuardedBuffer {
 public:
  static constexpr size_t kMaxRoom = 64 * 1024;

  GuardedBuffer();
  ~GuardedBuffer();
  GuardedBuffer(const GuardedBuffer&) = delete;
  GuardedBuffer& operator=(const GuardedBuffer&) = delete;

  // `room` bytes (at most kMaxRoom) whose end touches the guard page,
  // filled with a pattern.
  char* room(size_t room);

 private:
  char* base_ = nullptr;
  size_t size_ = 0;  // the accessible part
};

}  // namespace fuzzing
