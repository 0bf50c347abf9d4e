// The frame of every remote export: lock, open, count failed opens, the
// caller's credentials, the version gate, the long timeout, the guard, the
// timeout set back, close, unlock. An export names its variant and hands
// over its call routine; call routines call their procedure once through
// call_and_copy (core/call.h). The client state the frame keeps is
// core/client_state.h's.
#pragma once

#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

#include "protocol/procedures.h"
#include "protocol/record_items.h"
#include "talvane_admin.h"

namespace talvane {

// The caller's names as they go on the wire: Base64 text with its NUL and
// the byte count including the NUL. Empty for exports without credentials.
struct EncodedCredentials {
  char* domain;
  uint32_t domainLength;
  char* user;
  uint32_t userLength;
};

struct FrameVariant {
  bool credentials = true;     // fetch and encode the caller's names
  int32_t timeoutSeconds = 0;  // long timeout around the call; 0 keeps the standing 60 s
  bool gate = false;           // ask the server version before the call
  int32_t gateRefusal = 0;     // nonzero: returned for a server below version 2, with
                               // no call and no timeout change
};

// The variants of the frame's own tests: credentials, or none; no gate,
// no long timeout.
constexpr FrameVariant kPlainCall{};
constexpr FrameVariant without_credentials() {
  FrameVariant variant;
  variant.credentials = false;
  return variant;
}
constexpr FrameVariant kNoCredentials = without_credentials();

// The variant of an export that calls `procedure`, as the procedure table
// has it: its credentials and its long timeout.
constexpr FrameVariant frame_of(Procedure procedure) {
  const ProcedureInfo& p = procedure_entry(procedure);
  FrameVariant variant;
  variant.credentials = p.credentials;
  variant.timeoutSeconds = p.timeoutSeconds;
  return variant;
}

// The same behind the version gate: `newer` is the procedure of a server
// of version 2 or more; `refusal` (nonzero) is returned below version 2
// instead of the older procedure. The older procedure of each pair has
// the newer one's credentials and timeout.
constexpr FrameVariant gated_frame_of(Procedure newer, int32_t refusal = 0) {
  FrameVariant variant = frame_of(newer);
  variant.gate = true;
  variant.gateRefusal = refusal;
  return variant;
}

// What the frame hands the call routine.
struct CallContext {
  EncodedCredentials credentials;
  int32_t serverVersion;  // gated variants: the version the gate saw

  // The opening of a request: reservedWord 0 and the caller's encoded names.
  CallerCredentials caller() const {
    return {0, credentials.domain, credentials.domainLength, credentials.user,
            credentials.userLength};
  }
};

// What the frame's guard runs: `run(this)`, which runs the call routine
// with `context` and stores its result, or a failure code for an exception
// (-116 when memory ran out, -128 for any other).
struct GuardedCall {
  void (*run)(void* self);
  CallContext context;
  int32_t result;
};

// Runs the frame around `call` and returns its result, a frame code (-105,
// -110, -120, -180), the variant's gate refusal, or -128 after a processor
// fault inside it.
int32_t run_frame(const char* server, const FrameVariant& variant, GuardedCall* call);

// The same for a callable: run_frame(server, variant, [&](const CallContext& c) {...}).
template <class Routine>
int32_t run_frame(const char* server, const FrameVariant& variant, Routine&& routine) {
  struct Call : GuardedCall {
    std::remove_reference_t<Routine>* routine;
  };
  Call call{};
  call.routine = &routine;
  call.run = [](void* self) {
    auto* c = static_cast<Call*>(static_cast<GuardedCall*>(self));
    try {
      c->result = (*c->routine)(static_cast<const CallContext&>(c->context));
    } catch (const std::bad_alloc&) {
      c->result = TALVANE_ADMIN_E_NO_MEMORY;
    } catch (...) {
      c->result = TALVANE_ADMIN_E_SYSTEM;
    }
  };
  return run_frame(server, variant, static_cast<GuardedCall*>(&call));
}

// Sends the requests of `procedures` (at most kMostAhead) in one write on
// the bound state's kept connection to `server`, in the frame of any call,
// for the calls that follow (oncrpc::client_send_ahead): each of those
// that asks the same takes its reply without sending. For procedures that
// change nothing and take only the reserved word or the caller's names.
// 0, a frame code (-180, -110, -105, -120), -180 when the send failed, or
// -128 with nothing sent when no state is bound, it keeps no connection, or
// a procedure may not go ahead.
constexpr size_t kMostAhead = 16;
int32_t send_ahead(const char* server, const uint32_t* procedures, size_t count);

// The one call of a procedure: sends `procedure` once over the current
// handle, with the call timeout in force, and decodes the reply into
// `result`. Returns 0 with `result` decoded, or the code of the call's
// outcome with the result already released (nothing to copy out or free):
// -180 timed out or broken, -128 rejected by the server, -120 arguments
// not encodable, -121 reply not decodable, -147 reply beyond the room, -116
// memory ran out. A reply record's free pass must leave preset buffers
// alone. Call routines reach it through call_and_copy (core/call.h).
int32_t call_procedure(uint32_t procedure, XdrProc encodeArgs, void* args, XdrProc decodeResult,
                       void* result);

}  // namespace talvane
