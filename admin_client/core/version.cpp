#include "core/version.h"

#include "core/frame.h"
#include "protocol/common_records.h"
#include "talvane_admin.h"

namespace {

constexpr uint32_t kBit28 = 0x10000000u;

void query(int32_t* version, bool keepBit28) {
  using namespace talvane;
  VersionRequest request{};
  VersionReply reply{};
  int32_t code = 0;
  if (!call_procedure(kProcServerVersion, xdr_as_proc<xdr_ReservedWordRequest>, &request,
                      xdr_as_proc<xdr_VersionReply>, &reply, &code)) {
    if (version != nullptr) *version = 1;
    return;
  }
  // An answer without a version word counts as the oldest server. The reply
  // is released before the caller's variable is written.
  uint32_t word = reply.serverVersion != nullptr ? static_cast<uint32_t>(*reply.serverVersion) : 1u;
  talvane_admin_free_result(nullptr, xdr_as_proc<xdr_VersionReply>, &reply);
  if (!keepBit28) word &= ~kBit28;
  if (version != nullptr) *version = static_cast<int32_t>(word);
}

int32_t version_export(const char* server, int32_t* version, bool keepBit28) {
  return talvane::run_frame(server, talvane::kNoCredentials,
                            [&](const talvane::CallContext&) -> int32_t {
                              query(version, keepBit28);
                              return TALVANE_ADMIN_OK;
                            });
}

}  // namespace

void talvane_admin_server_version(int32_t* version) { query(version, false); }
void talvane_admin_server_version_raw(int32_t* version) { query(version, true); }

extern "C" int32_t TALVANE_ADMIN_CALL GetRemoteTskServerRPCServerVersion(const char* server,
                                                                         int32_t,
                                                                         int32_t* version) {
  return version_export(server, version, false);
}

extern "C" int32_t TALVANE_ADMIN_CALL GetRemoteTskServerRPCServerVersionEx(const char* server,
                                                                           int32_t,
                                                                           int32_t* version) {
  return version_export(server, version, true);
}
