// Heap accounting for the benchmark binary: malloc and its kin are
// replaced here (the executable's definitions win over the C library's for
// every shared object in the process) and forward to the next definition.
// While a thread has counting switched on, its allocations are counted and
// the bytes it holds, net of what it frees, are tracked with their peak.
// Other threads (the list server) are never counted.
#include "counting.h"

#include <dlfcn.h>
#include <malloc.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

using malloc_fn = void* (*)(size_t);
using calloc_fn = void* (*)(size_t, size_t);
using realloc_fn = void* (*)(void*, size_t);
using free_fn = void (*)(void*);
using posix_memalign_fn = int (*)(void**, size_t, size_t);
using aligned_alloc_fn = void* (*)(size_t, size_t);

malloc_fn next_malloc;
calloc_fn next_calloc;
realloc_fn next_realloc;
free_fn next_free;
posix_memalign_fn next_posix_memalign;
aligned_alloc_fn next_aligned_alloc;
aligned_alloc_fn next_memalign;

// dlsym may allocate while the pointers above are being looked up.
alignas(16) unsigned char early[8192];
size_t early_used;
bool resolving;

thread_local bool counting;
thread_local heap_counts counts;

bool is_early(const void* p) {
  const unsigned char* b = static_cast<const unsigned char*>(p);
  return b >= early && b < early + sizeof early;
}

void* early_alloc(size_t n) {
  size_t rounded = (n + 15u) & ~size_t{15};
  if (rounded > sizeof early - early_used) return nullptr;
  void* p = early + early_used;
  early_used += rounded;
  return p;
}

void resolve(void) {
  if (next_free != nullptr || resolving) return;
  resolving = true;
  next_malloc = reinterpret_cast<malloc_fn>(dlsym(RTLD_NEXT, "malloc"));
  next_calloc = reinterpret_cast<calloc_fn>(dlsym(RTLD_NEXT, "calloc"));
  next_realloc = reinterpret_cast<realloc_fn>(dlsym(RTLD_NEXT, "realloc"));
  next_posix_memalign = reinterpret_cast<posix_memalign_fn>(dlsym(RTLD_NEXT, "posix_memalign"));
  next_aligned_alloc = reinterpret_cast<aligned_alloc_fn>(dlsym(RTLD_NEXT, "aligned_alloc"));
  next_memalign = reinterpret_cast<aligned_alloc_fn>(dlsym(RTLD_NEXT, "memalign"));
  next_free = reinterpret_cast<free_fn>(dlsym(RTLD_NEXT, "free"));
  resolving = false;
}

void note_held(int64_t delta) {
  counts.held += delta;
  if (counts.held > counts.peak) counts.peak = counts.held;
}

void note_alloc(void* p) {
  if (!counting || p == nullptr) return;
  ++counts.allocations;
  note_held(static_cast<int64_t>(malloc_usable_size(p)));
}

}  // namespace

extern "C" {

void* malloc(size_t n) noexcept {
  resolve();
  if (next_malloc == nullptr) return early_alloc(n);
  void* p = next_malloc(n);
  note_alloc(p);
  return p;
}

void* calloc(size_t count, size_t size) noexcept {
  resolve();
  if (next_calloc == nullptr) {
    if (size != 0 && count > SIZE_MAX / size) return nullptr;
    return early_alloc(count * size);  // static storage is zeroed
  }
  void* p = next_calloc(count, size);
  note_alloc(p);
  return p;
}

void* realloc(void* old, size_t n) noexcept {
  resolve();
  if (old != nullptr && is_early(old)) {
    // The block's size is not kept: copy what can lie behind it.
    size_t behind = static_cast<size_t>(early + sizeof early - static_cast<unsigned char*>(old));
    void* p = malloc(n);
    if (p != nullptr) memcpy(p, old, n < behind ? n : behind);
    return p;
  }
  if (next_realloc == nullptr) return early_alloc(n);
  int64_t before = old != nullptr ? static_cast<int64_t>(malloc_usable_size(old)) : 0;
  void* p = next_realloc(old, n);
  if (counting && p != nullptr) {
    ++counts.allocations;
    note_held(static_cast<int64_t>(malloc_usable_size(p)) - before);
  }
  return p;
}

void free(void* p) noexcept {
  if (p == nullptr || is_early(p)) return;
  resolve();
  if (counting) note_held(-static_cast<int64_t>(malloc_usable_size(p)));
  next_free(p);
}

int posix_memalign(void** out, size_t alignment, size_t n) noexcept {
  resolve();
  int rc = next_posix_memalign(out, alignment, n);
  if (rc == 0) note_alloc(*out);
  return rc;
}

void* aligned_alloc(size_t alignment, size_t n) noexcept {
  resolve();
  void* p = next_aligned_alloc(alignment, n);
  note_alloc(p);
  return p;
}

void* memalign(size_t alignment, size_t n) noexcept {
  resolve();
  void* p = next_memalign(alignment, n);
  note_alloc(p);
  return p;
}

void heap_counting_start(void) {
  counts = heap_counts{};
  counting = true;
}

heap_counts heap_counting_stop(void) {
  counting = false;
  return counts;
}

}  // extern "C"
