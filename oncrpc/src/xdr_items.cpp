// XDR items (RFC 4506): integers, characters, counted bytes, fixed
// vectors, optional data and counted arrays, each serving all three
// directions. A decode that fails releases what it allocated itself and
// leaves the pointer as it found it.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "direct_bytes.h"
#include "oncrpc/big_endian.h"
#include "oncrpc/xdr.h"

namespace oncrpc {

namespace {

// Moves items between memory and XDR through the window from cur to end of an XdrStream, with op
// choosing encode, decode or free. Words and raw bytes use the window directly and call refill
// when it runs out; the counted, optional and vector routines are built on them and on a callback
// for the element type. elements() takes packed characters and 32-bit integers through bulk loops
// and calls the callback item by item for other types. A failed decode may already have consumed
// part of the stream.
constexpr size_t kUnit = 4;
const uint8_t kZeros[kUnit] = {0, 0, 0, 0};

inline size_t span(const XdrStream* xs) { return static_cast<size_t>(xs->end - xs->cur); }

// Bytes that bring n up to a multiple of four: 5 gives (4 - 1) & 3 = 3, and 8 gives (4 - 0) & 3 =
// 0. The outer mask turns that 4 into 0.
inline size_t padding(uint32_t n) { return (kUnit - (n & (kUnit - 1))) & (kUnit - 1); }

bool put_word(XdrStream* xs, uint32_t v) {
  if (span(xs) >= kUnit) {
    store_be32(xs->cur, v);
    xs->cur += kUnit;
    return true;
  }
  // Fewer than four bytes of room are left, so the word is built aside and xdr_put_bytes splits it
  // over the refills.
  uint8_t b[kUnit];
  store_be32(b, v);
  return xdr_put_bytes(xs, b, kUnit);
}

bool get_word(XdrStream* xs, uint32_t* v) {
  if (span(xs) >= kUnit) {
    *v = load_be32(xs->cur);
    xs->cur += kUnit;
    return true;
  }
  uint8_t b[kUnit];
  if (!xdr_get_bytes(xs, b, kUnit)) return false;
  *v = load_be32(b);
  return true;
}

// A value that travels in one 32-bit unit: `Out` widens it (signed types
// sign-extended), `In` keeps the low bits of the unit that came in.
template <class T, uint32_t (*Out)(T), T (*In)(uint32_t)>
int word_item(XdrStream* xs, T* value) {
  switch (xs->op) {
    case kXdrEncode:
      return put_word(xs, Out(*value));
    case kXdrDecode: {
      uint32_t v;
      if (!get_word(xs, &v)) return 0;
      *value = In(v);
      return 1;
    }
    case kXdrFree:
      return 1;
  }
  return 0;
}

constexpr uint32_t uint32_out(uint32_t v) { return v; }
constexpr uint32_t uint32_in(uint32_t v) { return v; }
constexpr uint32_t int32_out(int32_t v) { return static_cast<uint32_t>(v); }
constexpr int32_t int32_in(uint32_t v) { return static_cast<int32_t>(v); }
// Widening through int32_t keeps the sign: -2 goes out as 0xFFFFFFFE, and int16_in takes 0xFFFE
// back to -2.
constexpr uint32_t int16_out(int16_t v) { return static_cast<uint32_t>(static_cast<int32_t>(v)); }
constexpr int16_t int16_in(uint32_t v) {
  return static_cast<int16_t>(static_cast<uint16_t>(v & 0xFFFFu));
}
// The step through signed char gives the same unit whether the host's char is signed or not: byte
// 0xE9 goes out as 0xFFFFFFE9.
constexpr uint32_t char_out(char v) {
  return static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(v)));
}
constexpr char char_in(uint32_t v) { return static_cast<char>(static_cast<uint8_t>(v & 0xFFu)); }

// Has the exact XdrProc signature, so it can be handed on as an element callback without a cast;
// is_word_routine knows it too.
int int32_element(XdrStream* xs, void* p) { return xdr_int32(xs, static_cast<int32_t*>(p)); }

bool is_char_routine(XdrProc element) { return element == &xdr_char_element; }

// The casts here serve only to compare addresses; nothing is called through them.
bool is_word_routine(XdrProc element) {
  return element == reinterpret_cast<XdrProc>(&xdr_int32) ||
         element == reinterpret_cast<XdrProc>(&xdr_uint32) || element == &int32_element;
}

// Elements whose free direction has nothing to release.
bool is_plain_routine(XdrProc element) {
  return is_char_routine(element) || is_word_routine(element);
}

