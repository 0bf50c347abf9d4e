// Database start and stop (also through the failover-cluster procedures)
// and the failover-cluster query.
#include "core/call.h"
#include "protocol/common_records.h"
#include "service/service_calls.h"
#include "talvane_admin.h"

namespace {

using namespace talvane;

// A start or stop may take the server up to an hour (the table's timeout).
int32_t start_stop(const char* server, Procedure procedure, int32_t option) {
  return run_frame(server, frame_of(procedure), [&](const CallContext& context) {
    // Procedures 4, 5, 43 and 44 send byte for byte the same request.
    return call_with_value(procedure, context, option);
  });
}

}  // namespace

extern "C" int32_t TALVANE_ADMIN_CALL StartRemoteTalvane(const char* server, int32_t,
                                                         int32_t option) {
  return start_stop(server, kProcStartTalvane, option);
}

extern "C" int32_t TALVANE_ADMIN_CALL StopRemoteTalvane(const char* server, int32_t,
                                                        int32_t option) {
  return start_stop(server, kProcStopTalvane, option);
}

extern "C" int32_t TALVANE_ADMIN_CALL StartRemoteTalvaneFromCluster(const char* server, int32_t,
                                                                    int32_t option) {
  return start_stop(server, kProcStartTalvaneFromCluster, option);
}

extern "C" int32_t TALVANE_ADMIN_CALL StopRemoteTalvaneFromCluster(const char* server, int32_t,
                                                                   int32_t option) {
  return start_stop(server, kProcStopTalvaneFromCluster, option);
}

extern "C" int32_t TALVANE_ADMIN_CALL GetRemoteIsInFailoverCluster(const char* server, int32_t,
                                                                   int32_t* isInCluster) {
  return service::reading_export(server, kProcIsInFailoverCluster, isInCluster);
}
