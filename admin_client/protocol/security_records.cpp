/*
 * Converts the records of the settings, audit, BPC, list and access control procedures between
 * memory and their XDR form. A file-local routine per record walks the items in wire order and
 * stops at the first that fails, and the same routine encodes, decodes or frees depending on the
 * stream's op. Sizes and counts precede the texts and arrays they bound, so the order of each &&
 * chain is both the wire format and a data dependency. The exported record routines run these
 * through released_on_failure, while the entry routines are reached once per array element through
 * an EntryKind.
 */
#include "protocol/security_records.h"

#include "oncrpc/big_endian.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace talvane {

namespace {

using oncrpc::kXdrDecode;
using oncrpc::kXdrFree;
using oncrpc::load_be32;
using oncrpc::store_be32;
using oncrpc::xdr_int32;

constexpr size_t kUnit = 4;

// Sign-extends a character to its 4-byte unit. Going through signed char gives the same unit
// whether plain char is signed or not: the byte 0xE9 becomes 0xFFFFFFE9, 0x41 becomes 0x00000041.
inline uint32_t char_unit(char c) {
  return static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c)));
}

const XdrProc kCharItem = &oncrpc::xdr_char_element;

// The characters of `count` character units at `p`: the low byte of each,
// its last on the wire. Sixteen units at a time where the processor has
// SSE2 (unaligned loads, which these intrinsics are made for), one at a
// time otherwise and for the rest.
void unit_chars(const uint8_t* p, char* name, uint32_t count) {
  uint32_t i = 0;
#if defined(__SSE2__)
  // Since i never passes count, the subtraction cannot wrap. A count of 20 takes one round here
  // and leaves 4 characters to the loop below.
  for (; count - i >= 16; i += 16) {
    const uint8_t* q = p + size_t{i} * kUnit;
    // Loads four units. On this little-endian processor the last wire byte of a unit is the top
    // byte of its lane, so the logical shift by 24 leaves just that byte, as a value from 0 to
    // 255.
    auto units = [q](int k) {
      return _mm_srli_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 16 * k)), 24);
    };
    // Both packs saturate, but values up to 255 fit signed 16 bits and then unsigned 8 bits, so
    // none is clamped: 0xE9 stays 233. The argument order keeps the characters in sequence.
    const __m128i chars =
        _mm_packus_epi16(_mm_packs_epi32(units(0), units(1)), _mm_packs_epi32(units(2), units(3)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(name + i), chars);
  }
#endif
  // Byte 3 is the low byte of a big-endian unit. The other three bytes are not looked at.
  for (; i < count; ++i) name[i] = static_cast<char>(p[size_t{i} * kUnit + 3]);
}

// One list entry: `nameLength` characters, then one or two integers. When
// the stream's span holds the whole entry it is converted there in one
// go; otherwise (an entry split across spans) item by item.
int entry(XdrStream* xs, char* name, uint32_t nameLength, int32_t* first, int32_t* second) {
  // An entry holds its name and integers inline, so the free pass has nothing to release.
  if (xs->op == kXdrFree) return 1;
  // 32 characters and one integer take 33 * 4 = 132 bytes, or 136 with two integers; 64 characters
  // and two integers take 264.
  const size_t wire = size_t{nameLength} * kUnit + (second != nullptr ? 2 : 1) * kUnit;
  // The span is tested for the whole entry before the cursor moves, so the direct path cannot run
  // out halfway, and the item path below starts from the entry's first byte.
  if (xs->op <= kXdrDecode && static_cast<size_t>(xs->end - xs->cur) >= wire) {
    uint8_t* p = xs->cur;
    uint8_t* values = p + size_t{nameLength} * kUnit;
    if (xs->op == kXdrDecode) {
      unit_chars(p, name, nameLength);
      *first = static_cast<int32_t>(load_be32(values));
      if (second != nullptr) *second = static_cast<int32_t>(load_be32(values + kUnit));
    } else {
      for (uint32_t i = 0; i < nameLength; ++i) store_be32(p + i * kUnit, char_unit(name[i]));
      store_be32(values, static_cast<uint32_t>(*first));
      if (second != nullptr) store_be32(values + kUnit, static_cast<uint32_t>(*second));
    }
    // Moves the cursor once for the whole entry, as the direct loads and stores above leave it
    // where it was.
    xs->cur = p + wire;
    return 1;
  }
  // Must produce the same layout as the direct path: the characters as one unit each with no count
  // word before them, then the integers.
  return oncrpc::xdr_fixed_vector(xs, name, nameLength, 1, kCharItem) && xdr_int32(xs, first) &&
         (second == nullptr || xdr_int32(xs, second));
}

