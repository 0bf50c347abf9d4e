// Pieces the service exports share: the request opening made from what
// the frame hands over, and the readings of one optional integer.
#pragma once

#include <cstdint>

#include "core/call.h"
#include "protocol/record_items.h"

namespace talvane::service {

// Call routine of a reading that sends the credentials alone and answers
// a ValueReply: a present value goes into *out (when out is not null).
int32_t read_value(uint32_t procedure, const CallContext& context, int32_t* out);

// A reading export: 0 into *out before the mutex, then the plain frame
// around read_value.
int32_t reading_export(const char* server, Procedure procedure, int32_t* out);

}  // namespace talvane::service
