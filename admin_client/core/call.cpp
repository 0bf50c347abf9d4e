#include "core/call.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "core/call_memory.h"
#include "core/client_state.h"
#include "core/frame_state.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace talvane {
struct CallBlock {
  CallBlock* next;
  size_t size;
};
}  // namespace talvane

namespace {

using Block = talvane::CallBlock;

// Blocks of call memory live in the call's FrameState (the exports' under
// the mutex): the running call's, newest first, and the largest block of
// the last call that had one of at least kKeepFrom bytes, up to
// kKeepUpTo, which the next call that asks as much again takes instead of
// the allocator's.
constexpr size_t kKeepFrom = 4096;
constexpr size_t kKeepUpTo = size_t{8} << 20;

// The exports' kept block goes at the process's end.
struct KeptBlockAtExit {
  ~KeptBlockAtExit() { talvane::release_kept_memory(); }
} keptBlockAtExit;

// The kept block when it holds `bytes` and is at most twice as large,
// else a new one; null when memory ran out.
Block* take_block(talvane::FrameState& state, size_t bytes) {
  Block*& kept = state.kept;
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
  FrameState& state = frame_state();
  Block* block = take_block(state, bytes);
  if (block == nullptr) return nullptr;
  block->next = state.blocks;
  state.blocks = block;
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

void hold_reply(XdrProc routine, void* reply) {
  FrameState& state = frame_state();
  state.heldRoutine = routine;
  state.heldRecord = reply;
}

void release_held_reply() {
  FrameState& state = frame_state();
  if (state.heldRecord != nullptr)
    talvane_admin_free_result(nullptr, state.heldRoutine, state.heldRecord);
  state.heldRoutine = nullptr;
  state.heldRecord = nullptr;
}

void release_call_memory() {
  release_held_reply();
  FrameState& state = frame_state();
  Block*& blocks = state.blocks;
  Block*& kept = state.kept;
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
  FrameState& state = frame_state();
  std::free(state.kept);
  state.kept = nullptr;
}

}  // namespace talvane
