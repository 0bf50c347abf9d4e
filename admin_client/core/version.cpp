#include "core/version.h"

#include "core/call.h"
#include "core/frame_state.h"
#include "protocol/common_records.h"
#include "talvane_admin.h"

namespace {

constexpr uint32_t kBit28 = 0x10000000u;

// A query that fails in the exchange reports 1: the oldest server. One
// that ran out of memory here is no answer and reports nothing.
int32_t query(int32_t* version, bool keepBit28) {
  using namespace talvane;
  VersionRequest request{};
  // An answer without a version word counts as the oldest server.
  uint32_t word = 1;
  try {
    const int32_t code = call_and_copy<xdr_ReservedWordRequest, xdr_VersionReply>(
        kProcServerVersion, &request, kNothing, [&](const VersionReply& r) {
          if (r.serverVersion != nullptr) word = static_cast<uint32_t>(*r.serverVersion);
        });
    if (code == TALVANE_ADMIN_E_NO_MEMORY) return code;
    // The caller of the export sees the oldest server; the state keeps
    // what the exchange really gave.
    frame_state().versionCode = code;
    if (code != TALVANE_ADMIN_OK) word = 1;
  } catch (const std::bad_alloc&) {
    return TALVANE_ADMIN_E_NO_MEMORY;
  }
  if (!keepBit28) word &= ~kBit28;
  if (version != nullptr) *version = static_cast<int32_t>(word);
  return TALVANE_ADMIN_OK;
}

int32_t version_export(const char* server, int32_t* version, bool keepBit28) {
  return talvane::run_frame(
      server, talvane::frame_of(talvane::kProcServerVersion),
      [&](const talvane::CallContext&) -> int32_t { return query(version, keepBit28); });
}

}  // namespace

// Opens no frame of its own, so a handle must already be current.
int32_t talvane_admin_server_version(int32_t* version) { return query(version, false); }
int32_t talvane_admin_server_version_raw(int32_t* version) { return query(version, true); }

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
