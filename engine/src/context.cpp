// Contexts, the calls of the exports on them, and the outcome of a call.
#include "context.h"

#include <cstring>
#include <new>

#include "core/call_memory.h"
#include "core/client_state.h"
#include "core/frame.h"
#include "oncrpc/client.h"
#include "oncrpc/socket.h"
#include "protocol/procedures.h"
#include "protocol/program_table.h"

namespace talvane::engine {

Binding::Binding(talvane_engine_context* context) {
  FrameState& state = context->state;
  state.cancel = &context->cancelled;
  state.deadline =
      context->timeLimitMs > 0 ? oncrpc::deadline_after(context->timeLimitMs) : oncrpc::kNoDeadline;
  if (context->endsBy < state.deadline) state.deadline = context->endsBy;
  before_ = bind_frame_state(&state);
}

Binding::~Binding() { bind_frame_state(before_); }

void note_call(talvane_engine_context* context) {
  const FrameState& state = context->state;
  const ProcedureInfo* info = procedure_info(state.lastProcedure);
  context->lastSent = state.requestSent;
  context->lastWriteSent = state.requestSent && info != nullptr && info->writes;
  context->anySent = context->anySent || context->lastSent;
  context->anyWriteSent = context->anyWriteSent || context->lastWriteSent;
}

void clear_history(talvane_engine_context* context) {
  context->lastSent = context->lastWriteSent = false;
  context->anySent = context->anyWriteSent = false;
}

bool timed_out(const talvane_engine_context* context) {
  const FrameState& state = context->state;
  return state.openFailure == oncrpc::CreateFailure::kTimedOut ||
         (state.lastProcedure != 0 && state.lastOutcome == oncrpc::CallOutcome::kTimedOut);
}

int32_t outcome_of(const talvane_engine_context* context, int32_t code, bool sent, bool writeSent) {
  if (code == TALVANE_ADMIN_OK) return TALVANE_ENGINE_OK;
  const FrameState& state = context->state;
  if (cancelled(context)) return sent ? TALVANE_ENGINE_UNKNOWN : TALVANE_ENGINE_NOT_STARTED;
  const bool unanswered =
      state.lastProcedure != 0 && (state.lastOutcome == oncrpc::CallOutcome::kTimedOut ||
                                   state.lastOutcome == oncrpc::CallOutcome::kBroken);
  // A write that went out and got no answer may have been carried out.
  if (writeSent && unanswered) return TALVANE_ENGINE_UNKNOWN;
  if (timed_out(context)) return TALVANE_ENGINE_TIMEOUT;
  return TALVANE_ENGINE_FAILED;
}

}  // namespace talvane::engine

using talvane::engine::run_on;

namespace {
constexpr int64_t kNullCallMs = TALVANE_ENGINE_NULL_CALL_MS;
// What lastProcedure says after a NULL call: no procedure of the table
// (which makes it no write), but a call that went out.
constexpr uint32_t kNullProcedureNoted = UINT32_MAX;
}  // namespace

extern "C" {

talvane_engine_context* TALVANE_ENGINE_CALL talvane_engine_context_new(void) {
  auto* context = new (std::nothrow) talvane_engine_context;
  if (context == nullptr) return nullptr;
  if (oncrpc::layer_init(0) == 0) {
    delete context;
    return nullptr;
  }
  return context;
}

void TALVANE_ENGINE_CALL talvane_engine_context_free(talvane_engine_context* context) {
  if (context == nullptr) return;
  {
    // The kept block of call memory goes with its context.
    talvane::engine::Binding bound(context);
    talvane::release_kept_memory();
    talvane::drop_kept_connection(context->state);
  }
  delete context;
  oncrpc::layer_exit();
}

void TALVANE_ENGINE_CALL talvane_engine_context_set_pmap_port(talvane_engine_context* context,
                                                              uint16_t port) {
  if (context == nullptr) return;
  std::lock_guard<std::mutex> one(context->calls);
  context->state.pmapPort = port;
}

void TALVANE_ENGINE_CALL talvane_engine_context_set_time_limit_ms(talvane_engine_context* context,
                                                                  int32_t milliseconds) {
  if (context == nullptr) return;
  std::lock_guard<std::mutex> one(context->calls);
  context->timeLimitMs = milliseconds > 0 ? milliseconds : 0;
}

void TALVANE_ENGINE_CALL talvane_engine_context_keep_connection(talvane_engine_context* context,
                                                                int32_t keep) {
  if (context == nullptr) return;
  std::lock_guard<std::mutex> one(context->calls);
  context->state.keepConnection = keep != 0;
  if (keep == 0) talvane::drop_kept_connection(context->state);
}

void TALVANE_ENGINE_CALL talvane_engine_context_keep_ports(talvane_engine_context* context,
                                                           int32_t milliseconds) {
  if (context == nullptr) return;
  std::lock_guard<std::mutex> one(context->calls);
  context->state.keepPortMs = milliseconds > 0 ? milliseconds : 0;
}

void TALVANE_ENGINE_CALL talvane_engine_context_cancel(talvane_engine_context* context,
                                                       int32_t cancelled) {
  if (context != nullptr) talvane::engine::set_cancelled(context, cancelled != 0);
}

#define TALVANE_ENGINE_DEFINE_CALL(name, params, args)                               \
  int32_t TALVANE_ENGINE_CALL talvane_engine_##name(talvane_engine_context* context, \
                                                    TALVANE_ENGINE_UNPAREN params) { \
    return run_on(context, [&] { return ::name args; });                             \
  }