// Reply texts here refuse a length item above the room.
int reply_text(XdrStream* xs, char** buffer, const int32_t* length, const ReplyDecoding* decoding,
               uint32_t* count) {
  return xdr_reply_text(xs, buffer, length, decoding, count, LengthOverRoom::kRefused);
}

int db_permis_reply(XdrStream* xs, DbPermisReply* r) {
  return xdr_int32(xs, &r->status) && xdr_optional_int(xs, &r->permisValue1) &&
         xdr_optional_int(xs, &r->permisValue2);
}

int db_version_request(XdrStream* xs, DbVersionRequest* r) {
  return xdr_CallerCredentials(xs, &r->credentials) && xdr_optional_int(xs, &r->versionTextSize);
}

// The size comes first on the wire because reply_text needs it. The && chain reads
// r->versionTextSize for that call only after xdr_optional_int has handled it; moving the text
// earlier would pass the pointer as it was before decoding.
int db_version_reply(XdrStream* xs, DbVersionReply* r) {
  return xdr_optional_int(xs, &r->versionTextSize) && xdr_int32(xs, &r->status) &&
         xdr_optional_int(xs, &r->version1) && xdr_optional_int(xs, &r->version2) &&
         xdr_optional_int(xs, &r->version3) &&
         reply_text(xs, &r->versionText, r->versionTextSize, r->versionTextDecoding,
                    &r->versionTextCount);
}

int audit_trail_query(XdrStream* xs, AuditTrailQuery* r) {
  return xdr_CallerCredentials(xs, &r->credentials) && xdr_optional_int(xs, &r->auditText1Size) &&
         xdr_optional_int(xs, &r->auditText2Size);
}

// Both sizes lead the record, ahead of the status, and each text is paired with its own size,
// decoding and count.
int audit_trail_reply(XdrStream* xs, AuditTrailReply* r) {
  return xdr_optional_int(xs, &r->auditText1Size) && xdr_optional_int(xs, &r->auditText2Size) &&
         xdr_int32(xs, &r->status) && xdr_optional_int(xs, &r->auditValue1) &&
         xdr_optional_int(xs, &r->auditValue2) &&
         reply_text(xs, &r->auditText1, r->auditText1Size, r->auditText1Decoding,
                    &r->auditText1Count) &&
         reply_text(xs, &r->auditText2, r->auditText2Size, r->auditText2Decoding,
                    &r->auditText2Count);
}

int audit_trail_update(XdrStream* xs, AuditTrailUpdate* r) {
  return xdr_CallerCredentials(xs, &r->credentials) && xdr_int32(xs, &r->auditValue1) &&
         xdr_int32(xs, &r->auditValue2) && xdr_optional_int(xs, &r->replyTextSize);
}

int audit_trail_update_reply(XdrStream* xs, AuditTrailUpdateReply* r) {
  return xdr_int32(xs, &r->status) && xdr_optional_int(xs, &r->replyTextSize) &&
         reply_text(xs, &r->replyText, r->replyTextSize, r->replyTextDecoding, &r->replyTextCount);
}

int bpc_query(XdrStream* xs, BpcQuery* r) {
  return xdr_CallerCredentials(xs, &r->credentials) && xdr_optional_int(xs, &r->workspaceSize) &&
         xdr_optional_int(xs, &r->activeDateSize);
}

// workspaceSizeNeeded lies between the two texts on the wire, so the texts cannot be handled side
// by side.
int bpc_reply(XdrStream* xs, BpcReply* r) {
  return xdr_optional_int(xs, &r->workspaceSize) && xdr_optional_int(xs, &r->activeDateSize) &&
         xdr_int32(xs, &r->status) &&
         reply_text(xs, &r->workspace, r->workspaceSize, r->workspaceDecoding,
                    &r->workspaceCount) &&
         xdr_optional_int(xs, &r->workspaceSizeNeeded) &&
         reply_text(xs, &r->activeDate, r->activeDateSize, r->activeDateDecoding,
                    &r->activeDateCount);
}

