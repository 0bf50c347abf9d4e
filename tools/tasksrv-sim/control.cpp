#include "control.h"

#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "faults.h"
#include "host.h"
#include "in_flight.h"
#include "log.h"
#include "portmapper.h"
#include "state_file.h"

namespace sim {
namespace {

std::atomic<bool> control_on{false};

// What a reset changes of a host beside its state.
struct Settings {
  Config config;
  std::map<uint32_t, Fault> faults;
  bool down;
};

// Must hold before apply casts the number to FaultKind. kOversize serves as the highest kind, so
// one added after it is refused until this bound moves.
bool valid(const FaultRequest& f) {
  return f.kind >= 0 && f.kind <= static_cast<int32_t>(FaultKind::kOversize) && f.milliseconds >= 0;
}

void apply(const FaultRequest& f) {
  set_fault(f.procedure, Fault{static_cast<FaultKind>(f.kind), f.milliseconds});
}

// Runs `change` as the host at `address` (0: each host in turn); false
// when no host has that address.
template <class Change>
bool for_hosts(uint32_t address, Change change) {
  Host* before = &current_host();
  bool found = false;
  for (Host& h : hosts()) {
    if (address != 0 && h.address != address) continue;
    found = true;
    set_current_host(&h);
    change(h);
  }
  // The calling thread goes on as the host it was, which the log line's label further down relies
  // on.
  set_current_host(before);
  return found;
}

}  // namespace

void enable_control(bool on) { control_on = on; }
bool control_enabled() { return control_on; }

bool answer_control(oncrpc::ServerConnection& c, const oncrpc::CallHeader& h) {
  if (h.procedure == kControlOverlapReport) {
    OverlapReport report = take_overlap_report();
    c.finish_call();
    c.reply_success(h.xid, xdr_overlap_report, &report);
    return true;
  }
  // The arguments whole before the state lock: a caller that stalls
  // mid-request holds up no one.
  constexpr size_t kMostControlBytes = 64;
  if (!c.take_args(kMostControlBytes)) return false;
  bool ok = true;
  bool known = true;          // a procedure of the control program
  bool hostsChanged = false;  // a host may have gone down or come back
  bool saved = true;
  {
    std::lock_guard<std::mutex> lock(state_mutex());
    // A reset changes the state, which is saved before the reply (--state
    // serves one host); one the file cannot take is undone whole.
    const bool resets = h.procedure == kControlReset || h.procedure == kControlResetHost;
    std::vector<Settings> before;
    if (resets && has_state_file())
      for (Host& host : hosts()) before.push_back({host.config, host.faults, host.down});
    switch (h.procedure) {
      case 0:
        break;
      case kControlSetVersion:
        ok = oncrpc::xdr_int32(c.args(), &config().versionWord) != 0;
        break;
      case kControlSetFault: {
        FaultRequest f{};
        ok = xdr_fault_request(c.args(), &f) != 0 && valid(f);
        if (ok) apply(f);
        break;
      }
      case kControlReset:
        restore_start_settings();
        hostsChanged = true;
        break;
      case kControlSetHostFault: {
        HostFaultRequest r{};
        ok = xdr_host_fault_request(c.args(), &r) != 0 && valid(r.fault) &&
             for_hosts(r.address, [&](Host&) { apply(r.fault); });
        break;
      }
      case kControlSetHostMode: {
        HostModeRequest r{};
        ok = xdr_host_mode_request(c.args(), &r) != 0 &&
             (r.mode & ~(kHostDown | kHostUnregistered | kHostRefuseCallers)) == 0 &&
             for_hosts(r.address, [&](Host& h) {
               h.down = (r.mode & kHostDown) != 0;
               std::lock_guard<std::mutex> mapping(mapping_mutex());
               h.config.unregistered = (r.mode & kHostUnregistered) != 0;
               h.config.refuseAll = (r.mode & kHostRefuseCallers) != 0;
             });
        hostsChanged = ok;
        break;
      }
      case kControlResetHost: {
        uint32_t address = 0;
        ok = oncrpc::xdr_uint32(c.args(), &address) != 0 &&
             for_hosts(address, [](Host&) { restore_start_settings(); });
        hostsChanged = ok;
        break;
      }
      default:
        known = false;
        break;
    }
    std::string error;
    if (ok && resets && has_state_file() && !save_state(&error)) {
      saved = false;
      for (size_t i = 0; i < before.size(); ++i) {
        Host& host = hosts()[i];
        std::lock_guard<std::mutex> mapping(mapping_mutex());
        host.config = before[i].config;
        host.faults = before[i].faults;
        host.down = before[i].down;
      }
      std::fprintf(stderr,
                   "talvane-tasksrv-sim: cannot save the state: %s (the reset undone, answered "
                   "SYSTEM_ERR)\n",
                   error.c_str());
    }
  }
  if (!known) {
    c.finish_call();
    c.reply_accept_error(h.xid, oncrpc::kAcceptProcUnavailable);
    return true;
  }
  // The listeners have followed before the reply: a caller that has it
  // finds the host up or down.
  if (hostsChanged) down_changed();
  static const char* const kNames[] = {"NULL",          "SET_VERSION",    "SET_FAULT",
                                       "RESET",         "OVERLAP_REPORT", "SET_HOST_FAULT",
                                       "SET_HOST_MODE", "RESET_HOST"};
  log_line(host_label() + "control " + kNames[h.procedure] +
           (!ok      ? " refused (GARBAGE_ARGS)"
            : !saved ? " not saved (SYSTEM_ERR)"
                     : ""));
  c.finish_call();
  if (!ok) {
    c.reply_accept_error(h.xid, oncrpc::kAcceptGarbageArgs);
  } else if (!saved) {
    c.reply_accept_error(h.xid, oncrpc::kAcceptSystemError);
  } else {
    c.reply_success(h.xid, xdr_nothing, nullptr);
  }
  return true;
}

}  // namespace sim
