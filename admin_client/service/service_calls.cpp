#include "service/service_calls.h"

#include "protocol/common_records.h"

namespace talvane::service {

int32_t read_value(uint32_t procedure, const CallContext& context, int32_t* out) {
  CallerCredentials request = context.caller();
  ValueReply reply{};
  int32_t code = 0;
  if (!call_procedure(procedure, xdr_as_proc<xdr_CallerCredentials>, &request,
                      xdr_as_proc<xdr_ValueReply>, &reply, &code))
    return code;
  copy_present(out, reply.value);
  int32_t status = reply.status;
  talvane_admin_free_result(nullptr, xdr_as_proc<xdr_ValueReply>, &reply);
  return status;
}

int32_t reading_export(const char* server, uint32_t procedure, int32_t* out) {
  // The preset is skipped for a null pointer, which then receives nothing.
  if (out != nullptr) *out = 0;
  return run_frame(server, kPlainCall,
                   [&](const CallContext& context) { return read_value(procedure, context, out); });
}

}  // namespace talvane::service