// Lengths first: both credential lengths, then the two text lengths.
int bpc_update(XdrStream* xs, BpcUpdate* r) {
  return xdr_credential_lengths(xs, &r->credentials) &&
         oncrpc::xdr_uint32(xs, &r->workspaceLength) &&
         oncrpc::xdr_uint32(xs, &r->activeDateLength) && xdr_credential_body(xs, &r->credentials) &&
         xdr_argument_text(xs, &r->workspace, &r->workspaceLength) &&
         xdr_argument_text(xs, &r->activeDate, &r->activeDateLength);
}

// Carries a reserved word where the access control query below carries credentials.
int list_request(XdrStream* xs, ListRequest* r) {
  return xdr_reserved_word(xs, &r->reservedWord) && xdr_optional_int(xs, &r->entryCount);
}

int entry_list_reply(XdrStream* xs, EntryListReply* r) {
  if (!xdr_int32(xs, &r->status) || !xdr_optional_int(xs, &r->entryCount)) return 0;
  const EntryListDecoding* decoding = r->decoding;
  // Stays 0 when the count item is absent, which then permits only an empty array.
  uint32_t bound = 0;
  if (r->entryCount != nullptr) {
    if (xs->op == kXdrDecode) {
      // Tested before the cast below, which would turn -1 into 4294967295 and have it reported as
      // a lack of room.
      if (*r->entryCount < 0) return 0;
      // With a room of 10, a count of 10 passes and 12 fails with the note set. Without a decoding
      // the room is 0, so only a count of 0 passes.
      if (static_cast<uint32_t>(*r->entryCount) > (decoding != nullptr ? decoding->room : 0)) {
        xs->note = oncrpc::kNoteRoomExceeded;
        return 0;
      }
    }
    bound = static_cast<uint32_t>(*r->entryCount);
  }
  if (decoding != nullptr && decoding->memory != nullptr) {
    // Clearing pointer and length before xdr_counted_array runs leaves it no array to release. The
    // decoding must therefore still be set at the free pass, as it alone marks the entries as call
    // memory.
    if (xs->op == kXdrFree) {
      r->entries = nullptr;  // call memory, released with the call
      r->entriesLength = 0;
    } else if (xs->op == kXdrDecode && bound > 0) {
      // Sized by the count just decoded, which the room bounds.
      const size_t size = r->kind->size;
      // The division checks that bound * size fits size_t before multiplying, so an oversized
      // product takes the same path as memory that could not be had.
      void* memory = bound <= SIZE_MAX / size ? decoding->memory(bound * size) : nullptr;
      if (memory == nullptr) {
        xs->note = oncrpc::kNoteNoMemory;
        return 0;
      }
      // Set before xdr_counted_array runs, so that the entries are decoded into this memory.
      r->entries = static_cast<char*>(memory);
    }
  }
  if (!oncrpc::xdr_counted_array(xs, &r->entries, &r->entriesLength, bound, r->kind->size,
                                 r->kind->routine, 0))
    return 0;
  // The array holds exactly as many entries as its count item says.
  if (xs->op == kXdrDecode && r->entriesLength != bound) return 0;
  // The total follows the array on the wire and does not take part in bounding it.
  return xdr_optional_int(xs, &r->totalCount);
}

int acl_query(XdrStream* xs, AclQuery* r) {
  return xdr_CallerCredentials(xs, &r->credentials) && xdr_optional_int(xs, &r->entryCount);
}

