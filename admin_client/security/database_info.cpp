// Database facts, the audit trail configuration and the clock task's
// status (procedures 17, 18, 19, 20 and 40).
#include "core/frame.h"
#include "protocol/security_records.h"
#include "security/entry_lists.h"
#include "talvane_admin.h"

namespace {

using namespace talvane;

constexpr FrameVariant kAuditWrite{true, 600, false, 0};

int32_t db_permis(const CallContext& context, int32_t permisQuery, int32_t* permisValue1,
                  int32_t* permisValue2) {
  ValueRequest request{context.caller(), permisQuery};
  DbPermisReply reply{};
  int32_t code = 0;
  if (!call_procedure(kProcGetDBPermis, xdr_as_proc<xdr_ValueRequest>, &request,
                      xdr_as_proc<xdr_DbPermisReply>, &reply, &code))
    return code;
  copy_present(permisValue1, reply.permisValue1);
  copy_present(permisValue2, reply.permisValue2);
  int32_t status = reply.status;
  talvane_admin_free_result(nullptr, xdr_as_proc<xdr_DbPermisReply>, &reply);
  return status;
}

int32_t db_version(const CallContext& context, int32_t* version1, int32_t* version2,
                   int32_t* version3, char* versionText, int32_t* versionTextSize) {
  DbVersionRequest request{context.caller(), versionTextSize};
  DbVersionReply reply{};
  reply.versionText = versionText;
  reply.versionTextRoom = room_of(versionTextSize);
  int32_t code = 0;
  if (!call_procedure(kProcGetDBVersion, xdr_as_proc<xdr_DbVersionRequest>, &request,
                      xdr_as_proc<xdr_DbVersionReply>, &reply, &code))
    return code;
  copy_present(version1, reply.version1);
  copy_present(version2, reply.version2);
  copy_present(version3, reply.version3);
  copy_present(versionTextSize, reply.versionTextSize);
  int32_t status = reply.status;
  reply.versionText = nullptr;
  talvane_admin_free_result(nullptr, xdr_as_proc<xdr_DbVersionReply>, &reply);
  return status;
}

int32_t audit_trail(const CallContext& context, int32_t* auditValue1, int32_t* auditValue2,
                    char* auditText1, int32_t* auditText1Size, char* auditText2,
                    int32_t* auditText2Size) {
  AuditTrailQuery request{context.caller(), auditText1Size, auditText2Size};
  AuditTrailReply reply{};
  reply.auditText1 = auditText1;
  reply.auditText2 = auditText2;
  reply.auditText1Room = room_of(auditText1Size);
  reply.auditText2Room = room_of(auditText2Size);
  int32_t code = 0;
  if (!call_procedure(kProcGetAuditTrail, xdr_as_proc<xdr_AuditTrailQuery>, &request,
                      xdr_as_proc<xdr_AuditTrailReply>, &reply, &code))
    return code;
  copy_present(auditValue1, reply.auditValue1);
  copy_present(auditValue2, reply.auditValue2);
  copy_present(auditText1Size, reply.auditText1Size);
  copy_present(auditText2Size, reply.auditText2Size);
  int32_t status = reply.status;
  reply.auditText1 = nullptr;
  reply.auditText2 = nullptr;
  talvane_admin_free_result(nullptr, xdr_as_proc<xdr_AuditTrailReply>, &reply);
  return status;
}

int32_t set_audit_trail(const CallContext& context, int32_t auditValue1, int32_t auditValue2,
                        int32_t* replyTextSize, char* replyText) {
  AuditTrailUpdate request{context.caller(), auditValue1, auditValue2,
                           replyTextSize};
  AuditTrailUpdateReply reply{};
  reply.replyText = replyText;
  reply.replyTextRoom = room_of(replyTextSize);
  int32_t code = 0;
  if (!call_procedure(kProcSetAuditTrail, xdr_as_proc<xdr_AuditTrailUpdate>, &request,
                      xdr_as_proc<xdr_AuditTrailUpdateReply>, &reply, &code))
    return code;
  copy_present(replyTextSize, reply.replyTextSize);
  int32_t status = reply.status;
  reply.replyText = nullptr;
  talvane_admin_free_result(nullptr, xdr_as_proc<xdr_AuditTrailUpdateReply>, &reply);
  return status;
}

int32_t clock_status(int32_t* clockStatus) {
  ReservedWordRequest request{0};
  ValueReply reply{};
  int32_t code = 0;
  if (!call_procedure(kProcGetDBClockStatus, xdr_as_proc<xdr_ReservedWordRequest>, &request,
                      xdr_as_proc<xdr_ValueReply>, &reply, &code))
    return code;
  copy_present(clockStatus, reply.value);
  int32_t status = reply.status;
  talvane_admin_free_result(nullptr, xdr_as_proc<xdr_ValueReply>, &reply);
  return status;
}

void preset(int32_t* value, int32_t to) {
  if (value != nullptr) *value = to;
}

}  // namespace

extern "C" int32_t TALVANE_ADMIN_CALL GetRemoteDBPermis(const char* server, int32_t,
                                                        int32_t permisQuery, int32_t* permisValue1,
                                                        int32_t* permisValue2) {
  preset(permisValue1, 0);
  preset(permisValue2, 0);
  return run_frame(server, kPlainCall, [&](const CallContext& c) {
    return db_permis(c, permisQuery, permisValue1, permisValue2);
  });
}

extern "C" int32_t TALVANE_ADMIN_CALL GetRemoteDBVersion(const char* server, int32_t,
                                                         int32_t* version1, int32_t* version2,
                                                         int32_t* version3, char* versionText,
                                                         int32_t* versionTextSize) {
  preset(version1, -1);
  preset(version2, 0);
  preset(version3, 0);
  return run_frame(server, kPlainCall, [&](const CallContext& c) {
    return db_version(c, version1, version2, version3, versionText, versionTextSize);
  });
}

extern "C" int32_t TALVANE_ADMIN_CALL GetRemoteAuditTrailConfiguration(
    const char* server, int32_t, int32_t* auditValue1, int32_t* auditValue2, char* auditText1,
    int32_t* auditText1Size, char* auditText2, int32_t* auditText2Size) {
  return run_frame(server, kPlainCall, [&](const CallContext& c) {
    return audit_trail(c, auditValue1, auditValue2, auditText1, auditText1Size, auditText2,
                       auditText2Size);
  });
}

extern "C" int32_t TALVANE_ADMIN_CALL SetRemoteAuditTrailConfiguration(const char* server, int32_t,
                                                                       int32_t auditValue1,
                                                                       int32_t auditValue2,
                                                                       int32_t* replyTextSize,
                                                                       char* replyText) {
  return run_frame(server, kAuditWrite, [&](const CallContext& c) {
    return set_audit_trail(c, auditValue1, auditValue2, replyTextSize, replyText);
  });
}

extern "C" int32_t TALVANE_ADMIN_CALL GetRemoteDBClockStatus(const char* server, int32_t,
                                                             int32_t* clockStatus) {
  preset(clockStatus, -1);
  return run_frame(server, kNoCredentials,
                   [&](const CallContext&) { return clock_status(clockStatus); });
}
