#include "protocol/security_records.h"

#include <utility>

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

#if defined(__SSE2__)
// Sixteen characters from their units at `p` (unaligned loads, which these
// intrinsics are made for).
inline void sixteen_unit_chars(const uint8_t* p, char* name) {
  auto units = [p](int k) {
    return _mm_srli_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k)), 24);
  };
  const __m128i chars =
      _mm_packus_epi16(_mm_packs_epi32(units(0), units(1)), _mm_packs_epi32(units(2), units(3)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(name), chars);
}

template <size_t... Step>
inline void unit_char_steps(const uint8_t* p, char* name, std::index_sequence<Step...>) {
  (sixteen_unit_chars(p + Step * 16 * kUnit, name + Step * 16), ...);
}
#endif

// The `Length` characters of as many character units at `p`: the low byte
// of each, its last on the wire. Where the processor has SSE2, sixteen
// units a step, the steps written out (the names are 32 or 64 long); one
// at a time otherwise.
template <size_t Length>
inline void unit_chars(const uint8_t* p, char* name) {
#if defined(__SSE2__)
  static_assert(Length % 16 == 0, "names convert 16 units a step");
  unit_char_steps(p, name, std::make_index_sequence<Length / 16>{});
#else
  for (size_t i = 0; i < Length; ++i) name[i] = static_cast<char>(p[i * kUnit + 3]);
#endif
}

// The entry records: the name, then `First` and, where the record has it
// (not null), `Second`.
template <class Entry, int32_t Entry::*First, int32_t Entry::*Second>
struct EntryLayout {
  static constexpr size_t kName = sizeof(Entry::name);
  static constexpr size_t kWire = kName * kUnit + (Second != nullptr ? 2 : 1) * kUnit;

  // One entry from the kWire bytes at `p`.
  static void from_wire(const uint8_t* p, Entry* e) {
    unit_chars<kName>(p, e->name);
    e->*First = static_cast<int32_t>(load_be32(p + kName * kUnit));
    if constexpr (Second != nullptr)
      e->*Second = static_cast<int32_t>(load_be32(p + kName * kUnit + kUnit));
  }

  static void to_wire(const Entry* e, uint8_t* p) {
    for (size_t i = 0; i < kName; ++i) store_be32(p + i * kUnit, char_unit(e->name[i]));
    store_be32(p + kName * kUnit, static_cast<uint32_t>(e->*First));
    if constexpr (Second != nullptr)
      store_be32(p + kName * kUnit + kUnit, static_cast<uint32_t>(e->*Second));
  }

  // The entry's routine. When the stream's span holds the whole entry it is
  // converted there in one go; otherwise (an entry split across spans) item
  // by item.
  static int routine(XdrStream* xs, Entry* e) {
    if (xs->op == kXdrFree) return 1;
    if (xs->op <= kXdrDecode && static_cast<size_t>(xs->end - xs->cur) >= kWire) {
      if (xs->op == kXdrDecode) {
        from_wire(xs->cur, e);
      } else {
        to_wire(e, xs->cur);
      }
      xs->cur += kWire;
      return 1;
    }
    if (!oncrpc::xdr_fixed_vector(xs, e->name, kName, 1, kCharItem) || !xdr_int32(xs, &(e->*First)))
      return 0;
    if constexpr (Second != nullptr) return xdr_int32(xs, &(e->*Second));
    return 1;
  }

  // Decode: the whole entries among the `bytes` at `wire`, at most
  // `count`, into `entries`; how many.
  static size_t run(const uint8_t* wire, size_t bytes, char* entries, size_t count) {
    size_t n = bytes / kWire;
    if (n > count) n = count;
    Entry* e = reinterpret_cast<Entry*>(entries);
    for (size_t i = 0; i < n; ++i) from_wire(wire + i * kWire, e + i);
    return n;
  }
};

