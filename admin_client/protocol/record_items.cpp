/*
 * Encodes, decodes and frees the items that records share, with the stream's op choosing the
 * direction. Credentials travel as two lengths followed by the reserved word and the names, and
 * each name is checked against its length, so the lengths must be handled first. Reply texts
 * follow a stricter path: the count is checked against the reply's length item and the caller's
 * room before memory is taken or bytes are copied.
 */
#include "protocol/record_items.h"

namespace talvane {

using oncrpc::kXdrDecode;
using oncrpc::kXdrEncode;
using oncrpc::kXdrFree;

int xdr_reserved_word(XdrStream* xs, int32_t* word) {
  if (!oncrpc::xdr_int32(xs, word)) return 0;
  // Only the low byte is tested, and only on decode: 0x100 passes, 0x101 fails.
  return xs->op != kXdrDecode || (static_cast<uint32_t>(*word) & 0xFFu) == 0;
}

int xdr_credential_lengths(XdrStream* xs, CallerCredentials* c) {
  return oncrpc::xdr_uint32(xs, &c->callerDomainLength) &&
         oncrpc::xdr_uint32(xs, &c->callerUserLength);
}

int xdr_credential_body(XdrStream* xs, CallerCredentials* c) {
  return xdr_reserved_word(xs, &c->reservedWord) &&
         xdr_argument_text(xs, &c->callerDomain, &c->callerDomainLength) &&
         xdr_argument_text(xs, &c->callerUser, &c->callerUserLength);
}

int xdr_CallerCredentials(XdrStream* xs, CallerCredentials* c) {
  return xdr_credential_lengths(xs, c) && xdr_credential_body(xs, c);
}

int xdr_argument_text(XdrStream* xs, char** bytes, uint32_t* length) {
  // The count word may not exceed the leading length; a decoded record then
  // holds the count that arrived, so its text is never read past its bytes.
  uint32_t count = *length;
  if (!oncrpc::xdr_counted_bytes(xs, bytes, &count, *length)) return 0;
  if (xs->op == oncrpc::kXdrDecode) *length = count;
  return 1;
}

int xdr_reply_text(XdrStream* xs, char** buffer, const int32_t* bound, uint32_t room,
                   uint32_t* decoded, LengthOverRoom rule, ReplyMemory memory) {
  if (xs->op == kXdrFree) return 1;  // never allocated: nothing to release
  if (xs->op == kXdrEncode) {
    uint32_t count = bound != nullptr ? static_cast<uint32_t>(*bound) : 0;
    return oncrpc::xdr_counted_bytes(xs, buffer, &count, count);
  }
  *decoded = 0;
  // False when the caller gave neither a buffer nor an allocator. The room checks are then passed
  // over, since the bytes will only be skipped.
  const bool wanted = *buffer != nullptr || memory != nullptr;
  if (rule == LengthOverRoom::kRefused && bound != nullptr && *bound > 0 && wanted &&
      static_cast<uint32_t>(*bound) > room) {
    xs->note = oncrpc::kNoteRoomExceeded;
    return 0;
  }
  uint32_t count = 0;
  if (!oncrpc::xdr_uint32(xs, &count)) return 0;
  // An empty text succeeds before the bound is looked at, with *decoded at 0 and no memory taken.
  if (count == 0) return 1;
  // A negative length item bounds no bytes at all.
  if (bound == nullptr || *bound < 0 || count > static_cast<uint32_t>(*bound)) return 0;
  if (wanted && count > room) {
    xs->note = oncrpc::kNoteRoomExceeded;
    return 0;
  }
  // XDR pads bytes to a multiple of 4: a count of 5 gives 3 fill bytes. For a count of 8 the inner
  // term is 4, which the outer mask turns into 0.
  uint32_t fill = (4 - (count & 3)) & 3;
  if (!wanted) return oncrpc::xdr_skip_bytes(xs, size_t{count} + fill);
  if (*buffer == nullptr) {
    *buffer = static_cast<char*>(memory(count));
    if (*buffer == nullptr) {
      xs->note = oncrpc::kNoteNoMemory;
      return 0;
    }
  }
  // The fill must be consumed too, or the next item would be read from the wrong place. *decoded
  // is set only after both steps, so a short stream leaves it at 0.
  if (!oncrpc::xdr_get_bytes(xs, *buffer, count) || !oncrpc::xdr_skip_bytes(xs, fill)) return 0;
  *decoded = count;
  return 1;
}

}  // namespace talvane
