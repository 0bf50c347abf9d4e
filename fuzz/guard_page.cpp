/*
 * Maps accessible memory with one PROT_NONE page behind it and hands out its tail end, so each
 * room stops exactly where access faults.
 */
#include "guard_page.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace fuzzing {

GuardedBuffer::GuardedBuffer() {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  size_ = (kMaxRoom + page - 1) / page * page;
  void* p = mmap(nullptr, size_ + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) std::abort();
  base_ = static_cast<char*>(p);
  if (mprotect(base_ + size_, page, PROT_NONE) != 0) std::abort();
}

GuardedBuffer::~GuardedBuffer() {
  munmap(base_, size_ + static_cast<size_t>(sysconf(_SC_PAGESIZE)));
}

char* GuardedBuffer::room(size_t room) {
  if (room > kMaxRoom) std::abort();
  // A room of 0 yields the guard page's own address, so even one written byte faults.
  char* p = base_ + size_ - room;
  std::memset(p, 0x5A, room);
  return p;
}

}  // namespace fuzzing
