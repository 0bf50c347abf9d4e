// Records of the database service procedures: the accounts (1, 2, 3) and
// exclusive use (6). Start, stop, status and state use the shared
// ValueRequest, StatusReply and ValueReply; the bare readings (7, 25, 26,
// 45) send CallerCredentials alone.
#pragma once

#include <cstdint>

#include "protocol/record_items.h"

namespace talvane {

// Request of procedures 1 and 3: the room in the caller's two buffers.
// Wire: callerDomainLength, callerUserLength, reservedWord, callerDomain,
// callerUser, domainNameSize (optional), userNameSize (optional).
struct AccountQuery {
  CallerCredentials credentials;
  int32_t* domainNameSize;  // the caller's own integer; null sends it absent
  int32_t* userNameSize;
};

// Reply of procedures 1 and 3. Wire: domainNameLength (optional),
// userNameLength (optional), status, domainName, userName; each name's
// count must not exceed its length item. Each name decodes with its
// decoding (xdr_reply_text): never past its room (more bytes than the room
// fail the record), into its memory when wanted without a preset buffer.
struct AccountReply {
  int32_t status;
  char* domainName;  // memory of the call's own (preset or taken), or null
  int32_t* domainNameLength;
  char* userName;
  int32_t* userNameLength;
  uint32_t domainNameCount = 0;  // the names' own counts: bytes decoded
  uint32_t userNameCount = 0;
  const ReplyDecoding* domainNameDecoding = nullptr;  // not on the wire
  const ReplyDecoding* userNameDecoding = nullptr;    // not on the wire
};

// Request of procedure 2: the new system account, as the caller gives it.
// Wire: callerDomainLength, callerUserLength, domainNameLength,
// userNameLength, reservedWord, callerDomain, callerUser, domainName,
// userName.
struct AccountUpdate {
  CallerCredentials credentials;
  char* domainName;
  uint32_t domainNameLength;
  char* userName;
  uint32_t userNameLength;
};

// Request of procedure 6. Wire: the credential items, getExclusive (one
// 4-byte unit, sign-extended), lockId (optional).
struct ExclusiveUseRequest {
  CallerCredentials credentials;
  int16_t getExclusive;  // nonzero takes exclusive use, 0 gives it back
  int32_t* lockId;       // the caller's own integer; null sends it absent
};

// Reply of procedure 6. Wire: status, lockId (optional).
struct ExclusiveUseReply {
  int32_t status;
  int32_t* lockId;
};

int xdr_AccountQuery(XdrStream* xs, AccountQuery* r);
int xdr_AccountReply(XdrStream* xs, AccountReply* r);
int xdr_AccountUpdate(XdrStream* xs, AccountUpdate* r);
int xdr_ExclusiveUseRequest(XdrStream* xs, ExclusiveUseRequest* r);
int xdr_ExclusiveUseReply(XdrStream* xs, ExclusiveUseReply* r);

}  // namespace talvane