// Items of one unit each, `itemSize` bytes in memory: whole units go a
// run at a time straight from (or into) the stream's span through
// `run(units, items, n)`; a unit split across spans, or met at an empty
// span, goes through `one(xs, item)`, which refills.
template <size_t itemSize, class One, class Run>
bool unit_run(XdrStream* xs, char* base, uint32_t count, One one, Run run) {
  size_t left = count;
  while (left > 0) {
    size_t units = span(xs) / kUnit;
    if (units == 0) {
      // Asks for all the units still to come, but refill may bring less. If that is not even one
      // unit, the item goes through `one`, which gathers its four bytes across refills; otherwise
      // the loop counts the units again.
      if (span(xs) == 0 && !xs->refill(xs, left * kUnit)) return false;
      if (span(xs) < kUnit) {
        if (!one(xs, base)) return false;
        base += itemSize;
        --left;
      }
      continue;
    }
    if (units > left) units = left;
    run(xs->cur, base, units);
    xs->cur += units * kUnit;
    base += units * itemSize;
    left -= units;
  }
  return true;
}

// Characters, one per unit.
bool char_run(XdrStream* xs, char* base, uint32_t count) {
  const bool decode = xs->op == kXdrDecode;
  return unit_run<1>(xs, base, count, xdr_char, [decode](uint8_t* p, char* items, size_t n) {
    if (decode) {
      // The unit is big-endian, so the character is the last of its four bytes.
      for (size_t i = 0; i < n; ++i) items[i] = char_in(p[i * kUnit + 3]);
    } else {
      for (size_t i = 0; i < n; ++i) store_be32(p + i * kUnit, char_out(items[i]));
    }
  });
}

// 32-bit integers, kept in memory as the host has them.
bool word_run(XdrStream* xs, char* base, uint32_t count) {
  const bool decode = xs->op == kXdrDecode;
  auto one = [decode](XdrStream* stream, char* item) {
    uint32_t v;
    if (decode) {
      if (!get_word(stream, &v)) return false;
      // Items are reached through a char pointer, and memcpy makes no demand on its alignment.
      std::memcpy(item, &v, kUnit);
      return true;
    }
    std::memcpy(&v, item, kUnit);
    return put_word(stream, v);
  };
  return unit_run<kUnit>(xs, base, count, one, [decode](uint8_t* p, char* items, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      uint32_t v;
      if (decode) {
        v = load_be32(p + i * kUnit);
        std::memcpy(items + i * kUnit, &v, kUnit);
      } else {
        std::memcpy(&v, items + i * kUnit, kUnit);
        store_be32(p + i * kUnit, v);
      }
    }
  });
}

bool elements(XdrStream* xs, char* base, uint32_t count, uint32_t elementSize, XdrProc element) {
  if (count == 0) return true;
  if (xs->op != kXdrFree) {
    // The bulk loops step through memory by exactly 1 or 4 bytes, so the element size must match
    // as well as the routine. With any other stride the items go one by one below.
    if (elementSize == 1 && is_char_routine(element)) return char_run(xs, base, count);
    if (elementSize == kUnit && is_word_routine(element)) return word_run(xs, base, count);
  } else if (is_plain_routine(element)) {
    return true;
  }
  for (uint32_t i = 0; i < count; ++i) {
    if (!element(xs, base + static_cast<size_t>(i) * elementSize)) return false;
  }
  return true;
}

// What a decode allocates for counted bytes or a counted array grows with
// what arrives, a step at a time (the first step, then doubling): a count
// alone, however large, costs no memory.
constexpr size_t kFirstStep = 4096;

// The next total, not the increment. With want 10000 and first 4096 it gives 4096, then 8192, then
// 10000. Comparing want - have with the step, rather than adding first, keeps the sum from
// overflowing; have must not exceed want.
size_t next_step(size_t have, size_t want, size_t first) {
  size_t step = have == 0 ? first : have;
  return want - have <= step ? want : have + step;
}

// Grows *block from `used` to `size` bytes; the new part zeroed if asked.
// Memory running out leaves kNoteNoMemory.
bool grow_block(XdrStream* xs, char** block, size_t used, size_t size, bool zeroed) {
  // The result is kept apart from *block, because a failed realloc leaves the old block allocated
  // and the caller still has to free it.
  char* grown = static_cast<char*>(std::realloc(*block, size));
  if (grown == nullptr) {
    xs->note = kNoteNoMemory;
    return false;
  }
  if (zeroed) std::memset(grown + used, 0, size - used);
  *block = grown;
  return true;
}

// Release `count` elements at `base` and the block itself.
void release_elements(char* base, uint32_t count, uint32_t elementSize, XdrProc element) {
  if (base == nullptr) return;
  if (!is_plain_routine(element)) {
    // The caller may be in the middle of a decode, so its own stream cannot be used here: its op
    // would make the callbacks decode instead of release.
    XdrStream fs;
    xdr_free_stream(&fs);
    for (uint32_t i = 0; i < count; ++i) element(&fs, base + static_cast<size_t>(i) * elementSize);
  }
  std::free(base);
}

}  // namespace

