#include "protocol/service_records.h"

#include <cstdint>

namespace talvane {

namespace {

// A byte count taken from a caller's 32-bit signed length: one with the
// top bit set is no length, so the record fails rather than read (or,
// decoding, allocate) gigabytes.
bool plausible_length(uint32_t length) { return length <= uint32_t{INT32_MAX}; }

}  // namespace

int xdr_AccountQuery(XdrStream* xs, AccountQuery* r) {
  return xdr_CallerCredentials(xs, &r->credentials) && xdr_optional_int(xs, &r->domainNameSize) &&
         xdr_optional_int(xs, &r->userNameSize);
}

int xdr_AccountReply(XdrStream* xs, AccountReply* r) {
  // The names are bounded by the length items, so those come off the wire
  // first. The names are never allocated: the free pass releases the two
  // length items alone and leaves the preset buffers be.
  return xdr_optional_int(xs, &r->domainNameLength) && xdr_optional_int(xs, &r->userNameLength) &&
         oncrpc::xdr_int32(xs, &r->status) &&
         xdr_reply_text(xs, &r->domainName, r->domainNameLength, r->domainNameRoom,
                        &r->domainNameCount) &&
         xdr_reply_text(xs, &r->userName, r->userNameLength, r->userNameRoom, &r->userNameCount);
}

int xdr_AccountUpdate(XdrStream* xs, AccountUpdate* r) {
  if (!xdr_credential_lengths(xs, &r->credentials) ||
      !oncrpc::xdr_uint32(xs, &r->domainNameLength) || !oncrpc::xdr_uint32(xs, &r->userNameLength))
    return 0;
  if (xs->op != oncrpc::kXdrFree &&
      (!plausible_length(r->domainNameLength) || !plausible_length(r->userNameLength)))
    return 0;
  return xdr_credential_body(xs, &r->credentials) &&
         xdr_argument_text(xs, &r->domainName, &r->domainNameLength) &&
         xdr_argument_text(xs, &r->userName, &r->userNameLength);
}

int xdr_ExclusiveUseRequest(XdrStream* xs, ExclusiveUseRequest* r) {
  return xdr_CallerCredentials(xs, &r->credentials) && oncrpc::xdr_int16(xs, &r->getExclusive) &&
         xdr_optional_int(xs, &r->lockId);
}

int xdr_ExclusiveUseReply(XdrStream* xs, ExclusiveUseReply* r) {
  return oncrpc::xdr_int32(xs, &r->status) && xdr_optional_int(xs, &r->lockId);
}

}  // namespace talvane
