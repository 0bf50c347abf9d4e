#include "core/call.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "core/call_memory.h"
#include "core/client_state.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Blocks of call memory. Only the thread holding the mutex touches them.
struct Block {
  Block* next;
  size_t size;
};
Block* blocks = nullptr;  // the running export's, newest first
// The largest block of the last export that had one of at least kKeepFrom
// bytes, up to kKeepUpTo: the next export that asks as much again takes it
// instead of the allocator's.
Block* kept = nullptr;
constexpr size_t kKeepFrom = 4096;
constexpr size_t kKeepUpTo = size_t{8} << 20;

// The kept block goes at the process's end.
struct KeptBlockAtExit {
  ~KeptBlockAtExit() { talvane::release_kept_memory(); }
} keptBlockAtExit;

struct HeldReply {
  talvane::XdrProc routine;
  void* record;
};
HeldReply held{nullptr, nullptr};

// The kept block when it holds `bytes` and is at most twice as large,
// else a new one; null when memory ran out.
Block* take_block(size_t bytes) {
  if (kept != nullptr && kept->size >= bytes && kept->size / 2 <= bytes) {
    Block* block = kept;
    kept = nullptr;
    return block;
  }
  if (bytes > SIZE_MAX - sizeof(Block)) return nullptr;
  auto* block = static_cast<Block*>(std::malloc(sizeof(Block) + bytes));
  if (block != nullptr) block->size = bytes;
  return block;
}

}  // namespace

namespace talvane {

void* reply_memory(size_t bytes) {
  Block* block = take_block(bytes);
  if (block == nullptr) return nullptr;
  block->next = blocks;
  blocks = block;
  return block + 1;
}

void* call_memory(size_t bytes) {
  void* memory = reply_memory(bytes);
  if (memory == nullptr) throw std::bad_alloc();
  return memory;
}

void copy_text(char* to, const char* from, uint32_t count) {
  if (to == nullptr || from == nullptr || count == 0) return;
  size_t done = 0;
#if defined(__SSE2__)
  // Long copies (a list's entries) in runs of 128 bytes: a fifth of the
  // instructions of the allocator's string move.
  for (; count - done >= 128; done += 128) {
    const auto* in = reinterpret_cast<const __m128i*>(from + done);
    auto* out = reinterpret_cast<__m128i*>(to + done);
    const __m128i a = _mm_loadu_si128(in);
    const __m128i b = _mm_loadu_si128(in + 1);
    const __m128i c = _mm_loadu_si128(in + 2);
    const __m128i d = _mm_loadu_si128(in + 3);
    const __m128i e = _mm_loadu_si128(in + 4);
    const __m128i f = _mm_loadu_si128(in + 5);
    const __m128i g = _mm_loadu_si128(in + 6);
    const __m128i h = _mm_loadu_si128(in + 7);
    _mm_storeu_si128(out, a);
    _mm_storeu_si128(out + 1, b);
    _mm_storeu_si128(out + 2, c);
    _mm_storeu_si128(out + 3, d);
    _mm_storeu_si128(out + 4, e);
    _mm_storeu_si128(out + 5, f);
    _mm_storeu_si128(out + 6, g);
    _mm_storeu_si128(out + 7, h);
  }
#endif
  std::memcpy(to + done, from + done, count - done);
}

int32_t value_export(const char* server, Procedure procedure, int32_t value) {
  return run_frame(server, frame_of(procedure), [&](const CallContext& context) {
    ValueRequest request{context.caller(), value};
    return call_for_status<xdr_ValueRequest>(procedure, &request);
  });
}

void hold_reply(XdrProc routine, void* reply) { held = {routine, reply}; }

void release_held_reply() {
  if (held.record != nullptr) talvane_admin_free_result(nullptr, held.routine, held.record);
  held = {nullptr, nullptr};
}

void release_call_memory() {
  release_held_reply();
  Block* largest = nullptr;
  while (blocks != nullptr) {
    Block* block = blocks;
    blocks = block->next;
    if (block->size >= kKeepFrom && block->size <= kKeepUpTo &&
        (largest == nullptr || block->size > largest->size)) {
      std::swap(block, largest);
    }
    std::free(block);
  }
  if (largest != nullptr) {
    std::free(kept);
    kept = largest;
  }
}

void release_kept_memory() {
  std::free(kept);
  kept = nullptr;
}

}  // namespace talvane