// The count travels twice, as the entryCount item and as the array's own count word: three entries
// go out as 3, 3 and then the entries.
int acl_update(XdrStream* xs, AclUpdate* r) {
  if (!xdr_CallerCredentials(xs, &r->credentials) || !xdr_int32(xs, &r->entryCount)) return 0;
  // Rejected before the cast, which would make a negative count a huge bound.
  if (xs->op == kXdrDecode && r->entryCount < 0) return 0;
  const uint32_t bound = static_cast<uint32_t>(r->entryCount);
  // A separate copy, because decoding overwrites it with the array's count word; bound keeps the
  // item's value for the comparison below.
  uint32_t count = bound;
  if (!oncrpc::xdr_counted_array(xs, &r->entries, &count, bound, r->kind->size, r->kind->routine,
                                 0))
    return 0;
  // A count word above the bound has already failed, so this catches a smaller one, such as an
  // item of 5 followed by an array of 3.
  if (xs->op == kXdrDecode && count != bound) {
    // Release with the count that was decoded, then fail.
    XdrStream fs;
    // xs is still decoding, so the release needs a stream of its own. A free pass over the record
    // would take its count from entryCount, which here differs from the number of entries decoded.
    oncrpc::xdr_free_stream(&fs);
    oncrpc::xdr_counted_array(&fs, &r->entries, &count, bound, r->kind->size, r->kind->routine, 0);
    return 0;
  }
  return 1;
}

}  // namespace

// The name's length comes from the array's declared size, and the null second integer selects the
// one-integer layout.
int xdr_RightEntry(XdrStream* xs, RightEntry* e) {
  return entry(xs, e->name, sizeof e->name, &e->value, nullptr);
}

int xdr_RoleEntry(XdrStream* xs, RoleEntry* e) {
  return entry(xs, e->name, sizeof e->name, &e->value1, &e->value2);
}

int xdr_RoleEntryEx(XdrStream* xs, RoleEntryEx* e) {
  return entry(xs, e->name, sizeof e->name, &e->value1, &e->value2);
}

// The size is the element's stride in memory, not its wire size. The list and access control
// records hold their entries as plain char pointers, so size and routine must describe the same
// type.
const EntryKind kRightEntries{sizeof(RightEntry), xdr_as_proc<xdr_RightEntry>};
const EntryKind kRoleEntries{sizeof(RoleEntry), xdr_as_proc<xdr_RoleEntry>};
const EntryKind kRoleEntriesEx{sizeof(RoleEntryEx), xdr_as_proc<xdr_RoleEntryEx>};

int xdr_DbPermisReply(XdrStream* xs, DbPermisReply* r) {
  return released_on_failure(xs, db_permis_reply, r);
}
int xdr_DbVersionRequest(XdrStream* xs, DbVersionRequest* r) {
  return released_on_failure(xs, db_version_request, r);
}
int xdr_DbVersionReply(XdrStream* xs, DbVersionReply* r) {
  return released_on_failure(xs, db_version_reply, r);
}
int xdr_AuditTrailQuery(XdrStream* xs, AuditTrailQuery* r) {
  return released_on_failure(xs, audit_trail_query, r);
}
int xdr_AuditTrailReply(XdrStream* xs, AuditTrailReply* r) {
  return released_on_failure(xs, audit_trail_reply, r);
}
int xdr_AuditTrailUpdate(XdrStream* xs, AuditTrailUpdate* r) {
  return released_on_failure(xs, audit_trail_update, r);
}
int xdr_AuditTrailUpdateReply(XdrStream* xs, AuditTrailUpdateReply* r) {
  return released_on_failure(xs, audit_trail_update_reply, r);
}
int xdr_BpcQuery(XdrStream* xs, BpcQuery* r) { return released_on_failure(xs, bpc_query, r); }
int xdr_BpcReply(XdrStream* xs, BpcReply* r) { return released_on_failure(xs, bpc_reply, r); }
int xdr_BpcUpdate(XdrStream* xs, BpcUpdate* r) { return released_on_failure(xs, bpc_update, r); }
int xdr_ListRequest(XdrStream* xs, ListRequest* r) {
  return released_on_failure(xs, list_request, r);
}
int xdr_EntryListReply(XdrStream* xs, EntryListReply* r) {
  return released_on_failure(xs, entry_list_reply, r);
}
int xdr_AclQuery(XdrStream* xs, AclQuery* r) { return released_on_failure(xs, acl_query, r); }
int xdr_AclUpdate(XdrStream* xs, AclUpdate* r) { return released_on_failure(xs, acl_update, r); }

}  // namespace talvane
