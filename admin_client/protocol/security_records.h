// Records of the database settings and security procedures: database
// facts, audit trail and clock (17 to 20, 40), BPC parameters (38, 39),
// rights and roles lists (28, 31, 32, 34, 37) and the database access
// control list (29, 30, 35, 36). Each routine lays its record out in wire
// order and serves all three directions: the library encodes requests and
// decodes replies, the simulator the other way round.
//
// Reply texts are decoded into memory of the call's own; the record
// carries each text's count (the bytes decoded) and, never on the wire, a
// pointer to its decoding: its room and where it decodes (xdr_reply_text).
// A reply whose length item exceeds that room, or whose bytes do, fails with
// kNoteRoomExceeded; bytes under a negative length item, or beyond their
// own length item, fail plainly (a negative item with no bytes is none).
// A decode that fails releases whatever it had allocated.
#pragma once

#include <cstddef>
#include <cstdint>

#include "include/talvane_admin.h"  // the entry records callers fill
#include "protocol/common_records.h"

namespace talvane {

// List entries: the name as a fixed vector of characters (one 4-byte unit
// each), then the integers.
constexpr uint32_t kRightEntryWireSize = 32 * 4 + 4;
constexpr uint32_t kRoleEntryWireSize = 32 * 4 + 8;
constexpr uint32_t kRoleEntryExWireSize = 64 * 4 + 8;

int xdr_RightEntry(XdrStream* xs, RightEntry* e);
int xdr_RoleEntry(XdrStream* xs, RoleEntry* e);
int xdr_RoleEntryEx(XdrStream* xs, RoleEntryEx* e);

// A decode of whole entries in place: converts the entries among the
// `bytes` at `wire` that are there whole, at most `count`, into `entries`,
// and returns how many.
using EntryRun = size_t (*)(const uint8_t* wire, size_t bytes, char* entries, size_t count);

// Which entry record an array holds: its size in memory and on the wire,
// its routine, and its run, which a list's decode into memory set aside
// uses for the entries that lie whole in the stream's span.
struct EntryKind {
  uint32_t size;
  uint32_t wireSize;
  XdrProc routine;
  EntryRun run;
};
extern const EntryKind kRightEntries;
extern const EntryKind kRoleEntries;
extern const EntryKind kRoleEntriesEx;

// Procedure 17: ValueRequest (the credentials and permisQuery) in,
// DbPermisReply out.
struct DbPermisReply {
  int32_t status;
  int32_t* permisValue1;
  int32_t* permisValue2;
};

// Procedure 18.
struct DbVersionRequest {
  CallerCredentials credentials;
  int32_t* versionTextSize;
};
struct DbVersionReply {
  int32_t status;
  int32_t* version1;
  int32_t* version2;
  int32_t* version3;
  char* versionText;
  int32_t* versionTextSize;
  uint32_t versionTextCount = 0;                       // the text's own count: bytes decoded
  const ReplyDecoding* versionTextDecoding = nullptr;  // not on the wire
};

// Procedure 19.
struct AuditTrailQuery {
  CallerCredentials credentials;
  int32_t* auditText1Size;
  int32_t* auditText2Size;
};
struct AuditTrailReply {
  int32_t status;
  int32_t* auditValue1;
  int32_t* auditValue2;
  char* auditText1;
  int32_t* auditText1Size;
  char* auditText2;
  int32_t* auditText2Size;
  uint32_t auditText1Count = 0;                       // the text's own count: bytes decoded
  uint32_t auditText2Count = 0;                       // the text's own count: bytes decoded
  const ReplyDecoding* auditText1Decoding = nullptr;  // not on the wire
  const ReplyDecoding* auditText2Decoding = nullptr;  // not on the wire
};

// Procedure 20.
struct AuditTrailUpdate {
  CallerCredentials credentials;
  int32_t auditValue1;
  int32_t auditValue2;
  int32_t* replyTextSize;
};
struct AuditTrailUpdateReply {
  int32_t status;
  int32_t* replyTextSize;
  char* replyText;
  uint32_t replyTextCount = 0;                       // the text's own count: bytes decoded
  const ReplyDecoding* replyTextDecoding = nullptr;  // not on the wire
};

// Procedure 40: ReservedWordRequest in, ValueReply (status, clockStatus)
// out.

// Procedure 38.
struct BpcQuery {
  CallerCredentials credentials;
  int32_t* workspaceSize;
  int32_t* activeDateSize;
};
struct BpcReply {
  int32_t status;
  char* workspace;
  int32_t* workspaceSize;
  int32_t* workspaceSizeNeeded;
  char* activeDate;
  int32_t* activeDateSize;
  uint32_t workspaceCount = 0;                        // the text's own count: bytes decoded
  uint32_t activeDateCount = 0;                       // the text's own count: bytes decoded
  const ReplyDecoding* workspaceDecoding = nullptr;   // not on the wire
  const ReplyDecoding* activeDateDecoding = nullptr;  // not on the wire
};

// Procedure 39 (reply: StatusReply).
struct BpcUpdate {
  CallerCredentials credentials;
  char* workspace;
  uint32_t workspaceLength;
  char* activeDate;
  uint32_t activeDateLength;
};

// Procedures 28, 31, 34 and 37. Procedure 32 takes a ReservedWordRequest
// and answers a StatusReply.
struct ListRequest {
  int32_t reservedWord;
  int32_t* entryCount;
};

// How the library decodes a list reply (never on the wire): at most
// `room` entries (the count the request carried), taken from `memory` once
// the count item is decoded.
using EntryListDecoding = ReplyDecoding;

// The reply of every list procedure (28, 31, 34, 37, 29, 35). `kind` says
// which entries the array holds and must be set before any direction.
// Decoding with `decoding` keeps the array within its room: a count item
// above the room fails with kNoteRoomExceeded, a negative one fails, and
// the array must hold exactly as many entries as its count item (none when
// the item is absent); the entries go to that many entries of its memory
// (kNoteNoMemory when there are none), which the free pass leaves alone.
// Without `decoding` the room is 0.
struct EntryListReply {
  int32_t status;
  int32_t* entryCount;
  uint32_t entriesLength;  // the array's own element count
  char* entries;
  int32_t* totalCount;
  const EntryKind* kind;              // not on the wire: the entry record
  const EntryListDecoding* decoding;  // not on the wire
};

// Procedures 29 and 35.
struct AclQuery {
  CallerCredentials credentials;
  int32_t* entryCount;
};

// Procedures 30 and 36 (reply: StatusReply). `kind` is kRoleEntries or
// kRoleEntriesEx and must be set before any direction. The array's count
// word is entryCount, and it is bounded by it.
struct AclUpdate {
  CallerCredentials credentials;
  int32_t entryCount;
  char* entries;
  const EntryKind* kind;  // not on the wire
};

int xdr_DbPermisReply(XdrStream* xs, DbPermisReply* r);
int xdr_DbVersionRequest(XdrStream* xs, DbVersionRequest* r);
int xdr_DbVersionReply(XdrStream* xs, DbVersionReply* r);
int xdr_AuditTrailQuery(XdrStream* xs, AuditTrailQuery* r);
int xdr_AuditTrailReply(XdrStream* xs, AuditTrailReply* r);
int xdr_AuditTrailUpdate(XdrStream* xs, AuditTrailUpdate* r);
int xdr_AuditTrailUpdateReply(XdrStream* xs, AuditTrailUpdateReply* r);
int xdr_BpcQuery(XdrStream* xs, BpcQuery* r);
int xdr_BpcReply(XdrStream* xs, BpcReply* r);
int xdr_BpcUpdate(XdrStream* xs, BpcUpdate* r);
int xdr_ListRequest(XdrStream* xs, ListRequest* r);
int xdr_EntryListReply(XdrStream* xs, EntryListReply* r);
int xdr_AclQuery(XdrStream* xs, AclQuery* r);
int xdr_AclUpdate(XdrStream* xs, AclUpdate* r);

}  // namespace talvane
