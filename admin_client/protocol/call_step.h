// The call step: one request of one procedure over a client handle.
#pragma once

#include <cstdint>

#include "oncrpc/client.h"
#include "protocol/procedures.h"

namespace talvane {

// Sends the arguments of `procedure` over `client` and decodes the reply
// into `result`. With a null client the trace receives the procedure's
// null-handle text, nothing is sent and the status is 16. A nonzero status
// passes the procedure's name to the trace.
int32_t call_step(const ProcedureInfo& procedure, oncrpc::XdrProc encodeArgs, void* args,
                  oncrpc::Client* client, oncrpc::XdrProc decodeResult, void* result,
                  const oncrpc::Timeout& timeout);

// The per-procedure trace: does nothing and returns 1.
int trace(oncrpc::Client* handle, const char* text);

namespace testing {
// Observers for tests: every trace text, and every call step that reaches
// the runtime with the timeout in force for that call.
void set_trace_observer(void (*observer)(const char* text));
void set_call_observer(void (*observer)(uint32_t procedure, const oncrpc::Timeout& handleTimeout));
}  // namespace testing

}  // namespace talvane
