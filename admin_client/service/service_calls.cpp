#include "service/service_calls.h"

#include "core/call.h"
#include "protocol/common_records.h"

namespace talvane::service {

int32_t read_value(uint32_t procedure, const CallContext& context, int32_t* out) {
  CallerCredentials request = context.caller();
  return call_and_copy<xdr_CallerCredentials, xdr_ValueReply>(
      procedure, &request, kNothing, [&](const ValueReply& r) { copy_present(out, r.value); });
}

int32_t reading_export(const char* server, Procedure procedure, int32_t* out) {
  // The preset is skipped for a null pointer, which then receives nothing.
  if (out != nullptr) *out = 0;
  return run_frame(server, frame_of(procedure),
                   [&](const CallContext& context) { return read_value(procedure, context, out); });
}

}  // namespace talvane::service
