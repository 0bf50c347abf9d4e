#include "core/frame.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "core/call_memory.h"
#include "core/client_state.h"
#include "core/credential.h"
#include "core/frame_state.h"
#include "core/identity.h"
#include "core/lifecycle.h"
#include "core/version.h"
#include "oncrpc/socket.h"
#include "oncrpc/verdict.h"
#include "platform/platform.h"
#include "protocol/call_step.h"
#include "protocol/common_records.h"
#include "protocol/program.h"
#include "talvane_admin.h"

namespace {

constexpr int32_t kStandingTimeout = 60;
constexpr int32_t kFailuresBeforeGiveUp = 5;
constexpr uint32_t kNameLimit = 255;  // encoded characters, NUL not counted

int32_t timeout_divisor = 1;  // test seam: what reaches the handle, divided

// `wanted`, but never past the state's deadline.
oncrpc::Timeout within_deadline(const talvane::FrameState& state, oncrpc::Timeout wanted) {
  if (state.deadline == oncrpc::kNoDeadline) return wanted;
  const int64_t left = state.deadline - oncrpc::clock_ms();
  const int64_t wantedUs = int64_t{wanted.seconds} * 1000000 + wanted.microseconds;
  const int64_t us = left <= 0 ? 0 : (left * 1000 < wantedUs ? left * 1000 : wantedUs);
  return {static_cast<int32_t>(us / 1000000), static_cast<int32_t>(us % 1000000)};
}

// Fetches and encodes the calling thread's names; 0 or -105 / -120.
int32_t encode_caller(char (&domain)[256], char (&user)[256], talvane::EncodedCredentials* out) {
  const char* domainName = nullptr;
  const char* userName = nullptr;
  talvane_admin_caller_names(&domainName, &userName);
  if (domainName == nullptr || userName == nullptr) return TALVANE_ADMIN_E_NAME_BLANK;
  uint32_t domainLength = kNameLimit;
  uint32_t userLength = kNameLimit;
  int domainOk = talvane_admin_encode_credential(
      domainName, static_cast<uint32_t>(std::strlen(domainName)), domain, &domainLength);
  int userOk = talvane_admin_encode_credential(
      userName, static_cast<uint32_t>(std::strlen(userName)), user, &userLength);
  if (!domainOk || !userOk) return TALVANE_ADMIN_E_ENCODE;
  *out = {domain, domainLength + 1, user, userLength + 1};
  return TALVANE_ADMIN_OK;
}

}  // namespace

oncrpc::Client* talvane_admin_open_transport(const char* server, uint32_t program,
                                             uint32_t programVersion) {
  if (server == nullptr) {
    // Flushed: a C runtime that buffers standard error would otherwise
    // hold the line until the process exits.
    std::fputs("talvane_admin_open_transport(): servername (nil)!\n", stderr);
    std::fflush(stderr);
    return nullptr;
  }
  if (program == 0) program = talvane::ADMIN_PROGRAM;
  if (programVersion == 0) programVersion = talvane::ADMIN_VERSION;
  talvane::FrameState& state = talvane::frame_state();
  oncrpc::CreateOptions options;
  options.pmapPort = state.pmapPort;
  options.deadline = state.deadline;
  options.keepPortMs = state.keepPortMs;
  oncrpc::Client* client = oncrpc::client_create_with(
      server, program, programVersion, talvane::ADMIN_TRANSPORT, options, &state.openFailure);
  if (client != nullptr) state.client = client;
  return client;
}

void talvane_admin_close_transport(oncrpc::Client* handle) {
  talvane::FrameState& state = talvane::frame_state();
  if (handle == nullptr) handle = state.client;
  if (handle == nullptr) return;
  oncrpc::client_destroy(handle);
  if (handle == state.client) state.client = nullptr;
}

int talvane_admin_set_timeout(oncrpc::Client* handle, int32_t seconds, int32_t microseconds) {
  talvane::FrameState& state = talvane::frame_state();
  state.timeout = {seconds, microseconds};
  if (handle == nullptr) handle = state.client;
  if (handle == nullptr) return 1;
  oncrpc::Timeout applied = state.timeout;
  if (timeout_divisor > 1) {
    const int64_t us = (int64_t{seconds} * 1000000 + microseconds) / timeout_divisor;
    applied = {static_cast<int32_t>(us / 1000000), static_cast<int32_t>(us % 1000000)};
  }
  applied = within_deadline(state, applied);
  oncrpc::client_control(handle, oncrpc::kControlSetTimeout, &applied);
  return 1;
}

int talvane_admin_free_result(oncrpc::Client* handle, oncrpc::XdrProc routine, void* result) {
  if (handle == nullptr) handle = talvane::frame_state().client;
  return oncrpc::client_free_result(handle, routine, result);
}

