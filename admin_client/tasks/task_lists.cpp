// The registered task list and the subsystem list, fetched as one block of
// bytes, never past the room in listSize.
#include "core/call.h"
#include "protocol/tasks_records.h"
#include "talvane_admin.h"

namespace {

using namespace talvane;

// The XDR routine given as template argument also fixes the type of the request through
// XdrRecordOf, so a routine and a record that do not belong together fail to compile.
template <auto RequestRoutine>
int32_t fetch_list(uint32_t procedure,
                   typename XdrRecordOf<decltype(RequestRoutine)>::type* request, char* listBuffer,
                   int32_t* listSize) {
  // Both lambdas use this one object by reference: the first sets up the reply's data members from
  // it, the second hands over the received bytes and sizes. It has to live until call_and_copy
  // returns.
  const ReplyText list(listBuffer, listSize);
  return call_and_copy<RequestRoutine, xdr_ListReply>(
      procedure, request, [&](ListReply& r) { list.preset(r.data, r.dataDecoding); },
      [&](const ListReply& r) { list.copy_out(r.data, r.dataLength, r.dataSize); });
}

}  // namespace

extern "C" int32_t TALVANE_ADMIN_CALL GetRemoteTaskList(const char* server, int32_t, int32_t option,
                                                        int16_t shortOption, char* listBuffer,
                                                        int32_t* listSize) {
  return run_frame(server, frame_of(kProcGetTaskList), [&](const CallContext& c) {
    TaskListRequest request{};
    request.credentials = c.caller();
    request.option = option;
    request.shortOption = shortOption;
    // The same pointer goes into the request and, through fetch_list, into the ReplyText, so the
    // size the caller passes in serves both.
    request.bufferSize = listSize;
    return fetch_list<xdr_TaskListRequest>(kProcGetTaskList, &request, listBuffer, listSize);
  });
}

extern "C" int32_t TALVANE_ADMIN_CALL GetRemoteSubSysList(const char* server, int32_t,
                                                          int32_t option, char* listBuffer,
                                                          int32_t* listSize) {
  return run_frame(server, frame_of(kProcGetSubSysList), [&](const CallContext& c) {
    SubsystemListRequest request{};
    request.credentials = c.caller();
    request.option = option;
    // As for the task list, listSize is shared by request and reply; this request has no short
    // option.
    request.bufferSize = listSize;
    return fetch_list<xdr_SubsystemListRequest>(kProcGetSubSysList, &request, listBuffer, listSize);
  });
}
