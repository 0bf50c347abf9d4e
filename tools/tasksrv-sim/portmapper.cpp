#include "portmapper.h"

#include <mutex>
#include <string>

#include "control.h"
#include "host.h"
#include "log.h"
#include "oncrpc/pmap.h"
#include "protocol/program.h"

namespace sim {

int xdr_nothing(oncrpc::XdrStream*, void*) { return 1; }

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

}  // namespace

// The simulator answers look-ups for the admin and control programs with
// its own port; --unregistered and --mapped-port change the admin one.
// Only the mapping lock is taken: a look-up never waits for a request.
void answer_portmapper(oncrpc::ServerConnection& c, const oncrpc::CallHeader& h, uint16_t ownPort) {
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
  bool control = m.program == kControlProgram && m.version == kControlVersion && control_enabled();
  if (m.protocol == oncrpc::kIpProtoTcp) {
    std::lock_guard<std::mutex> lock(mapping_mutex());
    if (control) port = ownPort;
    if (admin && !config().unregistered)
      port = config().mappedPort != 0 ? config().mappedPort : ownPort;
  }
  c.finish_call();
  c.reply_success(h.xid, xdr_port, &port);
  log_line(host_label() + "portmapper GETPORT " + std::to_string(m.program) + " v" +
           std::to_string(m.version) + " -> " + std::to_string(port));
}

}  // namespace sim