namespace talvane {

namespace detail {
// The exports' state; only the thread holding the mutex touches it.
FrameState process_state;
#if defined(__ELF__)
thread_local FrameState* bound_state __attribute__((tls_model("initial-exec"))) = nullptr;
#else
thread_local FrameState* bound_state = nullptr;
#endif
}  // namespace detail

void drop_kept_connection(FrameState& state) {
  if (state.keptClient != nullptr) oncrpc::client_destroy(state.keptClient);
  state.keptClient = nullptr;
}

FrameState* bind_frame_state(FrameState* state) {
  FrameState* before = detail::bound_state;
  detail::bound_state = state;
  oncrpc::set_thread_cancel(state != nullptr ? state->cancel : nullptr);
  return before;
}

namespace {

// Opens the call's connection and counts a failed open: the handle, or
// null with -180 (-110 on every sixth failure in a row) in *code.
oncrpc::Client* open_counted(FrameState& state, const char* server, int32_t* code) {
  oncrpc::Client* client = talvane_admin_open_transport(server, 0, 0);
  if (client != nullptr) {
    state.openFailures = 0;
    return client;
  }
  *code = TALVANE_ADMIN_E_RETRY;
  if (state.openFailures == kFailuresBeforeGiveUp) {
    state.openFailures = 0;
    *code = TALVANE_ADMIN_E_TRANSPORT_OPEN;
  } else {
    ++state.openFailures;
  }
  return nullptr;
}

// The connection kept from the state's last call when it went to
// `server` and is whole (it counts as an open that succeeded); a kept one
// to another server, or broken, is closed. Null when there is none.
oncrpc::Client* take_kept(FrameState& state, const char* server) {
  oncrpc::Client* kept = state.keptClient;
  state.keptClient = nullptr;
  if (kept == nullptr) return nullptr;
  if (server != nullptr && !oncrpc::client_broken(kept) &&
      std::strcmp(state.keptServer, server) == 0) {
    state.client = kept;
    state.openFailure = oncrpc::CreateFailure::kNone;
    state.openFailures = 0;
    return kept;
  }
  oncrpc::client_destroy(kept);
  return nullptr;
}

// Closes the call's connection, or keeps it for the state's next call to
// the same server when the state asks so and it is whole.
void end_connection(FrameState& state, oncrpc::Client* client, const char* server) {
  if (state.keepConnection && server != nullptr && !oncrpc::client_broken(client) &&
      std::strlen(server) < sizeof state.keptServer) {
    std::strcpy(state.keptServer, server);
    state.keptClient = client;
    if (state.client == client) state.client = nullptr;
    return;
  }
  talvane_admin_close_transport(client);
}

// The code of a call's outcome: what the library tells its caller.
int32_t code_of(oncrpc::CallOutcome outcome) {
  switch (outcome) {
    case oncrpc::CallOutcome::kSucceeded:
      return TALVANE_ADMIN_OK;
    case oncrpc::CallOutcome::kRejected:
      return TALVANE_ADMIN_E_SYSTEM;
    case oncrpc::CallOutcome::kUnencodable:
      return TALVANE_ADMIN_E_ENCODE;
    case oncrpc::CallOutcome::kUndecodable:
      return TALVANE_ADMIN_E_DECODE;
    case oncrpc::CallOutcome::kRoomExceeded:
      return TALVANE_ADMIN_E_BUFFER_TOO_SMALL;
    case oncrpc::CallOutcome::kOutOfMemory:
      return TALVANE_ADMIN_E_NO_MEMORY;
    case oncrpc::CallOutcome::kTimedOut:
    case oncrpc::CallOutcome::kBroken:
      break;
  }
  // The request is never sent twice (start, stop and the writes are not
  // idempotent): the caller may try the whole operation again.
  return TALVANE_ADMIN_E_RETRY;
}

}  // namespace

// Each step runs only while the steps before it succeeded; the one way out
// releases call memory, closes whatever handle is open and unlocks. A
// thread with a state of its own bound takes no lock: that state is its.
int32_t run_frame(const char* server, const FrameVariant& variant, GuardedCall* call) {
  const bool shared = !frame_state_bound();
  if (shared) talvane_admin_lock();
  FrameState& state = frame_state();
  state.lastProcedure = 0;
  state.requestSent = false;
  state.lastOutcome = oncrpc::CallOutcome::kSucceeded;
  state.versionCode = 0;
  int32_t result = TALVANE_ADMIN_OK;
  oncrpc::Client* client = state.keepConnection ? take_kept(state, server) : nullptr;
  if (client == nullptr) client = open_counted(state, server, &result);

  CallContext& context = call->context;
  char domain[256];
  char user[256];
  if (client != nullptr && variant.credentials)
    result = encode_caller(domain, user, &context.credentials);
  if (client != nullptr && result == TALVANE_ADMIN_OK && variant.gate) {
    context.serverVersion = 1;
    // Memory that ran out on our side is no answer: nothing more is sent.
    result = talvane_admin_server_version(&context.serverVersion);
    const bool older = context.serverVersion < kNewerServerVersion;
    if (result == TALVANE_ADMIN_OK && older && variant.gateRefusal != 0) {
      result = variant.gateRefusal;
    } else if (result == TALVANE_ADMIN_OK && oncrpc::client_broken(client)) {
      // A query that failed in any way means the oldest server. When its
      // failure broke the connection the older procedure goes out on a new
      // one; it was never sent, so nothing is sent twice.
      talvane_admin_close_transport(client);
      client = open_counted(state, server, &result);
    }
  }
  if (client != nullptr && result == TALVANE_ADMIN_OK) {
    if (variant.timeoutSeconds != 0) talvane_admin_set_timeout(client, variant.timeoutSeconds, 0);
    call->result = TALVANE_ADMIN_OK;
    result = platform::run_guarded(call->run, call) ? call->result : TALVANE_ADMIN_E_SYSTEM;
    if (variant.timeoutSeconds != 0) talvane_admin_set_timeout(client, kStandingTimeout, 0);
  }

  release_call_memory();
  if (client != nullptr) end_connection(state, client, server);
  if (shared) talvane_admin_unlock();
  return result;
}

namespace {
// A procedure that changes nothing and takes only the reserved word or the
// caller's names: its request can be made before its call.
bool may_go_ahead(const ProcedureInfo* info) {
  return info != nullptr && !info->writes &&
         (std::strcmp(info->call, "CallerCredentials") == 0 ||
          std::strcmp(info->call, "ReservedWordRequest") == 0);
}
}  // namespace

int32_t send_ahead(const char* server, const uint32_t* procedures, size_t count) {
  if (!frame_state_bound() || !frame_state().keepConnection || procedures == nullptr ||
      count == 0 || count > kMostAhead)
    return TALVANE_ADMIN_E_SYSTEM;
  const ProcedureInfo* infos[kMostAhead];
  FrameVariant variant = kNoCredentials;
  for (size_t i = 0; i < count; ++i) {
    infos[i] = procedure_info(procedures[i]);
    if (!may_go_ahead(infos[i])) return TALVANE_ADMIN_E_SYSTEM;
    variant.credentials = variant.credentials || infos[i]->credentials;
  }
  // The frame of any call, its call the requests that the calls will make.
  return run_frame(server, variant, [&](const CallContext& context) -> int32_t {
    FrameState& state = frame_state();
    CallerCredentials caller = context.caller();
    ReservedWordRequest reserved{0};
    oncrpc::AheadCall calls[kMostAhead];
    for (size_t i = 0; i < count; ++i) {
      if (infos[i]->credentials)
        calls[i] = {procedures[i], xdr_as_proc<xdr_CallerCredentials>, &caller};
      else
        calls[i] = {procedures[i], xdr_as_proc<xdr_ReservedWordRequest>, &reserved};
    }
    if (!oncrpc::client_send_ahead(state.client, calls, count, state.deadline))
      return oncrpc::client_broken(state.client) ? TALVANE_ADMIN_E_RETRY : TALVANE_ADMIN_E_ENCODE;
    state.lastProcedure = procedures[0];
    state.requestSent = true;
    return TALVANE_ADMIN_OK;
  });
}

int32_t call_procedure(uint32_t procedure, XdrProc encodeArgs, void* args, XdrProc decodeResult,
                       void* result) {
  const ProcedureInfo* info = procedure_info(procedure);
  if (info == nullptr) return TALVANE_ADMIN_E_SYSTEM;
  FrameState& state = frame_state();
  oncrpc::Timeout timeout = state.timeout;
  if (state.deadline != oncrpc::kNoDeadline) {
    // Whatever timeout the handle holds, the call ends by the deadline.
    timeout = within_deadline(state, timeout);
    oncrpc::Timeout held{};
    if (oncrpc::client_control(state.client, oncrpc::kControlGetTimeout, &held)) {
      held = within_deadline(state, held);
      oncrpc::client_control(state.client, oncrpc::kControlSetTimeout, &held);
    }
  }
  state.lastProcedure = procedure;
  const int32_t status =
      call_step(*info, encodeArgs, args, state.client, decodeResult, result, timeout);
  state.requestSent = oncrpc::client_request_sent(state.client);
  if (status == oncrpc::kCallSuccess) {
    state.lastOutcome = oncrpc::CallOutcome::kSucceeded;
    return TALVANE_ADMIN_OK;
  }
  // What a failed decode had allocated goes too; reply records never own
  // the caller's buffers, so this touches none of them.
  talvane_admin_free_result(nullptr, decodeResult, result);
  state.lastOutcome = oncrpc::call_outcome(state.client, status);
  return code_of(state.lastOutcome);
}

namespace testing {
oncrpc::Timeout call_timeout() { return detail::process_state.timeout; }
void divide_handle_timeouts(int32_t divisor) { ::timeout_divisor = divisor > 1 ? divisor : 1; }
int32_t open_failures() { return detail::process_state.openFailures; }
}  // namespace testing

}  // namespace talvane
