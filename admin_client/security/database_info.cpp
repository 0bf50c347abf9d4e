// Database facts, the audit trail configuration and the clock task's
// status (procedures 17, 18, 19, 20 and 40).
#include "core/call.h"
#include "protocol/security_records.h"
#include "security/entry_lists.h"
#include "talvane_admin.h"

namespace {

using namespace talvane;

// The reply holds two integers and no text, so there is no buffer to prepare before decoding and
// kNothing takes the place of the first lambda.
int32_t db_permis(const CallContext& context, int32_t permisQuery, int32_t* permisValue1,
                  int32_t* permisValue2) {
  ValueRequest request{context.caller(), permisQuery};
  return call_and_copy<xdr_ValueRequest, xdr_DbPermisReply>(
      kProcGetDBPermis, &request, kNothing, [&](const DbPermisReply& r) {
        // A value is stored when both the caller's pointer and the reply's item are there.
        // Otherwise the 0 that GetRemoteDBPermis put in beforehand stays.
        copy_present(permisValue1, r.permisValue1);
        copy_present(permisValue2, r.permisValue2);
      });
}

// The three numbers and the text are delivered together after decoding, so a reply that breaks off
// in the middle does not leave new numbers beside an old text.
int32_t db_version(const CallContext& context, int32_t* version1, int32_t* version2,
                   int32_t* version3, char* versionText, int32_t* versionTextSize) {
  DbVersionRequest request{context.caller(), versionTextSize};
  const ReplyText text(versionText, versionTextSize);
  return call_and_copy<xdr_DbVersionRequest, xdr_DbVersionReply>(
      kProcGetDBVersion, &request,
      [&](DbVersionReply& r) { text.preset(r.versionText, r.versionTextDecoding); },
      [&](const DbVersionReply& r) {
        copy_present(version1, r.version1);
        copy_present(version2, r.version2);
        copy_present(version3, r.version3);
        text.copy_out(r.versionText, r.versionTextCount, r.versionTextSize);
      });
}

// The two texts have separate buffers and sizes, and each ReplyText binds one pair. Keep the pairs
// together when changing this: a buffer bound to the other text's size would be filled to the
// wrong limit.
int32_t audit_trail(const CallContext& context, int32_t* auditValue1, int32_t* auditValue2,
                    char* auditText1, int32_t* auditText1Size, char* auditText2,
                    int32_t* auditText2Size) {
  AuditTrailQuery request{context.caller(), auditText1Size, auditText2Size};
  const ReplyText text1(auditText1, auditText1Size);
  const ReplyText text2(auditText2, auditText2Size);
  return call_and_copy<xdr_AuditTrailQuery, xdr_AuditTrailReply>(
      kProcGetAuditTrail, &request,
      [&](AuditTrailReply& r) {
        text1.preset(r.auditText1, r.auditText1Decoding);
        text2.preset(r.auditText2, r.auditText2Decoding);
      },
      [&](const AuditTrailReply& r) {
        copy_present(auditValue1, r.auditValue1);
        copy_present(auditValue2, r.auditValue2);
        text1.copy_out(r.auditText1, r.auditText1Count, r.auditText1Size);
        text2.copy_out(r.auditText2, r.auditText2Count, r.auditText2Size);
      });
}

// This update also brings a text back, so it uses call_and_copy and not call_for_status. The size
// comes before the buffer in this parameter list, the reverse of the getters, while ReplyText
// still takes the buffer first.
int32_t set_audit_trail(const CallContext& context, int32_t auditValue1, int32_t auditValue2,
                        int32_t* replyTextSize, char* replyText) {
  AuditTrailUpdate request{context.caller(), auditValue1, auditValue2, replyTextSize};
  const ReplyText text(replyText, replyTextSize);
  return call_and_copy<xdr_AuditTrailUpdate, xdr_AuditTrailUpdateReply>(
      kProcSetAuditTrail, &request,
      [&](AuditTrailUpdateReply& r) { text.preset(r.replyText, r.replyTextDecoding); },
      [&](const AuditTrailUpdateReply& r) {
        text.copy_out(r.replyText, r.replyTextCount, r.replyTextSize);
      });
}

// No CallContext is needed, because the request is a single zero word and carries no caller
// credentials. That is why the export's lambda ignores its argument.
int32_t clock_status(int32_t* clockStatus) {
  ReservedWordRequest request{0};
  return call_and_copy<xdr_ReservedWordRequest, xdr_ValueReply>(
      kProcGetDBClockStatus, &request, kNothing,
      [&](const ValueReply& r) { copy_present(clockStatus, r.value); });
}

// Gives an output a defined value before the call and accepts a null pointer for one the caller
// does not want. It is separate from the ReplyText member of the same name, which prepares a reply
// record for decoding.
void preset(int32_t* value, int32_t to) {
  if (value != nullptr) *value = to;
}

}  // namespace

