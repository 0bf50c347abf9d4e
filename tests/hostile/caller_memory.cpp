/*
 * Each buffer or integer lent to an export becomes a separate heap block, payload first and guard
 * behind it, and make() is the one place that allocates them. damage() rereads the guards to find
 * a write past the end, while integers() and contents() copy the payloads out so that two runs can
 * be compared. Without AddressSanitizer an overrun shows only when damage() is called.
 */
#include "caller_memory.h"

#include <cstdlib>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
// The test for __has_feature is nested because a preprocessor that lacks it could not parse the
// call in the same condition.
#define HOSTILE_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HOSTILE_ASAN 1
#endif
#endif

#ifdef HOSTILE_ASAN
#include <sanitizer/asan_interface.h>
#include <sanitizer/lsan_interface.h>
#endif

namespace hostile {
namespace {

void poison(uint8_t* guard) {
#ifdef HOSTILE_ASAN
  ASAN_POISON_MEMORY_REGION(guard, CallerMemory::kGuard);
#else
  (void)guard;
#endif
}

void unpoison(uint8_t* guard) {
#ifdef HOSTILE_ASAN
  ASAN_UNPOISON_MEMORY_REGION(guard, CallerMemory::kGuard);
#else
  (void)guard;
#endif
}

}  // namespace

CallerMemory::~CallerMemory() {
  for (const Block& b : blocks_) {
    unpoison(b.base + b.size);
    std::free(b.base);
  }
}

uint8_t* CallerMemory::make(size_t size, bool integer) {
  auto* base = static_cast<uint8_t*>(std::malloc(size + kGuard));
  if (base == nullptr) std::abort();
  std::memset(base, kFillByte, size);
  std::memset(base + size, kGuardByte, kGuard);
  poison(base + size);
  blocks_.push_back({base, size, integer});
  return base;
}

char* CallerMemory::bytes(size_t room) { return reinterpret_cast<char*>(make(room, false)); }

char* CallerMemory::bytes(const std::string& content) {
  // No NUL is added, so an export that reads beyond the content lands in the guard. Empty content
  // gives a payload of zero bytes, and the pointer returned is then the guard itself.
  uint8_t* p = make(content.size(), false);
  if (!content.empty()) std::memcpy(p, content.data(), content.size());
  return reinterpret_cast<char*>(p);
}

int32_t* CallerMemory::integer(int32_t value) {
  uint8_t* p = make(sizeof value, true);
  std::memcpy(p, &value, sizeof value);
  return reinterpret_cast<int32_t*>(p);
}

std::string CallerMemory::damage() const {
  for (size_t n = 0; n < blocks_.size(); ++n) {
    uint8_t* guard = blocks_[n].base + blocks_[n].size;
    // The check reads the guard, which would itself be reported while the bytes are poisoned.
    unpoison(guard);
    // kGuard stands for "no mismatch", being one more than the last index, 31.
    size_t bad = kGuard;
    for (size_t i = 0; i < kGuard && bad == kGuard; ++i) {
      if (guard[i] != kGuardByte) bad = i;
    }
    poison(guard);
    if (bad != kGuard) {
      return "byte " + std::to_string(bad) + " past the " + std::to_string(blocks_[n].size) +
             "-byte block " + std::to_string(n) + " was written";
    }
  }
  return "";
}

std::vector<int32_t> CallerMemory::integers() const {
  std::vector<int32_t> out;
  for (const Block& b : blocks_) {
    if (!b.integer) continue;
    int32_t v;
    std::memcpy(&v, b.base, sizeof v);
    out.push_back(v);
  }
  return out;
}

std::vector<uint8_t> CallerMemory::contents() const {
  std::vector<uint8_t> out;
  for (const Block& b : blocks_) out.insert(out.end(), b.base, b.base + b.size);
  return out;
}

bool leaked_since_last_check() {
#ifdef HOSTILE_ASAN
  return __lsan_do_recoverable_leak_check() != 0;
#else
  return false;
#endif
}

bool leak_checks_available() {
#ifdef HOSTILE_ASAN
  return true;
#else
  return false;
#endif
}

}  // namespace hostile
