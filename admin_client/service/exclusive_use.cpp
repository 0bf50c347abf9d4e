// Taking and giving back exclusive use of the task server.
#include "core/call.h"
#include "protocol/service_records.h"
#include "service/service_calls.h"
#include "talvane_admin.h"

namespace {

using namespace talvane;

int32_t exclusive_use_call(const CallContext& context, int16_t getExclusive, int32_t* lockId) {
  // A take always carries a present lock id of 0 (the caller's integer,
  // preset); a give presents the caller's, or none.
  ExclusiveUseRequest request{context.caller(), getExclusive, lockId};
  return call_and_copy<xdr_ExclusiveUseRequest, xdr_ExclusiveUseReply>(
      kProcExclusiveUse, &request, kNothing,
      [&](const ExclusiveUseReply& r) { copy_present(lockId, r.lockId); });
}

}  // namespace

extern "C" int32_t TALVANE_ADMIN_CALL GetGiveRemoteTaskServExclUse(const char* server, int32_t,
                                                                   int16_t getExclusive,
                                                                   int32_t* lockId) {
  // A take without an integer for the lock id would leave the server
  // locked with its id lost: refused before anything is opened.
  if (getExclusive != 0 && lockId == nullptr) return TALVANE_ADMIN_E_ENCODE;
  if (getExclusive != 0) *lockId = 0;
  return run_frame(server, frame_of(kProcExclusiveUse), [&](const CallContext& context) {
    return exclusive_use_call(context, getExclusive, lockId);
  });
}