TALVANE_ENGINE_REMOTE_CALLS(TALVANE_ENGINE_DEFINE_CALL)
#undef TALVANE_ENGINE_DEFINE_CALL

namespace {
// The one procedure a remote export sends; 0 for any other name.
uint32_t sole_procedure(const char* name) {
  if (name == nullptr) return 0;
  for (const talvane::program::Export& e : talvane::program::kExports) {
    if (e.remote && std::strcmp(e.name, name) == 0) return e.sends[1] == 0 ? e.sends[0] : 0;
  }
  return 0;
}
}  // namespace

int32_t TALVANE_ENGINE_CALL talvane_engine_send_ahead(talvane_engine_context* context,
                                                      const char* server,
                                                      const char* const* exports, int32_t count) {
  // Which procedures may go ahead, send_ahead says (0: none may).
  uint32_t procedures[talvane::kMostAhead];
  if (exports == nullptr || count <= 0 || count > static_cast<int32_t>(talvane::kMostAhead))
    return TALVANE_ADMIN_E_SYSTEM;
  for (int32_t i = 0; i < count; ++i) procedures[i] = sole_procedure(exports[i]);
  return run_on(
      context, [&] { return talvane::send_ahead(server, procedures, static_cast<size_t>(count)); });
}

int32_t TALVANE_ENGINE_CALL talvane_engine_last_outcome(const talvane_engine_context* context,
                                                        int32_t code) {
  if (context == nullptr) return TALVANE_ENGINE_FAILED;
  return talvane::engine::outcome_of(context, code, context->lastSent, context->lastWriteSent);
}

int32_t TALVANE_ENGINE_CALL talvane_engine_last_sent(const talvane_engine_context* context) {
  return context != nullptr && context->lastSent ? 1 : 0;
}

int32_t TALVANE_ENGINE_CALL talvane_engine_last_write_sent(const talvane_engine_context* context) {
  return context != nullptr && context->lastWriteSent ? 1 : 0;
}

int32_t TALVANE_ENGINE_CALL talvane_engine_last_timed_out(const talvane_engine_context* context) {
  if (context == nullptr || talvane::engine::cancelled(context)) return 0;
  return talvane::engine::timed_out(context) ? 1 : 0;
}

const char* TALVANE_ENGINE_CALL talvane_engine_outcome_word(int32_t outcome) {
  switch (outcome) {
    case TALVANE_ENGINE_OK:
      return "ok";
    case TALVANE_ENGINE_FAILED:
      return "failed";
    case TALVANE_ENGINE_TIMEOUT:
      return "timeout";
    case TALVANE_ENGINE_UNKNOWN:
      return "unknown";
    case TALVANE_ENGINE_NOT_STARTED:
      return "not-started";
    default:
      return "";
  }
}

int32_t TALVANE_ENGINE_CALL talvane_engine_unreached(int32_t code) {
  return code == TALVANE_ADMIN_E_RETRY || code == TALVANE_ADMIN_E_TRANSPORT_OPEN ? 1 : 0;
}

int32_t TALVANE_ENGINE_CALL talvane_engine_server_version(talvane_engine_context* context,
                                                          const char* server, int32_t raw,
                                                          int32_t* version) {
  int32_t seen = 1;
  const int32_t code = run_on(context, [&] {
    return raw != 0 ? GetRemoteTskServerRPCServerVersionEx(server, 0, &seen)
                    : GetRemoteTskServerRPCServerVersion(server, 0, &seen);
  });
  if (code != TALVANE_ADMIN_OK) return code;
  // The export answers version 1 for a query that failed in the exchange.
  if (context->state.versionCode != TALVANE_ADMIN_OK) return context->state.versionCode;
  if (version != nullptr) *version = seen;
  return TALVANE_ADMIN_OK;
}

int32_t TALVANE_ENGINE_CALL talvane_engine_null_call(talvane_engine_context* context,
                                                     const char* server, int32_t* callStatus) {
  if (callStatus != nullptr) *callStatus = 0;
  if (server == nullptr) return TALVANE_ADMIN_E_RETRY;
  return run_on(context, [&]() -> int32_t {
    talvane::FrameState& state = context->state;
    state.lastProcedure = 0;
    state.requestSent = false;
    state.lastOutcome = oncrpc::CallOutcome::kSucceeded;
    state.versionCode = 0;
    oncrpc::Client* client = talvane_admin_open_transport(server, 0, 0);
    if (client == nullptr) return TALVANE_ADMIN_E_RETRY;
    int64_t ms = kNullCallMs;
    if (state.deadline != oncrpc::kNoDeadline) {
      const int64_t left = state.deadline - oncrpc::clock_ms();
      ms = left < 0 ? 0 : (left < ms ? left : ms);
    }
    const oncrpc::CallStatus status = oncrpc::client_call(client, 0, nullptr, nullptr, nullptr,
                                                          nullptr, static_cast<int32_t>(ms / 1000),
                                                          static_cast<int32_t>(ms % 1000 * 1000));
    // Noted as the program's NULL procedure went out, for the outcome.
    state.lastProcedure = kNullProcedureNoted;
    state.requestSent = oncrpc::client_request_sent(client);
    state.lastOutcome = oncrpc::call_outcome(client, status);
    talvane_admin_close_transport(client);
    if (callStatus != nullptr) *callStatus = static_cast<int32_t>(status);
    return status == oncrpc::kCallSuccess ? TALVANE_ADMIN_OK : TALVANE_ADMIN_E_RETRY;
  });
}

}  // extern "C"
