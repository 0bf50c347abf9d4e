#include "control.h"

#include <mutex>
#include <string>

#include "faults.h"
#include "in_flight.h"
#include "log.h"
#include "portmapper.h"
#include "settings.h"
#include "state_file.h"

namespace sim {
namespace {

int xdr_overlap_report(oncrpc::XdrStream* xs, void* p) {
  auto* r = static_cast<OverlapReport*>(p);
  return oncrpc::xdr_int32(xs, &r->peak) && oncrpc::xdr_int32(xs, &r->served);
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

}  // namespace

void answer_control(oncrpc::ServerConnection& c, const oncrpc::CallHeader& h) {
  if (h.procedure == kControlOverlapReport) {
    OverlapReport report = take_overlap_report();
    c.finish_call();
    c.reply_success(h.xid, xdr_overlap_report, &report);
    return;
  }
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
        ok = xdr_fault_request(c.args(), &f) != 0 && f.kind >= 0 &&
             f.kind <= static_cast<int32_t>(FaultKind::kOversize) && f.milliseconds >= 0;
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
    persist();
  }
  static const char* const kNames[] = {"NULL", "SET_VERSION", "SET_FAULT", "RESET"};
  log_line(std::string("control ") + kNames[h.procedure] + (ok ? "" : " refused (GARBAGE_ARGS)"));
  c.finish_call();
  if (ok) {
    c.reply_success(h.xid, xdr_nothing, nullptr);
  } else {
    c.reply_accept_error(h.xid, oncrpc::kAcceptGarbageArgs);
  }
}

}  // namespace sim
