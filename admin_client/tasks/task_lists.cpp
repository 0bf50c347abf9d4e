// The registered task list and the subsystem list, fetched as one block of
// bytes straight into the caller's buffer, never past the room in listSize.
#include "protocol/tasks_records.h"
#include "talvane_admin.h"
#include "tasks/call_shared.h"

namespace {

using namespace talvane;

// The room the caller gave: none without a size.
uint32_t room_of(const int32_t* listSize) {
  if (listSize == nullptr || *listSize <= 0) return 0;
  return static_cast<uint32_t>(*listSize);
}

template <class Request>
int32_t fetch_list(uint32_t procedure, XdrProc encode, Request* request, char* listBuffer,
                   int32_t* listSize) {
  ListReply reply{};
  reply.data = listBuffer;
  reply.dataRoom = room_of(listSize);
  int32_t code = 0;
  if (!call_procedure(procedure, encode, request, xdr_as_proc<xdr_ListReply>, &reply, &code))
    return code;
  copy_present(listSize, reply.dataSize);
  int32_t status = reply.status;
  reply.data = nullptr;
  talvane_admin_free_result(nullptr, xdr_as_proc<xdr_ListReply>, &reply);
  return status;
}

}  // namespace

extern "C" int32_t TALVANE_ADMIN_CALL GetRemoteTaskList(const char* server, int32_t, int32_t option,
                                                        int16_t shortOption, char* listBuffer,
                                                        int32_t* listSize) {
  return run_frame(server, kPlainCall, [&](const CallContext& c) {
    TaskListRequest request{};
    request.credentials = c.caller();
    request.option = option;
    request.shortOption = shortOption;
    request.bufferSize = listSize;
    return fetch_list(kProcGetTaskList, xdr_as_proc<xdr_TaskListRequest>, &request, listBuffer,
                      listSize);
  });
}

extern "C" int32_t TALVANE_ADMIN_CALL GetRemoteSubSysList(const char* server, int32_t,
                                                          int32_t option, char* listBuffer,
                                                          int32_t* listSize) {
  return run_frame(server, kPlainCall, [&](const CallContext& c) {
    SubsystemListRequest request{};
    request.credentials = c.caller();
    request.option = option;
    request.bufferSize = listSize;
    return fetch_list(kProcGetSubSysList, xdr_as_proc<xdr_SubsystemListRequest>, &request,
                      listBuffer, listSize);
  });
}
