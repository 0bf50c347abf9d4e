#include "protocol/service_records.h"

#include <cstdint>

namespace talvane {

namespace {

// A byte count taken from a caller's 32-bit signed length: one with the
// top bit set is no length, so the record fails rather than read (or,
// decoding, allocate) gigabytes.
bool plausible_length(uint32_t length) { return length <= uint32_t{INT32_MAX}; }

int account_query(XdrStream* xs, AccountQuery* r) {
  return xdr_CallerCredentials(xs, &r->credentials) && xdr_optional_int(xs, &r->domainNameSize) &&
         xdr_optional_int(xs, &r->userNameSize);
}

int account_reply(XdrStream* xs, AccountReply* r) {
  // The names are bounded by the length items, so those come off the wire
  // first. The names are never allocated: the free pass releases the two
  // length items alone and leaves the preset buffers be.
  return xdr_optional_int(xs, &r->domainNameLength) && xdr_optional_int(xs, &r->userNameLength) &&
         oncrpc::xdr_int32(xs, &r->status) &&
         xdr_reply_text(xs, &r->domainName, r->domainNameLength, r->domainNameDecoding,
                        &r->domainNameCount, LengthOverRoom::kBytesDecide) &&
         xdr_reply_text(xs, &r->userName, r->userNameLength, r->userNameDecoding, &r->userNameCount,
                        LengthOverRoom::kBytesDecide);
}

int account_update(XdrStream* xs, AccountUpdate* r) {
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

int exclusive_use_request(XdrStream* xs, ExclusiveUseRequest* r) {
  return xdr_CallerCredentials(xs, &r->credentials) && oncrpc::xdr_int16(xs, &r->getExclusive) &&
         xdr_optional_int(xs, &r->lockId);
}

int exclusive_use_reply(XdrStream* xs, ExclusiveUseReply* r) {
  return oncrpc::xdr_int32(xs, &r->status) && xdr_optional_int(xs, &r->lockId);
}

}  // namespace

int xdr_AccountQuery(XdrStream* xs, AccountQuery* r) {
  return released_on_failure(xs, account_query, r);
}
int xdr_AccountReply(XdrStream* xs, AccountReply* r) {
  return released_on_failure(xs, account_reply, r);
}
int xdr_AccountUpdate(XdrStream* xs, AccountUpdate* r) {
  return released_on_failure(xs, account_update, r);
}
int xdr_ExclusiveUseRequest(XdrStream* xs, ExclusiveUseRequest* r) {
  return released_on_failure(xs, exclusive_use_request, r);
}
int xdr_ExclusiveUseReply(XdrStream* xs, ExclusiveUseReply* r) {
  return released_on_failure(xs, exclusive_use_reply, r);
}

}  // namespace talvane
