// Small records that many procedures share.
#pragma once

#include <cstdint>

#include "protocol/record_items.h"

namespace talvane {

// An argument record with no field but the reserved word (procedures 32,
// 33 and 40): one 32-bit integer on the wire.
struct ReservedWordRequest {
  int32_t reservedWord;
};
using VersionRequest = ReservedWordRequest;

// Result of procedure 33: the optional version word, no status.
struct VersionReply {
  int32_t* serverVersion;
};

// A result that holds only the server's status.
struct StatusReply {
  int32_t status;
};

// The caller's credentials and one integer.
struct ValueRequest {
  CallerCredentials credentials;
  int32_t value;
};

// A status and one optional integer.
struct ValueReply {
  int32_t status;
  int32_t* value;
};

int xdr_void(XdrStream* xs, void* record);
int xdr_ReservedWordRequest(XdrStream* xs, ReservedWordRequest* r);
int xdr_VersionReply(XdrStream* xs, VersionReply* r);
int xdr_StatusReply(XdrStream* xs, StatusReply* r);
int xdr_ValueRequest(XdrStream* xs, ValueRequest* r);
int xdr_ValueReply(XdrStream* xs, ValueReply* r);

}  // namespace talvane
