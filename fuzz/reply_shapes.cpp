/*
 * Each shape function builds a zeroed reply record, points its text or array fields at caller
 * memory, has the `decode` callback fill it, copies out what arrived and releases the record. The
 * first bytes of an input become rooms and missing-argument flags, and the table at the end leads
 * from an index or a name to a shape. Caller memory comes from guarded buffers that the shapes
 * share, and the list shapes also share one array pointer, so two runs must not overlap. After a
 * successful decode a text pointer is cleared before the release; after a failed one it stays.
 */
#include "reply_shapes.h"

#include <cstring>

#include "guard_page.h"
#include "protocol/common_records.h"
#include "protocol/security_records.h"
#include "protocol/service_records.h"
#include "protocol/tasks_records.h"
#include "security/entry_lists.h"

namespace fuzzing {
namespace {

using namespace talvane;

// List rooms are taken modulo this, so they run from 0 to 255 entries.
constexpr uint32_t kMaxEntries = 256;

// The buffers are built at the first call and reused by later runs. `which` is not checked and
// must be 0 to 2.
GuardedBuffer& guarded(int which) {
  static GuardedBuffer buffers[3];
  return buffers[which];
}

// The caller's text buffer and its size, as an export would have them.
// Made in place, never copied: sizeArg points at its own size.
struct TextArg {
  // `i` picks both the setup slot and the guarded buffer, so two texts of one reply need different
  // indexes. Either argument can be missing without the other.
  TextArg(const CallerSetup& s, int i)
      : buffer(s.noBuffer[i] ? nullptr : guarded(i).room(s.room[i])),
        size(static_cast<int32_t>(s.room[i])),
        sizeArg(s.noSize[i] ? nullptr : &size),
        decoding{room_of(sizeArg), nullptr} {}
  TextArg(const TextArg&) = delete;
  TextArg& operator=(const TextArg&) = delete;

