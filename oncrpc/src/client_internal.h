// Client pieces shared with the portmapper client, the tests and the fuzz
// targets.
#pragma once

#include <cstdint>

#include "net.h"
#include "oncrpc/client.h"
#include "oncrpc/pmap.h"
#include "record_reader.h"

namespace oncrpc {

// Wraps a connected socket (the client then owns it). Null, with the
// socket closed, when memory ran out.
Client* client_from_socket(intptr_t socket, uint32_t program, uint32_t version);

// One call on a connected socket by a client that lives on the stack,
// with a reply buffer of kOneCallReplyBuffer bytes: no heap. The socket is
// closed afterwards.
constexpr size_t kOneCallReplyBuffer = 512;
CallStatus call_once(intptr_t socket, uint32_t program, uint32_t version, uint32_t procedure,
                     XdrProc encodeArgs, void* args, XdrProc decodeResult, void* result,
                     int64_t deadline);

// The reply to `xid` read from `in` (deadline set, records of other xids
// skipped), its result decoded by `decodeResult` into `result`. On a
// failed decode *note takes the routine's XdrNote.
CallStatus receive_reply(RecordReader& in, uint32_t xid, XdrProc decodeResult, void* result,
                         uint32_t* note);

// client_call with an absolute deadline on clock_ms().
CallStatus client_call_until(Client* client, uint32_t procedure, XdrProc encodeArgs, void* args,
                             XdrProc decodeResult, void* result, int64_t deadline);

// PMAPPROC_GETPORT for TCP to the portmapper at `portmapper`, bounded by
// the deadline; *port is set when found.
PortLookUp look_up_port_at(const net::Address& portmapper, uint32_t program, uint32_t version,
                           int64_t deadline, uint16_t* port);

}  // namespace oncrpc
