// The BPC workspace and active date strings (procedures 38 and 39).
#include "core/call.h"
#include "protocol/security_records.h"
#include "security/entry_lists.h"
#include "talvane_admin.h"

namespace {

using namespace talvane;

// Both lambdas work on the same two ReplyText objects. The first points the reply record at room
// for each text before decoding, and the second delivers the texts once the reply has been
// accepted.
int32_t get_bpc(const CallContext& context, char* workspace, int32_t* workspaceSize,
                char* activeDate, int32_t* activeDateSize) {
  // The query takes the same size pointers that are later written with the reply's values, so each
  // one is input and output at once.
  BpcQuery request{context.caller(), workspaceSize, activeDateSize};
  const ReplyText workspaceText(workspace, workspaceSize);
  const ReplyText activeDateText(activeDate, activeDateSize);
  // A reply the library refused never reaches the -147 rule below.
  return call_and_copy<xdr_BpcQuery, xdr_BpcReply>(
      kProcGetBPCParameters, &request,
      [&](BpcReply& r) {
        workspaceText.preset(r.workspace, r.workspaceDecoding);
        activeDateText.preset(r.activeDate, r.activeDateDecoding);
      },
      [&](const BpcReply& r) {
        // Both texts are copied out before the status is tested. The needed size is therefore the
        // last value stored in *workspaceSize and is not overwritten by the copy of the workspace
        // text.
        workspaceText.copy_out(r.workspace, r.workspaceCount, r.workspaceSize);
        activeDateText.copy_out(r.activeDate, r.activeDateCount, r.activeDateSize);
        // The server's own -147: hand the caller the size the workspace needs.
        if (r.status == TALVANE_ADMIN_E_BUFFER_TOO_SMALL)
          copy_present(workspaceSize, r.workspaceSizeNeeded);
      });
}

// The lengths must already be known to be non-negative. The casts to uint32_t would turn -1 into
// 4294967295, so SetRemoteBPCParameters tests both lengths before it gets here.
int32_t set_bpc(const CallContext& context, const char* workspace, int32_t workspaceLength,
                const char* activeDate, int32_t activeDateLength) {
  BpcUpdate request{context.caller(), request_text(workspace),
                    static_cast<uint32_t>(workspaceLength), request_text(activeDate),
                    static_cast<uint32_t>(activeDateLength)};
  return call_for_status<xdr_BpcUpdate>(kProcSetBPCParameters, &request);
}

}  // namespace

// The unnamed int32_t is part of the exported signature but is not read. The same holds for the
// setter below.
extern "C" int32_t TALVANE_ADMIN_CALL GetRemoteBPCParameters(const char* server, int32_t,
                                                             char* workspace,
                                                             int32_t* workspaceSize,
                                                             char* activeDate,
                                                             int32_t* activeDateSize) {
  return run_frame(server, frame_of(kProcGetBPCParameters), [&](const CallContext& c) {
    return get_bpc(c, workspace, workspaceSize, activeDate, activeDateSize);
  });
}

// Each text is checked together with its own length. Length 5 with a null pointer is refused,
// while length 0 with a null pointer passes and goes out as an empty text. One bad pair is enough
// to stop the whole update.
extern "C" int32_t TALVANE_ADMIN_CALL SetRemoteBPCParameters(const char* server, int32_t,
                                                             const char* workspace,
                                                             int32_t workspaceLength,
                                                             const char* activeDate,
                                                             int32_t activeDateLength) {
  // Bytes that cannot be sent are refused before anything is opened.
  if (security::unsendable(workspaceLength, workspace) ||
      security::unsendable(activeDateLength, activeDate))
    return TALVANE_ADMIN_E_ENCODE;
  return run_frame(server, frame_of(kProcSetBPCParameters), [&](const CallContext& c) {
    return set_bpc(c, workspace, workspaceLength, activeDate, activeDateLength);
  });
}
