#include "protocol/common_records.h"

namespace talvane {

int xdr_void(XdrStream*, void*) { return 1; }

int xdr_ReservedWordRequest(XdrStream* xs, ReservedWordRequest* r) {
  return xdr_reserved_word(xs, &r->reservedWord);
}

int xdr_VersionReply(XdrStream* xs, VersionReply* r) {
  return xdr_optional_int(xs, &r->serverVersion);
}

int xdr_StatusReply(XdrStream* xs, StatusReply* r) { return oncrpc::xdr_int32(xs, &r->status); }

int xdr_ValueRequest(XdrStream* xs, ValueRequest* r) {
  return xdr_CallerCredentials(xs, &r->credentials) && oncrpc::xdr_int32(xs, &r->value);
}

int xdr_ValueReply(XdrStream* xs, ValueReply* r) {
  return oncrpc::xdr_int32(xs, &r->status) && xdr_optional_int(xs, &r->value);
}

}  // namespace talvane