extern "C" int32_t TALVANE_ADMIN_CALL GetRemoteDBPermis(const char* server, int32_t,
                                                        int32_t permisQuery, int32_t* permisValue1,
                                                        int32_t* permisValue2) {
  // Set before run_frame, so the outputs are defined even when the call fails before any reply
  // arrives. A 0 here can therefore mean a failed call as well as a real value, and the return
  // code tells them apart.
  preset(permisValue1, 0);
  preset(permisValue2, 0);
  return run_frame(server, frame_of(kProcGetDBPermis), [&](const CallContext& c) {
    return db_permis(c, permisQuery, permisValue1, permisValue2);
  });
}

extern "C" int32_t TALVANE_ADMIN_CALL GetRemoteDBVersion(const char* server, int32_t,
                                                         int32_t* version1, int32_t* version2,
                                                         int32_t* version3, char* versionText,
                                                         int32_t* versionTextSize) {
  // version1 starts at -1 and the other two at 0. If no reply is copied out, the caller finds -1,
  // 0, 0. The text buffer and its size are not touched at this point.
  preset(version1, -1);
  preset(version2, 0);
  preset(version3, 0);
  return run_frame(server, frame_of(kProcGetDBVersion), [&](const CallContext& c) {
    return db_version(c, version1, version2, version3, versionText, versionTextSize);
  });
}

// Unlike the permission, version and clock getters, this one gives its integers no starting value.
// After a failed call *auditValue1 and *auditValue2 still hold what the caller had in them.
extern "C" int32_t TALVANE_ADMIN_CALL GetRemoteAuditTrailConfiguration(
    const char* server, int32_t, int32_t* auditValue1, int32_t* auditValue2, char* auditText1,
    int32_t* auditText1Size, char* auditText2, int32_t* auditText2Size) {
  return run_frame(server, frame_of(kProcGetAuditTrail), [&](const CallContext& c) {
    return audit_trail(c, auditValue1, auditValue2, auditText1, auditText1Size, auditText2,
                       auditText2Size);
  });
}

extern "C" int32_t TALVANE_ADMIN_CALL SetRemoteAuditTrailConfiguration(const char* server, int32_t,
                                                                       int32_t auditValue1,
                                                                       int32_t auditValue2,
                                                                       int32_t* replyTextSize,
                                                                       char* replyText) {
  // There is no unsendable check as in the other setters, because the request carries two integers
  // and a size but no bytes from the caller.
  return run_frame(server, frame_of(kProcSetAuditTrail), [&](const CallContext& c) {
    return set_audit_trail(c, auditValue1, auditValue2, replyTextSize, replyText);
  });
}

extern "C" int32_t TALVANE_ADMIN_CALL GetRemoteDBClockStatus(const char* server, int32_t,
                                                             int32_t* clockStatus) {
  // With -1 stored first, a call that brings no value back leaves -1 and not an old status from an
  // earlier call.
  preset(clockStatus, -1);
  return run_frame(server, frame_of(kProcGetDBClockStatus),
                   [&](const CallContext&) { return clock_status(clockStatus); });
}