bool xdr_put_bytes(XdrStream* xs, const void* src, size_t n) {
  const uint8_t* p = static_cast<const uint8_t*>(src);
  while (n > 0) {
    size_t room = span(xs);
    if (room == 0) {
      // A refill that returns true must leave at least one byte of room, or this loop would not
      // get on. It may give less than n; the rest is asked for on the next round.
      if (!xs->refill(xs, n)) return false;
      continue;
    }
    if (room > n) room = n;
    std::memcpy(xs->cur, p, room);
    xs->cur += room;
    p += room;
    n -= room;
  }
  return true;
}

bool xdr_get_bytes(XdrStream* xs, void* dst, size_t n) {
  uint8_t* p = static_cast<uint8_t*>(dst);
  while (n > 0) {
    size_t have = span(xs);
    if (have == 0) {
      if (n >= kDirectReadMinimum) {
        // A long run goes from the socket into place, not through a buffer.
        ptrdiff_t got = xdr_read_direct(xs, p, n);
        // A negative count fails the read. Zero means that nothing was read directly, and the
        // bytes come through refill instead.
        if (got < 0) return false;
        if (got > 0) {
          p += got;
          n -= static_cast<size_t>(got);
          continue;
        }
      }
      if (!xs->refill(xs, n)) return false;
      continue;
    }
    if (have > n) have = n;
    std::memcpy(p, xs->cur, have);
    xs->cur += have;
    p += have;
    n -= have;
  }
  return true;
}

// Encoding writes n zero bytes, at most four at a time from kZeros. Decoding moves past n bytes
// without looking at their values.
bool xdr_skip_bytes(XdrStream* xs, size_t n) {
  if (xs->op == kXdrEncode) {
    while (n > 0) {
      size_t k = n < kUnit ? n : kUnit;
      if (!xdr_put_bytes(xs, kZeros, k)) return false;
      n -= k;
    }
    return true;
  }
  while (n > 0) {
    size_t have = span(xs);
    if (have == 0) {
      if (!xs->refill(xs, n)) return false;
      continue;
    }
    if (have > n) have = n;
    xs->cur += have;
    n -= have;
  }
  return true;
}

int xdr_uint32(XdrStream* xs, uint32_t* value) {
  return word_item<uint32_t, uint32_out, uint32_in>(xs, value);
}

int xdr_int32(XdrStream* xs, int32_t* value) {
  return word_item<int32_t, int32_out, int32_in>(xs, value);
}

int xdr_int16(XdrStream* xs, int16_t* value) {
  return word_item<int16_t, int16_out, int16_in>(xs, value);
}

int xdr_char_element(XdrStream* xs, void* value) { return xdr_char(xs, static_cast<char*>(value)); }

int xdr_char(XdrStream* xs, char* value) { return word_item<char, char_out, char_in>(xs, value); }

int xdr_counted_bytes(XdrStream* xs, char** buffer, uint32_t* length, uint32_t max) {
  switch (xs->op) {
    case kXdrEncode: {
      uint32_t n = *length;
      // A null buffer is accepted when the length is zero.
      if (n > max || (n > 0 && *buffer == nullptr)) return 0;
      if (!put_word(xs, n)) return 0;
      // A long text of a request goes out from the caller's memory.
      bool borrowed = n >= kBorrowMinimum && xdr_borrow_bytes(xs, *buffer, n);
      // Bytes that were not borrowed are copied into the stream. The padding is written in both
      // cases.
      return (borrowed || xdr_put_bytes(xs, *buffer, n)) && xdr_put_bytes(xs, kZeros, padding(n));
    }
    case kXdrDecode: {
      uint32_t n;
      if (!get_word(xs, &n) || n > max) return 0;
      *length = n;
      if (n == 0) return 1;
      // A buffer the caller supplies is filled in place and must have room for max bytes, since
      // the length on the wire is checked against max alone. It stays the caller's when the read
      // fails.
      if (*buffer != nullptr) {
        return xdr_get_bytes(xs, *buffer, n) && xdr_skip_bytes(xs, padding(n));
      }
      char* block = nullptr;
      size_t have = 0;
      while (have < n) {
        size_t next = next_step(have, n, kFirstStep);
        if (!grow_block(xs, &block, have, next, false) ||
            !xdr_get_bytes(xs, block + have, next - have)) {
          std::free(block);
          return 0;
        }
        have = next;
      }
      // The block is handed over only after the padding has arrived too; until then it belongs to
      // this function.
      if (!xdr_skip_bytes(xs, padding(n))) {
        std::free(block);
        return 0;
      }
      *buffer = block;
      return 1;
    }
    case kXdrFree:
      if (*buffer != nullptr) {
        std::free(*buffer);
        *buffer = nullptr;
      }
      return 1;
  }
  return 0;
}