  char* buffer;
  // Holds the room before the call and is the target of the size copied out after it.
  int32_t size;
  int32_t* sizeArg;
  // The reply record keeps a pointer to this, so the TextArg must outlive both decode and release.
  ReplyDecoding decoding;  // the room; the text goes to the preset buffer
};

// A failed decode is released with the caller's pointers still in place,
// as the call loop does; a decoded one after the copy-out, without them.
template <auto Routine, class Record>
void release(Record* r) {
  oncrpc::xdr_free(xdr_as_proc<Routine>, r);
}

void status(const CallerSetup&, const Decode& decode) {
  StatusReply r{};
  decode(xdr_as_proc<xdr_StatusReply>, &r);
  release<xdr_StatusReply>(&r);
}

void value(const CallerSetup&, const Decode& decode) {
  ValueReply r{};
  int32_t out = 0;
  // Copy-out happens only after a complete decode; a record left half filled goes straight to the
  // release.
  if (decode(xdr_as_proc<xdr_ValueReply>, &r)) copy_present(&out, r.value);
  release<xdr_ValueReply>(&r);
}

void version(const CallerSetup&, const Decode& decode) {
  VersionReply r{};
  int32_t out = 1;
  if (decode(xdr_as_proc<xdr_VersionReply>, &r)) copy_present(&out, r.serverVersion);
  release<xdr_VersionReply>(&r);
}

void exclusive_use(const CallerSetup&, const Decode& decode) {
  ExclusiveUseReply r{};
  int32_t out = 0;
  if (decode(xdr_as_proc<xdr_ExclusiveUseReply>, &r)) copy_present(&out, r.lockId);
  release<xdr_ExclusiveUseReply>(&r);
}

void db_permis(const CallerSetup&, const Decode& decode) {
  DbPermisReply r{};
  int32_t a = 0, b = 0;
  if (decode(xdr_as_proc<xdr_DbPermisReply>, &r)) {
    copy_present(&a, r.permisValue1);
    copy_present(&b, r.permisValue2);
  }
  release<xdr_DbPermisReply>(&r);
}

void account(const CallerSetup& s, const Decode& decode) {
  TextArg d(s, 0), u(s, 1);
  AccountReply r{};
  r.domainName = d.buffer;
  r.domainNameDecoding = &d.decoding;
  r.userName = u.buffer;
  r.userNameDecoding = &u.decoding;
  if (decode(xdr_as_proc<xdr_AccountReply>, &r)) {
    copy_present(d.sizeArg, r.domainNameLength);
    copy_present(u.sizeArg, r.userNameLength);
    // The texts lie in the caller's buffers, so the record must let go of them, or the release
    // would find pointers to memory it does not own.
    r.domainName = nullptr;
    r.userName = nullptr;
  }
  release<xdr_AccountReply>(&r);
}

void task_list(const CallerSetup& s, const Decode& decode) {
  TextArg t(s, 0);
  ListReply r{};
  r.data = t.buffer;
  r.dataDecoding = &t.decoding;
  if (decode(xdr_as_proc<xdr_ListReply>, &r)) {
    copy_present(t.sizeArg, r.dataSize);
    r.data = nullptr;
  }
  release<xdr_ListReply>(&r);
}

void db_version(const CallerSetup& s, const Decode& decode) {
  TextArg t(s, 0);
  DbVersionReply r{};
  r.versionText = t.buffer;
  r.versionTextDecoding = &t.decoding;
  int32_t v = 0;
  if (decode(xdr_as_proc<xdr_DbVersionReply>, &r)) {
    copy_present(&v, r.version1);
    copy_present(t.sizeArg, r.versionTextSize);
    r.versionText = nullptr;
  }
  release<xdr_DbVersionReply>(&r);
}

void audit_trail(const CallerSetup& s, const Decode& decode) {
  TextArg a(s, 0), b(s, 1);
  AuditTrailReply r{};
  r.auditText1 = a.buffer;
  r.auditText1Decoding = &a.decoding;
  r.auditText2 = b.buffer;
  r.auditText2Decoding = &b.decoding;
  if (decode(xdr_as_proc<xdr_AuditTrailReply>, &r)) {
    copy_present(a.sizeArg, r.auditText1Size);
    copy_present(b.sizeArg, r.auditText2Size);
    r.auditText1 = nullptr;
    r.auditText2 = nullptr;
  }
  release<xdr_AuditTrailReply>(&r);
}

void audit_update(const CallerSetup& s, const Decode& decode) {
  TextArg t(s, 0);
  AuditTrailUpdateReply r{};
  r.replyText = t.buffer;
  r.replyTextDecoding = &t.decoding;
  if (decode(xdr_as_proc<xdr_AuditTrailUpdateReply>, &r)) {
    copy_present(t.sizeArg, r.replyTextSize);
    r.replyText = nullptr;
  }
  release<xdr_AuditTrailUpdateReply>(&r);
}

void bpc(const CallerSetup& s, const Decode& decode) {
  TextArg w(s, 0), d(s, 1);
  BpcReply r{};
  r.workspace = w.buffer;
  r.workspaceDecoding = &w.decoding;
  r.activeDate = d.buffer;
  r.activeDateDecoding = &d.decoding;
  if (decode(xdr_as_proc<xdr_BpcReply>, &r)) {
    copy_present(w.sizeArg, r.workspaceSize);
    copy_present(d.sizeArg, r.activeDateSize);
    // The needed size goes to the same place as the size above, so it has to come second: with a
    // size of 0 and a needed size of 512, the caller ends up with 512.
    if (r.status == -147) copy_present(w.sizeArg, r.workspaceSizeNeeded);
    r.workspace = nullptr;
    r.activeDate = nullptr;
  }
  release<xdr_BpcReply>(&r);
}

// The caller's array of the list being decoded, as its reply memory.
char* listArray = nullptr;
// The size asked for is ignored. Only a size is passed in, so entry_list must set listArray before
// it decodes.
void* list_array(size_t) { return listArray; }

// A list reply straight into the caller's array of `room` entries, as
// the list call routine decodes it; for the 32-byte kinds then widened
// into the caller's records as the Ex exports do on an older server.
template <class Entry, class Wide>
void entry_list(const CallerSetup& s, const Decode& decode, const EntryKind& kind,
                security::EntryCopy widen) {
  // Setup bytes 05 01 read as 261, which gives a room of 5 entries.
  const uint32_t room = s.room[0] % kMaxEntries;
  int32_t count = static_cast<int32_t>(room);
  int32_t total = -1;
  int32_t* countArg = s.noSize[0] ? nullptr : &count;
  auto* entries =
      s.noBuffer[0] ? nullptr : reinterpret_cast<Entry*>(guarded(0).room(room * sizeof(Entry)));
  // The entries decode into the caller's array itself, guard page behind.
  listArray = reinterpret_cast<char*>(entries);
  // The record points at this local, so both paths below release the record before returning.
  const EntryListDecoding decoding{room_of(countArg), entries != nullptr ? list_array : nullptr};
  EntryListReply r{};
  r.kind = &kind;
  r.decoding = &decoding;
  if (!decode(xdr_as_proc<xdr_EntryListReply>, &r)) {
    release<xdr_EntryListReply>(&r);
    return;
  }
  // From here count may hold the server's figure instead of the room, which is why the wide array
  // below is sized from `room`.
  copy_present(countArg, r.entryCount);
  // Without a caller array nothing was stored for the caller, so widening is told of 0 entries
  // whatever the reply carried.
  const uint32_t received = entries != nullptr ? r.entriesLength : 0;
  copy_present(&total, r.totalCount);
  const int32_t result = r.status;
  // Length, total and status are saved above because the record is not read after this. The
  // widening still reads the entries, so the release has to leave the caller's array alone.
  release<xdr_EntryListReply>(&r);
  // Slot 1 of the setup serves the wide array here, and its own guarded buffer keeps it apart from
  // the entries being read.
  if (widen != nullptr && !s.noBuffer[1]) {
    auto* wide = reinterpret_cast<Wide*>(guarded(1).room(room * sizeof(Wide)));
    widen(result, countArg, &total, received, entries, wide);
  }
}

void rights(const CallerSetup& s, const Decode& decode) {
  entry_list<RightEntry, RightEntry>(s, decode, kRightEntries, security::older_rights);
}

void roles(const CallerSetup& s, const Decode& decode) {
  entry_list<RoleEntry, RoleEntryEx>(s, decode, kRoleEntries, security::older_roles);
}

// No widening step, so the second setup slot has no effect.
void roles_ex(const CallerSetup& s, const Decode& decode) {
  entry_list<RoleEntryEx, RoleEntryEx>(s, decode, kRoleEntriesEx, nullptr);
}

// The record target picks by position and derives its read size from the count. With 14 shapes,
// byte 33 means index 5 (account) and reads of 2 bytes; adding or moving a row changes what saved
// inputs reach.
const Shape kShapes[] = {
    {"status", status},
    {"value", value},
    {"version", version},
    {"exclusive_use", exclusive_use},
    {"db_permis", db_permis},
    {"account", account},
    {"task_list", task_list},
    {"db_version", db_version},
    {"audit_trail", audit_trail},
    {"audit_update", audit_update},
    {"bpc", bpc},
    {"rights", rights},
    {"roles", roles},
    {"roles_ex", roles_ex},
};

}  // namespace

// Reads exactly kSetupBytes bytes, so the caller checks the length first. Bytes 10 00 05 01 06
// (hex) give rooms 16 and 261, no size for slot 0 and no buffer for slot 1. The upper four flag
// bits are ignored.
CallerSetup setup_from(const uint8_t* b) {
  CallerSetup s{};
  s.room[0] = uint32_t{b[0]} | uint32_t{b[1]} << 8;
  s.room[1] = uint32_t{b[2]} | uint32_t{b[3]} << 8;
  s.noBuffer[0] = (b[4] & 1) != 0;
  s.noSize[0] = (b[4] & 2) != 0;
  s.noBuffer[1] = (b[4] & 4) != 0;
  s.noSize[1] = (b[4] & 8) != 0;
  return s;
}

const Shape* shapes(size_t* count) {
  *count = sizeof kShapes / sizeof kShapes[0];
  return kShapes;
}

// The match is exact, including case; null means no such shape.
const Shape* find_shape(const char* name) {
  for (const Shape& s : kShapes) {
    if (std::strcmp(s.name, name) == 0) return &s;
  }
  return nullptr;
}

}  // namespace fuzzing
