// ONC RPC version 2 client over TCP (RFC 5531, record marking; RFC 1833
// portmapper version 2 for the port look-up). AUTH_NONE only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "oncrpc/xdr.h"

namespace oncrpc {

// Outcome of one call. 0 means the result record is decoded.
enum CallStatus : int32_t {
  kCallSuccess = 0,
  kCallCantEncodeArgs = 1,
  kCallCantDecodeResult = 2,  // reply undecodable or broke a record invariant
  kCallCantSend = 3,
  kCallCantReceive = 4,      // connection closed or broken mid-reply
  kCallTimedOut = 5,         // the call's deadline passed
  kCallVersionMismatch = 6,  // RPC version mismatch (MSG_DENIED)
  kCallAuthError = 7,        // authentication rejected (MSG_DENIED)
  kCallProgUnavailable = 8,
  kCallProgVersionMismatch = 9,
  kCallProcUnavailable = 10,
  kCallGarbageArgs = 11,  // the server could not decode the arguments
  kCallSystemError = 12,
  kCallFailed = 16,  // no client handle, or any other local failure
};

struct Timeout {
  int32_t seconds;
  int32_t microseconds;
};

struct Client;  // one TCP connection to one program on one server

// Layer init/exit (Winsock start-up on Windows). init returns nonzero
// when the layer is ready; calls nest.
int layer_init(int flags);
void layer_exit();

// Resolve `host`, ask its portmapper (TCP port 111, or the port named by
// the environment variable ONCRPC_PMAP_PORT) for the program's TCP port
// and connect there, trying each address of the host in turn. `transport`
// must be "tcp". The look-ups and connects together are bounded by the
// create deadline (create_timeout_ms()); name resolution itself is not.
// Returns null when no client could be made.
Client* client_create(const char* host, uint32_t program, uint32_t version, const char* transport);

// What a create of one caller's own may set: the portmapper's port (0: as
// above) and an absolute deadline on clock_ms() for the whole create. With
// a deadline the name's resolution is bounded too: it runs on a thread of
// its own, and a resolver past the deadline is left to finish alone.
struct CreateOptions {
  uint16_t pmapPort = 0;
  int64_t deadline = INT64_MAX;
  // Above 0: the port a look-up finds is kept this many milliseconds for
  // later creates asking the same portmapper for the same program, which
  // then connect without asking. A kept port that refuses the connection
  // is looked up again at once; a call that fails on a connection made to
  // it lets it go. 0: every create asks.
  int32_t keepPortMs = 0;
};

// Why a create gave no client.
enum class CreateFailure {
  kNone,
  kUnresolved,     // the name does not resolve (or no host or transport)
  kNoPortmapper,   // no portmapper answered the port look-up
  kNotRegistered,  // the portmapper does not know the program
  kNoConnection,   // the program's port refused or did not take the connection
  kTimedOut,       // the deadline passed first
};

// client_create with `options`; `failure` (may be null) says why it failed.
Client* client_create_with(const char* host, uint32_t program, uint32_t version,
                           const char* transport, const CreateOptions& options,
                           CreateFailure* failure);

// One call: fresh xid, AUTH_NONE, the arguments sent in one write, the
// reply decoded as it arrives. The whole call is bounded by one deadline:
// the handle's timeout when control request 1 set one, else `seconds` and
// `microseconds`. Replies with another xid are skipped. Never re-sends.
// A null routine encodes or decodes nothing. After a failure other than
// an accept-level rejection (8 to 12) or kCallCantEncodeArgs the handle is
// broken and later calls return kCallCantSend. A failed decode leaves in
// `result` what the routine had decoded before it stopped (items release
// their own half-made allocations); client_free_result releases the rest.
CallStatus client_call(Client* client, uint32_t procedure, XdrProc encodeArgs, void* args,
                       XdrProc decodeResult, void* result, int32_t seconds, int32_t microseconds);

// Requests sent before their calls, all in one write: each later call
// whose request is, its xid aside, byte for byte the next one sent ahead
// sends nothing and takes that one's reply, which may already have come.
// A call with any other request drops those left; their replies are
// skipped as any other xid's. Only for procedures that change nothing: a
// request sent ahead may never be claimed, yet the server carries it out.
// At most 16. False when nothing was sent (a request did not encode or
// borrowed its bytes, or the handle is broken); a failed send breaks the
// handle. Bounded by the absolute `deadline`.
struct AheadCall {
  uint32_t procedure;
  XdrProc encodeArgs;
  void* args;
};
bool client_send_ahead(Client* client, const AheadCall* calls, size_t count, int64_t deadline);

enum ControlRequest : int { kControlSetTimeout = 1, kControlGetTimeout = 2 };
// Request 1: `info` points to a Timeout that becomes the handle's call
// timeout (negative fields are refused). Request 2: the handle's timeout is
// stored through `info`; false while none was set. Returns true when the
// request was understood.
bool client_control(Client* client, int request, void* info);

void client_destroy(Client* client);

// Releases what decoding allocated in `result`. Returns nonzero.
int client_free_result(Client* client, XdrProc decodeResult, void* result);

// The XdrNote left by the last failed decode on this handle.
uint32_t client_last_note(const Client* client);

// True when a failure broke the handle (see client_call), or for null.
bool client_broken(const Client* client);

// True when the last call's request went out whole: the server may have
// carried it out, whatever became of the reply.
bool client_request_sent(const Client* client);

// Milliseconds that client_create may take in all: 10000, or the value of
// the environment variable ONCRPC_CONNECT_TIMEOUT_MS.
int32_t create_timeout_ms();

}  // namespace oncrpc