int xdr_fixed_vector(XdrStream* xs, char* base, uint32_t count, uint32_t elementSize,
                     XdrProc element) {
  // Rejects an unknown op before elements(), which would take it for an encode or a decode. This
  // relies on kXdrFree being the highest of the three values.
  if (xs->op > kXdrFree) return 0;
  return elements(xs, base, count, elementSize, element) ? 1 : 0;
}

int xdr_optional(XdrStream* xs, char** item, uint32_t itemSize, XdrProc element) {
  switch (xs->op) {
    case kXdrEncode: {
      uint32_t present = *item != nullptr ? 1 : 0;
      if (!put_word(xs, present)) return 0;
      return present ? element(xs, *item) : 1;
    }
    case kXdrDecode: {
      uint32_t present;
      // The presence flag must be exactly 0 or 1.
      if (!get_word(xs, &present) || present > 1) return 0;
      if (present == 0) {
        *item = nullptr;
        return 1;
      }
      if (*item != nullptr) return element(xs, *item);
      // Zeroed, so that nested pointers start as null and the element routine allocates for them.
      // A size of 0 becomes 1, which leaves a null result with one meaning, out of memory.
      char* fresh = static_cast<char*>(std::calloc(1, itemSize == 0 ? 1 : itemSize));
      if (fresh == nullptr) {
        xs->note = kNoteNoMemory;
        return 0;
      }
      if (element(xs, fresh)) {
        *item = fresh;
        return 1;
      }
      // The failed decode may have filled part of the item, so what it allocated is released
      // before the block.
      release_elements(fresh, 1, itemSize, element);
      return 0;
    }
    case kXdrFree:
      if (*item != nullptr) {
        // What the item owns goes first, while the item can still be read.
        element(xs, *item);
        std::free(*item);
        *item = nullptr;
      }
      return 1;
  }
  return 0;
}

int xdr_optional_int32(XdrStream* xs, int32_t** item) {
  return xdr_optional(xs, reinterpret_cast<char**>(item), sizeof(int32_t), &int32_element);
}

int xdr_counted_array(XdrStream* xs, char** array, uint32_t* count, uint32_t maxCount,
                      uint32_t elementSize, XdrProc element, int /*reserved*/) {
  switch (xs->op) {
    case kXdrEncode: {
      uint32_t n = *count;
      if (n > maxCount || (n > 0 && *array == nullptr)) return 0;
      return put_word(xs, n) && elements(xs, *array, n, elementSize, element);
    }
    case kXdrDecode: {
      uint32_t n;
      if (!get_word(xs, &n) || n > maxCount) return 0;
      if (n == 0) {
        *count = 0;
        return 1;
      }
      if (*array != nullptr) {
        *count = n;
        return elements(xs, *array, n, elementSize, element) ? 1 : 0;
      }
      // Keeps the byte counts below from wrapping, and a zero size from reaching the division in
      // the next line.
      if (elementSize == 0 || n > SIZE_MAX / elementSize) return 0;
      // The first step in elements: size 24 gives 170, and size 8000 gives 0, which is raised to 1
      // so that the loop moves on.
      const size_t firstStep = kFirstStep / elementSize > 0 ? kFirstStep / elementSize : 1;
      char* fresh = nullptr;
      size_t have = 0;  // elements, zeroed or decoded
      while (have < n) {
        size_t next = next_step(have, n, firstStep);
        if (!grow_block(xs, &fresh, have * elementSize, next * elementSize, true)) {
          // The old block survives the failed growth, and its first `have` elements are fully
          // decoded.
          release_elements(fresh, static_cast<uint32_t>(have), elementSize, element);
          return 0;
        }
        if (!elements(xs, fresh + have * elementSize, static_cast<uint32_t>(next - have),
                      elementSize, element)) {
          // Counts up to `next`, not `have`: the failing element and some before it may own
          // memory. Those never reached are still zero, so their free direction meets null
          // pointers.
          release_elements(fresh, static_cast<uint32_t>(next), elementSize, element);
          return 0;
        }
        have = next;
      }
      *array = fresh;
      *count = n;
      return 1;
    }
    case kXdrFree:
      if (*array != nullptr) {
        // *count must still be the number of elements in the array, as it decides how many are
        // released.
        release_elements(*array, *count, elementSize, element);
        *array = nullptr;
      }
      return 1;
  }
  return 0;
}

}  // namespace oncrpc
