#include "dispatch.h"

#include <chrono>
#include <thread>

#include "oncrpc/pmap.h"
#include "protocol/program.h"
#include "sim.h"

namespace sim {
namespace {

// PMAPPROC_GETPORT's argument: the mapping asked for.
struct Mapping {
  uint32_t program;
  uint32_t version;
  uint32_t protocol;
  uint32_t port;
};

int xdr_mapping(oncrpc::XdrStream* xs, void* p) {
  auto* m = static_cast<Mapping*>(p);
  return oncrpc::xdr_uint32(xs, &m->program) && oncrpc::xdr_uint32(xs, &m->version) &&
         oncrpc::xdr_uint32(xs, &m->protocol) && oncrpc::xdr_uint32(xs, &m->port);
}

int xdr_port(oncrpc::XdrStream* xs, void* p) {
  return oncrpc::xdr_uint32(xs, static_cast<uint32_t*>(p));
}

int xdr_nothing(oncrpc::XdrStream*, void*) { return 1; }

// The simulator answers look-ups for the admin program with its own port.
void answer_portmapper(oncrpc::ServerConnection& c, const oncrpc::CallHeader& h,
                       uint16_t ownPort) {
  if (h.procedure == oncrpc::kPmapProcNull) {
    c.finish_call();
    c.reply_success(h.xid, xdr_nothing, nullptr);
    return;
  }
  if (h.procedure != oncrpc::kPmapProcGetPort) {
    c.finish_call();
    c.reply_accept_error(h.xid, oncrpc::kAcceptProcUnavailable);
    return;
  }
  Mapping m{};
  if (!xdr_mapping(c.args(), &m)) {
    c.finish_call();
    c.reply_accept_error(h.xid, oncrpc::kAcceptGarbageArgs);
    return;
  }
  uint32_t port = 0;
  bool admin = m.program == talvane::ADMIN_PROGRAM && m.version == talvane::ADMIN_VERSION;
  bool control = m.program == kControlProgram && m.version == kControlVersion;
  if ((admin || control) && m.protocol == oncrpc::kIpProtoTcp) port = ownPort;
  c.finish_call();
  c.reply_success(h.xid, xdr_port, &port);
}

struct FaultRequest {
  uint32_t procedure;
  int32_t kind;
  int32_t milliseconds;
};

int xdr_fault_request(oncrpc::XdrStream* xs, void* p) {
  auto* f = static_cast<FaultRequest*>(p);
  return oncrpc::xdr_uint32(xs, &f->procedure) && oncrpc::xdr_int32(xs, &f->kind) &&
         oncrpc::xdr_int32(xs, &f->milliseconds);
}

void answer_control(oncrpc::ServerConnection& c, const oncrpc::CallHeader& h) {
  bool ok = true;
  {
    std::lock_guard<std::mutex> lock(state_mutex());
    switch (h.procedure) {
      case 0:
        break;
      case kControlSetVersion:
        ok = oncrpc::xdr_int32(c.args(), &config().versionWord) != 0;
        break;
      case kControlSetFault: {
        FaultRequest f{};
        ok = xdr_fault_request(c.args(), &f) != 0;
        if (ok) set_fault(f.procedure, Fault{static_cast<FaultKind>(f.kind), f.milliseconds});
        break;
      }
      case kControlReset:
        restore_start_settings();
        break;
      default:
        c.finish_call();
        c.reply_accept_error(h.xid, oncrpc::kAcceptProcUnavailable);
        return;
    }
  }
  c.finish_call();
  if (ok) {
    c.reply_success(h.xid, xdr_nothing, nullptr);
  } else {
    c.reply_accept_error(h.xid, oncrpc::kAcceptGarbageArgs);
  }
}

// Returns false when the connection should be dropped without a reply.
bool answer_admin(oncrpc::ServerConnection& c, const oncrpc::CallHeader& h,
                  const std::atomic<bool>& stop) {
  if (h.version != talvane::ADMIN_VERSION) {
    c.finish_call();
    c.reply_accept_error(h.xid, oncrpc::kAcceptProgMismatch);
    return true;
  }
  Fault fault;
  {
    std::lock_guard<std::mutex> lock(state_mutex());
    fault = fault_for(h.procedure);
  }
  if (fault.kind == FaultKind::kDrop) return false;
  if (fault.kind == FaultKind::kDelay) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(fault.milliseconds);
    while (!stop && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (h.procedure == 0) {
    c.finish_call();
    c.reply_success(h.xid, xdr_nothing, nullptr);
    return true;
  }
  Handler handler = find_handler(h.procedure);
  if (handler == nullptr) {
    c.finish_call();
    c.reply_accept_error(h.xid, oncrpc::kAcceptProcUnavailable);
    return true;
  }
  Exchange exchange(c, h);
  {
    std::lock_guard<std::mutex> lock(state_mutex());
    handler(exchange);
  }
  if (!exchange.replied()) exchange.reply_error(oncrpc::kAcceptSystemError);
  return true;
}

}  // namespace

void serve_connection(intptr_t socket, uint16_t ownPort, const std::atomic<bool>& stop) {
  oncrpc::ServerConnection c(socket);
  oncrpc::CallHeader h;
  while (!stop && c.next_call(&h, -1)) {
    if (h.program == oncrpc::kPortmapperProgram) {
      answer_portmapper(c, h, ownPort);
    } else if (h.program == kControlProgram) {
      answer_control(c, h);
    } else if (h.program == talvane::ADMIN_PROGRAM) {
      if (!answer_admin(c, h, stop)) {
        // A dropped request: hold the connection, answer nothing.
        while (!stop && c.next_call(&h, -1)) {
        }
        return;
      }
    } else {
      c.finish_call();
      c.reply_accept_error(h.xid, oncrpc::kAcceptProgUnavailable);
    }
  }
}

}  // namespace sim
