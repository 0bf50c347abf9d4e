// XDR streams and items (RFC 4506). Every item routine takes the stream
// first and returns nonzero on success, 0 on failure. One routine serves
// all three directions, chosen by the stream's first word.
#pragma once

#include <cstddef>
#include <cstdint>

namespace oncrpc {

enum XdrOp : uint32_t { kXdrEncode = 0, kXdrDecode = 1, kXdrFree = 2 };

// Why a record routine failed, when it wants the caller of the runtime to
// know (see XdrStream::note). The runtime sets kNoteNoMemory itself.
enum XdrNote : uint32_t {
  kNoteNone = 0,
  kNoteRoomExceeded = 1,  // the peer sent more than the caller's room
  kNoteNoMemory = 2,      // an allocation of an item or of the request failed
};

struct XdrStream;

// Encode: make room for at least `need` more bytes at cur (cur/end may move).
// Decode: make at least one more byte readable at cur, at most `need` of
// interest; end never runs past the current record.
// Returns false when the stream cannot go on (end of data, error, deadline).
using XdrRefill = bool (*)(XdrStream* xs, size_t need);
// Encode, optional: take the `n` bytes at `bytes` by reference, to go out
// after what is encoded so far; they must stay as they are until the
// record is sent. False: the item copies them.
using XdrBorrow = bool (*)(XdrStream* xs, const void* bytes, size_t n);
// Decode, optional: with cur == end, read up to `n` bytes of the record
// straight into `dst`. The count read; 0 when the bytes must come through
// refill; -1 when the stream cannot go on.
using XdrReadDirect = ptrdiff_t (*)(XdrStream* xs, void* dst, size_t n);

struct XdrStream {
  uint32_t op;    // XdrOp: the first word is the direction
  uint32_t note;  // XdrNote left by a record routine that failed
  uint8_t* cur;   // next byte to read or write
  uint8_t* end;   // end of readable bytes (decode) or of room (encode)
  XdrRefill refill;
  void* ctx;  // the backend's own state
  // Hooks for long byte strings; null where the stream has none.
  XdrBorrow borrow;
  XdrReadDirect readDirect;
};

using XdrProc = int (*)(XdrStream*, void*);

// Raw byte access for record routines and items.
bool xdr_put_bytes(XdrStream* xs, const void* src, size_t n);
bool xdr_get_bytes(XdrStream* xs, void* dst, size_t n);
bool xdr_skip_bytes(XdrStream* xs, size_t n);

// 32-bit integer, 4 bytes big-endian. The two entry points give identical
// bytes.
int xdr_int32(XdrStream* xs, int32_t* value);
int xdr_uint32(XdrStream* xs, uint32_t* value);
// 16-bit integer in one 4-byte unit, sign-extended on encode; decode keeps
// the low 16 bits.
int xdr_int16(XdrStream* xs, int16_t* value);
// One character in one 4-byte unit (sign-extended); decode keeps the low
// byte.
int xdr_char(XdrStream* xs, char* value);
// xdr_char with the element routines' own type (XdrProc), for
// xdr_fixed_vector and the arrays, which recognise it and convert whole
// runs at once.
int xdr_char_element(XdrStream* xs, void* value);

// Variable-length opaque data: count, bytes, zero fill to a multiple of 4.
// A count above `max` fails. Decode into a null *buffer allocates (malloc),
// the block growing with the bytes as they arrive, so that a count alone
// costs no memory; into a preset pointer writes there. Free releases a
// non-null *buffer and sets it to null.
int xdr_counted_bytes(XdrStream* xs, char** buffer, uint32_t* length, uint32_t max);

// `count` elements of `elementSize` bytes at `base`, no count on the wire.
int xdr_fixed_vector(XdrStream* xs, char* base, uint32_t count, uint32_t elementSize,
                     XdrProc element);

// Optional data: flag 1 then the item, or flag 0. Decode allocates a zeroed
// item of `itemSize` bytes when *item is null; free releases it.
int xdr_optional(XdrStream* xs, char** item, uint32_t itemSize, XdrProc element);

// Optional 32-bit integer, the commonest optional item.
int xdr_optional_int32(XdrStream* xs, int32_t** item);

// Variable-length array: count, then the elements. A count above
// `maxCount` fails. Decode into a null *array allocates count*elementSize
// zeroed bytes (overflow-checked), growing with the elements as they
// decode; into a preset pointer writes there.
// Free runs the element routine over *count elements and releases the
// array. `reserved` is always 0.
int xdr_counted_array(XdrStream* xs, char** array, uint32_t* count, uint32_t maxCount,
                      uint32_t elementSize, XdrProc element, int reserved);

// Streams over memory, with no socket underneath.
// Encode into a growable heap block; bytes() and size() read it back.
class XdrEncodeBuffer {
 public:
  explicit XdrEncodeBuffer(size_t reserveFront = 0);
  ~XdrEncodeBuffer();
  XdrEncodeBuffer(const XdrEncodeBuffer&) = delete;
  XdrEncodeBuffer& operator=(const XdrEncodeBuffer&) = delete;

  XdrStream* stream() { return &xs_; }
  const uint8_t* bytes() const { return base_; }  // includes the reserved front
  uint8_t* bytes() { return base_; }              // to fill in the reserved front
  size_t size() const;                            // bytes written, front included
  void reset();                                   // back to just the front, failed() cleared
  bool failed() const { return failed_; }         // an allocation failed

 private:
  static bool grow(XdrStream* xs, size_t need);
  XdrStream xs_;
  uint8_t* base_ = nullptr;
  size_t front_;
  bool failed_ = false;
};

// Decode (or free) over a fixed span of bytes.
void xdr_memory_decoder(XdrStream* xs, const uint8_t* data, size_t size);
void xdr_free_stream(XdrStream* xs);  // a stream whose op is kXdrFree
// Bytes left unread in a memory decoder.
size_t xdr_memory_remaining(const XdrStream* xs);

// Release what a decode allocated inside `record`.
void xdr_free(XdrProc proc, void* record);

}  // namespace oncrpc
