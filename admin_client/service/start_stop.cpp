// Database start and stop (also through the failover-cluster procedures)
// and the failover-cluster query.
#include "core/call.h"
#include "protocol/common_records.h"
#include "service/service_calls.h"
#include "talvane_admin.h"

// Procedures 4, 5, 43 and 44 send byte for byte the same request; a start
// or stop may take the server up to an hour (the table's timeout).

using namespace talvane;

extern "C" int32_t TALVANE_ADMIN_CALL StartRemoteTalvane(const char* server, int32_t,
                                                         int32_t option) {
  return value_export(server, kProcStartTalvane, option);
}

extern "C" int32_t TALVANE_ADMIN_CALL StopRemoteTalvane(const char* server, int32_t,
                                                        int32_t option) {
  return value_export(server, kProcStopTalvane, option);
}

extern "C" int32_t TALVANE_ADMIN_CALL StartRemoteTalvaneFromCluster(const char* server, int32_t,
                                                                    int32_t option) {
  return value_export(server, kProcStartTalvaneFromCluster, option);
}

extern "C" int32_t TALVANE_ADMIN_CALL StopRemoteTalvaneFromCluster(const char* server, int32_t,
                                                                   int32_t option) {
  return value_export(server, kProcStopTalvaneFromCluster, option);
}

extern "C" int32_t TALVANE_ADMIN_CALL GetRemoteIsInFailoverCluster(const char* server, int32_t,
                                                                   int32_t* isInCluster) {
  return service::reading_export(server, kProcIsInFailoverCluster, isInCluster);
}
