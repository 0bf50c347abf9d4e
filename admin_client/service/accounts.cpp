// The Talvane system account (read and written) and the task server's
// service account (read). Names travel as the bytes the caller gives or
// the server sends.
#include "core/call.h"
#include "protocol/service_records.h"
#include "service/service_calls.h"
#include "talvane_admin.h"

namespace {

using namespace talvane;

// Call routine of procedures 1 and 3. The sizes tell the server the room
// and come back as the lengths the server sent; a failed call stores none.
int32_t read_account(uint32_t procedure, const CallContext& context, char* domainName,
                     int32_t* domainNameSize, char* userName, int32_t* userNameSize) {
  AccountQuery query{context.caller(), domainNameSize, userNameSize};
  const ReplyText domain(domainName, domainNameSize);
  const ReplyText user(userName, userNameSize);
  return call_and_copy<xdr_AccountQuery, xdr_AccountReply>(
      procedure, &query,
      [&](AccountReply& r) {
        domain.preset(r.domainName, r.domainNameDecoding);
        user.preset(r.userName, r.userNameDecoding);
      },
      [&](const AccountReply& r) {
        domain.copy_out(r.domainName, r.domainNameCount, r.domainNameLength);
        user.copy_out(r.userName, r.userNameCount, r.userNameLength);
      });
}

int32_t account_export(const char* server, Procedure procedure, char* domainName,
                       int32_t* domainNameSize, char* userName, int32_t* userNameSize) {
  return run_frame(server, frame_of(procedure), [&](const CallContext& context) {
    return read_account(procedure, context, domainName, domainNameSize, userName, userNameSize);
  });
}

// Call routine of procedure 2: exactly the given counts of bytes go out. A
// negative count or a null name with a nonzero count cannot be encoded.
int32_t put_account(const CallContext& context, const char* domainName, int32_t domainNameLength,
                    const char* userName, int32_t userNameLength) {
  AccountUpdate update{context.caller(), request_text(domainName),
                       static_cast<uint32_t>(domainNameLength), request_text(userName),
                       static_cast<uint32_t>(userNameLength)};
  return call_for_status<xdr_AccountUpdate>(kProcPutSystemAccount, &update);
}

}  // namespace

extern "C" int32_t TALVANE_ADMIN_CALL GetRemoteTalvaneSystemAccountFromRegistry(
    const char* server, int32_t, char* domainName, int32_t* domainNameSize, char* userName,
    int32_t* userNameSize) {
  return account_export(server, kProcGetSystemAccount, domainName, domainNameSize, userName,
                        userNameSize);
}

extern "C" int32_t TALVANE_ADMIN_CALL PutRemoteTalvaneSystemAccountToRegistry(
    const char* server, int32_t, const char* domainName, int32_t domainNameLength,
    const char* userName, int32_t userNameLength) {
  return run_frame(server, frame_of(kProcPutSystemAccount), [&](const CallContext& context) {
    return put_account(context, domainName, domainNameLength, userName, userNameLength);
  });
}

extern "C" int32_t TALVANE_ADMIN_CALL GetRemoteTaskServerAccount(const char* server, int32_t,
                                                                 char* domainName,
                                                                 int32_t* domainNameSize,
                                                                 char* userName,
                                                                 int32_t* userNameSize) {
  return account_export(server, kProcGetTaskServerAccount, domainName, domainNameSize, userName,
                        userNameSize);
}
