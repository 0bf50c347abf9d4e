// XDR streams over memory: the growable encode buffer, the span decoder
// and the free stream.
#include <cstdlib>

#include "oncrpc/xdr.h"

namespace oncrpc {

namespace {

// Supplies the cur-to-end window of an XdrStream from memory. The encode buffer owns a malloc
// block and moves it when the window fills, so pointers into it hold only until the next write;
// the decoder reads a span that stays the caller's. Where there is nothing to refill from,
// no_refill makes running out a failure.
constexpr size_t kInitialRoom = 512;

bool no_refill(XdrStream*, size_t) { return false; }

}  // namespace

XdrEncodeBuffer::XdrEncodeBuffer(size_t reserveFront) : front_(reserveFront) {
  xs_.op = kXdrEncode;
  xs_.note = kNoteNone;
  xs_.refill = &XdrEncodeBuffer::grow;
  xs_.ctx = this;
  xs_.borrow = nullptr;
  xs_.readDirect = nullptr;
  size_t room = front_ + kInitialRoom;
  base_ = static_cast<uint8_t*>(std::malloc(room));
  if (base_ == nullptr) {
    failed_ = true;
    xs_.cur = xs_.end = nullptr;
    return;
  }
  xs_.cur = base_ + front_;
  xs_.end = base_ + room;
}

XdrEncodeBuffer::~XdrEncodeBuffer() { std::free(base_); }

// Counts the reserved front as well as what was encoded.
size_t XdrEncodeBuffer::size() const {
  return base_ == nullptr ? 0 : static_cast<size_t>(xs_.cur - base_);
}

// Keeps the block at its grown size for the next encoding.
void XdrEncodeBuffer::reset() {
  failed_ = false;
  xs_.note = kNoteNone;
  if (base_ != nullptr) xs_.cur = base_ + front_;
}

bool XdrEncodeBuffer::grow(XdrStream* xs, size_t need) {
  XdrEncodeBuffer* self = static_cast<XdrEncodeBuffer*>(xs->ctx);
  // Without a block, after a failed first allocation, the front still counts as used, so a later
  // growth leaves it free.
  size_t used = self->base_ == nullptr ? self->front_ : static_cast<size_t>(xs->cur - self->base_);
  size_t room = self->base_ == nullptr ? 0 : static_cast<size_t>(xs->end - self->base_);
  if (self->base_ != nullptr && need <= room - used) return true;
  // Holds the wanted size to half of SIZE_MAX, so the doubling below cannot wrap.
  if (need > SIZE_MAX / 2 - used) {
    self->failed_ = true;
    return false;
  }
  // With 500 bytes used of 512 and 100 needed, 600 are wanted and the room doubles to 1024.
  size_t wanted = used + need;
  size_t fresh = room < kInitialRoom ? kInitialRoom : room;
  while (fresh < wanted) fresh *= 2;
  uint8_t* block = static_cast<uint8_t*>(std::realloc(self->base_, fresh));
  if (block == nullptr) {
    self->failed_ = true;
    return false;
  }
  self->base_ = block;
  xs->cur = block + used;
  xs->end = block + fresh;
  return true;
}

void xdr_memory_decoder(XdrStream* xs, const uint8_t* data, size_t size) {
  xs->op = kXdrDecode;
  xs->note = kNoteNone;
  // The decoder only reads through cur.
  xs->cur = const_cast<uint8_t*>(data);
  xs->end = xs->cur == nullptr ? nullptr : xs->cur + size;
  xs->refill = &no_refill;
  xs->ctx = nullptr;
  xs->borrow = nullptr;
  xs->readDirect = nullptr;
}

void xdr_free_stream(XdrStream* xs) {
  xs->op = kXdrFree;
  xs->note = kNoteNone;
  xs->cur = nullptr;
  xs->end = nullptr;
  xs->refill = &no_refill;
  xs->ctx = nullptr;
  xs->borrow = nullptr;
  xs->readDirect = nullptr;
}

size_t xdr_memory_remaining(const XdrStream* xs) { return static_cast<size_t>(xs->end - xs->cur); }

void xdr_free(XdrProc proc, void* record) {
  if (proc == nullptr || record == nullptr) return;
  XdrStream xs;
  xdr_free_stream(&xs);
  proc(&xs, record);
}

}  // namespace oncrpc
