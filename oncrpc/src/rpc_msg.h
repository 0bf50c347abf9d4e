// RPC message constants (RFC 5531) shared by the client and server halves.
#pragma once

#include <cstdint>

#include "oncrpc/big_endian.h"
#include "oncrpc/xdr.h"

namespace oncrpc {
namespace rpc {

constexpr uint32_t kRpcVersion = 2;
constexpr uint32_t kCall = 0;
constexpr uint32_t kReply = 1;
constexpr uint32_t kMsgAccepted = 0;
constexpr uint32_t kMsgDenied = 1;
constexpr uint32_t kRpcMismatch = 0;
constexpr uint32_t kAuthError = 1;
constexpr uint32_t kAuthNone = 0;
constexpr uint32_t kMaxAuthBytes = 400;
constexpr uint32_t kLastFragment = 0x80000000u;
constexpr uint32_t kMaxFragment = 0x7FFFFFFFu;
constexpr size_t kMarkSize = 4;

// Skip an opaque_auth (flavor, body of at most 400 bytes, padding).
inline bool skip_auth(XdrStream* xs) {
  uint32_t flavor;
  uint32_t length;
  if (!xdr_uint32(xs, &flavor) || !xdr_uint32(xs, &length) || length > kMaxAuthBytes) return false;
  return xdr_skip_bytes(xs, (length + 3u) & ~3u);
}

// Fill in the record mark of a single-fragment record whose body follows
// the buffer's 4 reserved front bytes. False when the record is too long.
inline bool mark_record(XdrEncodeBuffer* out) {
  size_t body = out->size() - kMarkSize;
  if (out->failed() || out->bytes() == nullptr || body > kMaxFragment) return false;
  store_be32(out->bytes(), kLastFragment | static_cast<uint32_t>(body));
  return true;
}

}  // namespace rpc
}  // namespace oncrpc
