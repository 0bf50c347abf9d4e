/*
 * Makes one remote call and reports on it to two optional observers kept in process-wide atomics.
 * A null handle ends the step early with a trace. Otherwise the call observer hears the timeout
 * first, the request is sent, and a failed status traces the procedure's name.
 */
#include "protocol/call_step.h"

#include <atomic>

namespace talvane {
namespace {
std::atomic<void (*)(const char*)> trace_observer{nullptr};
std::atomic<void (*)(uint32_t, const oncrpc::Timeout&)> call_observer{nullptr};
}  // namespace

int trace(oncrpc::Client*, const char* text) {
  // Loaded once into a local, so an observer cleared by another thread between the test and the
  // call cannot lead to a null call.
  if (auto observe = trace_observer.load(std::memory_order_relaxed)) observe(text);
  return 1;
}

int32_t call_step(const ProcedureInfo& procedure, oncrpc::XdrProc encodeArgs, void* args,
                  oncrpc::Client* client, oncrpc::XdrProc decodeResult, void* result,
                  const oncrpc::Timeout& timeout) {
  if (client == nullptr) {
    trace(client, null_handle_text(procedure));
    return oncrpc::kCallFailed;
  }
  if (auto observe = call_observer.load(std::memory_order_relaxed)) {
    // The handle's own timeout wins over the call's when one was set.
    oncrpc::Timeout applied{0, 0};
    oncrpc::client_control(client, oncrpc::kControlGetTimeout, &applied);
    // Still 0/0 means the handle has no timeout of its own, so the call's is reported. This only
    // shapes the report; client_call below is passed the call's timeout either way.
    if (applied.seconds == 0 && applied.microseconds == 0) applied = timeout;
    observe(procedure.number, applied);
  }
  int32_t status = oncrpc::client_call(client, procedure.number, encodeArgs, args, decodeResult,
                                       result, timeout.seconds, timeout.microseconds);
  if (status != oncrpc::kCallSuccess) trace(client, procedure.name);
  return status;
}

namespace testing {
void set_trace_observer(void (*observer)(const char*)) { trace_observer = observer; }
void set_call_observer(void (*observer)(uint32_t, const oncrpc::Timeout&)) {
  call_observer = observer;
}
}  // namespace testing

}  // namespace talvane
