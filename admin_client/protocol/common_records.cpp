#include "protocol/common_records.h"

namespace talvane {

int xdr_void(XdrStream*, void*) { return 1; }

int xdr_ReservedWordRequest(XdrStream* xs, ReservedWordRequest* r) {
  return xdr_reserved_word(xs, &r->reservedWord);
}

int xdr_VersionReply(XdrStream* xs, VersionReply* r) {
  return xdr_optional_int(xs, &r->serverVersion);  // one item: nothing else to release
}

int xdr_StatusReply(XdrStream* xs, StatusReply* r) { return oncrpc::xdr_int32(xs, &r->status); }

namespace {
int value_request(XdrStream* xs, ValueRequest* r) {
  return xdr_CallerCredentials(xs, &r->credentials) && oncrpc::xdr_int32(xs, &r->value);
}
}  // namespace

int xdr_ValueRequest(XdrStream* xs, ValueRequest* r) {
  return released_on_failure(xs, value_request, r);
}

int xdr_ValueReply(XdrStream* xs, ValueReply* r) {
  // The optional value is the last item: a failed decode holds nothing.
  return oncrpc::xdr_int32(xs, &r->status) && xdr_optional_int(xs, &r->value);
}

}  // namespace talvane