using RightLayout = EntryLayout<RightEntry, &RightEntry::value, nullptr>;
using RoleLayout = EntryLayout<RoleEntry, &RoleEntry::value1, &RoleEntry::value2>;
using RoleExLayout = EntryLayout<RoleEntryEx, &RoleEntryEx::value1, &RoleEntryEx::value2>;
static_assert(RightLayout::kWire == kRightEntryWireSize &&
              RoleLayout::kWire == kRoleEntryWireSize &&
              RoleExLayout::kWire == kRoleEntryExWireSize);

// The `n` entries of a list whose count item decoded, into `base`: whole
// entries a run at a time where the span holds them (no call an entry),
// an entry split across spans, or met at an empty span, through its
// routine, which refills.
bool decode_entries(XdrStream* xs, const EntryKind& kind, char* base, uint32_t n) {
  size_t done = 0;
  while (done < n) {
    const size_t have = static_cast<size_t>(xs->end - xs->cur);
    char* at = base + done * kind.size;
    if (have >= kind.wireSize) {
      const size_t k = kind.run(xs->cur, have, at, n - done);
      xs->cur += k * kind.wireSize;
      done += k;
    } else {
      if (!kind.routine(xs, at)) return false;
      ++done;
    }
  }
  return true;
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
  uint32_t bound = 0;
  if (r->entryCount != nullptr) {
    if (xs->op == kXdrDecode) {
      if (*r->entryCount < 0) return 0;
      if (static_cast<uint32_t>(*r->entryCount) > (decoding != nullptr ? decoding->room : 0)) {
        xs->note = oncrpc::kNoteRoomExceeded;
        return 0;
      }
    }
    bound = static_cast<uint32_t>(*r->entryCount);
  }
  if (decoding != nullptr && decoding->memory != nullptr) {
    if (xs->op == kXdrFree) {
      r->entries = nullptr;  // call memory, released with the call
      r->entriesLength = 0;
    } else if (xs->op == kXdrDecode && bound > 0) {
      // Sized by the count just decoded, which the room bounds.
      const size_t size = r->kind->size;
      void* memory = bound <= SIZE_MAX / size ? decoding->memory(bound * size) : nullptr;
      if (memory == nullptr) {
        xs->note = oncrpc::kNoteNoMemory;
        return 0;
      }
      r->entries = static_cast<char*>(memory);
    }
  }
  if (xs->op == kXdrDecode && r->entries != nullptr) {
    // Into the memory just taken: the array holds exactly as many entries as
    // its count item says.
    uint32_t n = 0;
    if (!oncrpc::xdr_uint32(xs, &n) || n != bound) return 0;
    r->entriesLength = n;
    if (!decode_entries(xs, *r->kind, r->entries, n)) return 0;
  } else {
    if (!oncrpc::xdr_counted_array(xs, &r->entries, &r->entriesLength, bound, r->kind->size,
                                   r->kind->routine, 0))
      return 0;
    // The array holds exactly as many entries as its count item says.
    if (xs->op == kXdrDecode && r->entriesLength != bound) return 0;
  }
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

int xdr_RightEntry(XdrStream* xs, RightEntry* e) { return RightLayout::routine(xs, e); }
int xdr_RoleEntry(XdrStream* xs, RoleEntry* e) { return RoleLayout::routine(xs, e); }
int xdr_RoleEntryEx(XdrStream* xs, RoleEntryEx* e) { return RoleExLayout::routine(xs, e); }

const EntryKind kRightEntries{sizeof(RightEntry), kRightEntryWireSize, xdr_as_proc<xdr_RightEntry>,
                              RightLayout::run};
const EntryKind kRoleEntries{sizeof(RoleEntry), kRoleEntryWireSize, xdr_as_proc<xdr_RoleEntry>,
                             RoleLayout::run};
const EntryKind kRoleEntriesEx{sizeof(RoleEntryEx), kRoleEntryExWireSize,
                               xdr_as_proc<xdr_RoleEntryEx>, RoleExLayout::run};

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
