#include "core/frame.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "core/call_memory.h"
#include "core/client_state.h"
#include "core/credential.h"
#include "core/identity.h"
#include "core/lifecycle.h"
#include "core/version.h"
#include "platform/platform.h"
#include "protocol/call_step.h"
#include "protocol/common_records.h"
#include "protocol/program.h"
#include "talvane_admin.h"

// The retry verdict's codes are the library's own result codes.
static_assert(int32_t{talvane::rpc::kCodeRetry} == TALVANE_ADMIN_E_RETRY);
static_assert(int32_t{talvane::rpc::kCodeServerRejected} == TALVANE_ADMIN_E_SYSTEM);
static_assert(int32_t{talvane::rpc::kCodeEncodeFailed} == TALVANE_ADMIN_E_ENCODE);
static_assert(int32_t{talvane::rpc::kCodeDecodeFailed} == TALVANE_ADMIN_E_DECODE);
static_assert(int32_t{talvane::rpc::kCodeRoomExceeded} == TALVANE_ADMIN_E_BUFFER_TOO_SMALL);
static_assert(int32_t{talvane::rpc::kCodeNoMemory} == TALVANE_ADMIN_E_NO_MEMORY);

namespace {

constexpr int32_t kStandingTimeout = 60;
constexpr int32_t kFailuresBeforeGiveUp = 5;
constexpr uint32_t kNameLimit = 255;  // encoded characters, NUL not counted

// Process-wide client state; only the thread holding the mutex touches it.
talvane::rpc::Client* current_client = nullptr;
talvane::rpc::Timeout call_timeout{kStandingTimeout, 0};
int32_t open_failures = 0;
int32_t timeout_divisor = 1;  // test seam: what reaches the handle, divided

// One guarded run of a call routine.
struct GuardedCall {
  talvane::CallRoutine routine;
  const talvane::CallContext* context;
  void* arguments;
  int32_t result;
};

void run_call_routine(void* p) {
  auto* call = static_cast<GuardedCall*>(p);
  try {
    call->result = call->routine(*call->context, call->arguments);
  } catch (const std::bad_alloc&) {
    call->result = TALVANE_ADMIN_E_NO_MEMORY;
  } catch (...) {
    call->result = TALVANE_ADMIN_E_SYSTEM;
  }
}

// The guard: a processor fault or an exception inside the routine ends it
// with a failure code, never with 0.
int32_t guarded(talvane::CallRoutine routine, const talvane::CallContext& context,
                void* arguments) {
  GuardedCall call{routine, &context, arguments, 0};
  if (!talvane::platform::run_guarded(run_call_routine, &call)) return TALVANE_ADMIN_E_SYSTEM;
  return call.result;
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

talvane::rpc::Client* talvane_admin_open_transport(const char* server, uint32_t program,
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
  talvane::rpc::Client* client =
      talvane::rpc::create_client(server, program, programVersion, talvane::ADMIN_TRANSPORT);
  if (client != nullptr) current_client = client;
  return client;
}

void talvane_admin_close_transport(talvane::rpc::Client* handle) {
  if (handle == nullptr) handle = current_client;
  if (handle == nullptr) return;
  talvane::rpc::destroy_client(handle);
  if (handle == current_client) current_client = nullptr;
}

int talvane_admin_set_timeout(talvane::rpc::Client* handle, int32_t seconds, int32_t microseconds) {
  call_timeout = {seconds, microseconds};
  if (handle == nullptr) handle = current_client;
  if (handle == nullptr) return 1;
  talvane::rpc::Timeout applied = call_timeout;
  if (timeout_divisor > 1) {
    const int64_t us = (int64_t{seconds} * 1000000 + microseconds) / timeout_divisor;
    applied = {static_cast<int32_t>(us / 1000000), static_cast<int32_t>(us % 1000000)};
  }
  talvane::rpc::control_timeout(handle, &applied);
  return 1;
}

int talvane_admin_free_result(talvane::rpc::Client* handle, talvane::rpc::XdrProc routine,
                              void* result) {
  if (handle == nullptr) handle = current_client;
  return oncrpc::client_free_result(handle, routine, result);
}

namespace talvane {

namespace {

// Opens the export's connection and counts a failed open: the handle, or
// null with -180 (-110 on every sixth failure in a row) in *code.
rpc::Client* open_counted(const char* server, int32_t* code) {
  rpc::Client* client = talvane_admin_open_transport(server, 0, 0);
  if (client != nullptr) {
    open_failures = 0;
    return client;
  }
  *code = TALVANE_ADMIN_E_RETRY;
  if (open_failures == kFailuresBeforeGiveUp) {
    open_failures = 0;
    *code = TALVANE_ADMIN_E_TRANSPORT_OPEN;
  } else {
    ++open_failures;
  }
  return nullptr;
}

}  // namespace

int32_t run_frame(const char* server, const FrameVariant& variant, CallRoutine routine,
                  void* arguments) {
  talvane_admin_lock();
  int32_t openCode = 0;
  rpc::Client* client = open_counted(server, &openCode);
  if (client == nullptr) {
    talvane_admin_unlock();
    return openCode;
  }

  CallContext context{};
  char domain[256];
  char user[256];
  if (variant.credentials) {
    int32_t code = encode_caller(domain, user, &context.credentials);
    if (code != TALVANE_ADMIN_OK) {
      talvane_admin_close_transport(client);
      talvane_admin_unlock();
      return code;
    }
  }
  if (variant.gate) {
    context.serverVersion = 1;
    // Memory that ran out on our side is no answer: nothing more is sent.
    const int32_t queried = talvane_admin_server_version(&context.serverVersion);
    const int32_t refusal = queried != TALVANE_ADMIN_OK                   ? queried
                            : context.serverVersion < kNewerServerVersion ? variant.gateRefusal
                                                                          : 0;
    if (refusal != 0) {
      release_call_memory();
      talvane_admin_close_transport(client);
      talvane_admin_unlock();
      return refusal;
    }
    // A query that failed in any way means the oldest server. When its
    // failure broke the connection the older procedure goes out on a new
    // one; it was never sent, so nothing is sent twice.
    if (rpc::broken(client)) {
      talvane_admin_close_transport(client);
      client = open_counted(server, &openCode);
      if (client == nullptr) {
        release_call_memory();
        talvane_admin_unlock();
        return openCode;
      }
    }
  }
  if (variant.timeoutSeconds != 0) talvane_admin_set_timeout(client, variant.timeoutSeconds, 0);
  int32_t result = guarded(routine, context, arguments);
  release_call_memory();
  if (variant.timeoutSeconds != 0) talvane_admin_set_timeout(client, kStandingTimeout, 0);
  talvane_admin_close_transport(client);
  talvane_admin_unlock();
  return result;
}

bool call_procedure(uint32_t procedure, XdrProc encodeArgs, void* args, XdrProc decodeResult,
                    void* result, int32_t* code) {
  const ProcedureInfo* info = procedure_info(procedure);
  if (info == nullptr) {
    *code = TALVANE_ADMIN_E_SYSTEM;
    return false;
  }
  // The loop keeps the shape of the call loop, yet never repeats: the
  // verdict gives up on every nonzero status, since a request is never
  // sent twice (start, stop and the writes are not idempotent).
  for (;;) {
    int32_t status = talvane_admin_call_step(*info, encodeArgs, args, current_client, decodeResult,
                                             result, call_timeout);
    if (status == rpc::CallStatus::kCallSuccess) return true;
    int32_t verdictCode = TALVANE_ADMIN_E_RETRY;
    if (rpc::retry_verdict(current_client, procedure, status, &verdictCode, 4) == rpc::kGiveUp) {
      // What a failed decode had allocated goes too; reply records never
      // own the caller's buffers, so this touches none of them.
      talvane_admin_free_result(nullptr, decodeResult, result);
      *code = verdictCode;
      return false;
    }
  }
}

namespace testing {
rpc::Timeout call_timeout() { return ::call_timeout; }
void divide_handle_timeouts(int32_t divisor) { ::timeout_divisor = divisor > 1 ? divisor : 1; }
int32_t open_failures() { return ::open_failures; }
}  // namespace testing

}  // namespace talvane
