#include "core/call.h"

#include <cstdlib>
#include <cstring>

#include "core/call_memory.h"
#include "core/client_state.h"

namespace {

// Blocks of call memory, newest first. Only the thread holding the mutex
// touches them.
struct Block {
  Block* next;
  size_t size;
};
Block* blocks = nullptr;

struct HeldReply {
  talvane::XdrProc routine;
  void* record;
};
HeldReply held{nullptr, nullptr};

// Zero-fills through a pointer the compiler cannot see through, so the
// fill stays although the block is released right after.
void* (*volatile const wipe)(void*, int, size_t) = std::memset;

}  // namespace

namespace talvane {

void* call_memory(size_t bytes) {
  if (bytes > SIZE_MAX - sizeof(Block)) throw std::bad_alloc();
  auto* block = static_cast<Block*>(std::malloc(sizeof(Block) + bytes));
  if (block == nullptr) throw std::bad_alloc();
  *block = {blocks, bytes};
  blocks = block;
  return block + 1;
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
  while (blocks != nullptr) {
    Block* next = blocks->next;
    wipe(blocks + 1, 0, blocks->size);
    std::free(blocks);
    blocks = next;
  }
}

}  // namespace talvane
