/*
 * Carries a call from its decoded arguments to its reply, and holds the tables that map procedure
 * numbers to handlers, refusals and faults. An Exchange decodes the request, checks the caller and
 * answers; each answer first persists the state and ends the in-flight count, then frees the
 * request. The rest brings back the start settings, writes log lines and measures how many calls
 * one peer has open at once.
 */
#include "sim.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "protocol/common_records.h"

namespace sim {
namespace {

struct Entry {
  Handler handler;
  // May be null; admit() then refuses with a plain status reply.
  Refusal refusal;
};

std::map<uint32_t, Entry>& handlers() {
  // Built on first use, so handlers registered by static initializers in other source files find a
  // constructed table.
  static std::map<uint32_t, Entry> table;
  return table;
}

bool same_ignoring_case(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::vector<void (*)()>& resets() {
  static std::vector<void (*)()> list;
  return list;
}

std::map<uint32_t, Fault>& faults() {
  static std::map<uint32_t, Fault> table;
  return table;
}

int base64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Decodes Base64 text (up to its NUL or `length` bytes); stops at the pad.
std::string base64_decode(const char* text, uint32_t length) {
  // Each character adds 6 bits, and a byte is taken once 8 are waiting. For "QUI=", 16 and 20 give
  // 12 bits: 'A' goes out and 4 stay; 8 makes 10 bits: 'B' goes out, and the pad ends the loop
  // with 2 bits dropped.
  std::string out;
  uint32_t bits = 0;
  int count = 0;
  for (uint32_t i = 0; text != nullptr && i < length && text[i] != '\0'; ++i) {
    int v = base64_value(text[i]);
    if (v < 0) break;
    bits = bits << 6 | static_cast<uint32_t>(v);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out.push_back(static_cast<char>((bits >> count) & 0xFF));
    }
  }
  return out;
}

}  // namespace

Exchange::~Exchange() { release(); }

// The decoded request lives on the handler's stack: it is released as soon
// as the reply is out, while the handler still holds it.
void Exchange::release() {
  // Clearing the pointers below makes a second call do nothing, so the destructor frees only a
  // request that was never answered.
  if (decoded_routine_ != nullptr) oncrpc::xdr_free(decoded_routine_, decoded_record_);
  decoded_routine_ = nullptr;
  decoded_record_ = nullptr;
}

bool Exchange::decode(talvane::XdrProc routine, void* record) {
  if (!routine(connection_.args(), record)) {
    // Frees what a failed decode had already allocated; release() would miss it, as the record is
    // not noted yet.
    oncrpc::xdr_free(routine, record);
    reply_error(oncrpc::kAcceptGarbageArgs);
    return false;
  }
  decoded_routine_ = routine;
  decoded_record_ = record;
  return true;
}

// The state goes to the state file before the answer does: a caller that
// has its answer finds the change there, whatever happens next.
void Exchange::send(talvane::XdrProc routine, void* record) {
  persist();
  // Ended before the reply leaves, so a peer that sends its next call on receiving the answer is
  // not counted as overlapping.
  if (in_flight_ != nullptr) in_flight_->end();
  connection_.finish_call();
  connection_.reply_success(header_.xid, routine, record);
  replied_ = true;
  release();
}

void Exchange::reply_status(int32_t status) {
  talvane::StatusReply record{status};
  reply<talvane::xdr_StatusReply>(&record);
}

void Exchange::reply_error(oncrpc::AcceptState state) {
  static const char* const kNames[] = {"SUCCESS",     "PROG_UNAVAIL", "PROG_MISMATCH",
                                       "PROC_UNAVAIL", "GARBAGE_ARGS", "SYSTEM_ERR"};
  outcome_ = state < 6 ? kNames[state] : "accept state " + std::to_string(state);
  persist();
  if (in_flight_ != nullptr) in_flight_->end();
  connection_.finish_call();
  connection_.reply_accept_error(header_.xid, state);
  replied_ = true;
  release();
}

bool Exchange::admit(const talvane::CallerCredentials& credentials) {
  caller_ = caller(credentials);
  const std::vector<std::string>& allowed = config().allowed;
  if (allowed.empty()) return true;
  for (const std::string& a : allowed)
    if (same_ignoring_case(a, caller_)) return true;
  // Procedure 2 refuses with its own code, the others with the general one.
  int32_t code = procedure() == 2 ? kNotSystemAccount : kAccessDenied;
  auto it = handlers().find(procedure());
  if (it != handlers().end() && it->second.refusal != nullptr) {
    it->second.refusal(*this, code);
  } else {
    reply_status(code);
  }
  // Added after the refusal is sent, because note_status() assigns outcome_ afresh.
  outcome_ += " (not allowed)";
  return false;
}

void Exchange::note_status(int32_t status) {
  outcome_ = std::to_string(status);
  if (oversized_) outcome_ += " (oversized)";
}

// Gives one byte more than the caller's room: 16 gives 17, and a null, zero or negative room gives
// 1. Above 1048576 it returns false and leaves length unset.
bool oversized_length(const int32_t* room, uint32_t* length) {
  constexpr int32_t kLargest = 1 << 20;
  int32_t r = room != nullptr && *room > 0 ? *room : 0;
  if (r > kLargest) return false;
  *length = static_cast<uint32_t>(r) + 1;
  return true;
}

std::string Exchange::caller(const talvane::CallerCredentials& c) {
  return base64_decode(c.callerDomain, c.callerDomainLength) + "\\" +
         base64_decode(c.callerUser, c.callerUserLength);
}

// A second registration for a procedure replaces the first. The constant true lets registrations
// be chained with && in a static initializer.
bool add_handler(uint32_t procedure, Handler handler, Refusal refusal) {
  handlers()[procedure] = Entry{handler, refusal};
  return true;
}

Handler find_handler(uint32_t procedure) {
  auto it = handlers().find(procedure);
  return it == handlers().end() ? nullptr : it->second.handler;
}

std::mutex& state_mutex() {
  static std::mutex m;
  return m;
}

Config& config() {
  static Config c;
  return c;
}

void set_fault(uint32_t procedure, Fault fault) {
  // Removing the entry makes fault_for() fall back to a default Fault.
  if (fault.kind == FaultKind::kNone) {
    faults().erase(procedure);
  } else {
    faults()[procedure] = fault;
  }
}

Fault fault_for(uint32_t procedure) {
  auto it = faults().find(procedure);
  return it == faults().end() ? Fault{} : it->second;
}

void clear_faults() { faults().clear(); }

bool add_reset(void (*reset)()) {
  resets().push_back(reset);
  return true;
}

// Runs in registration order, which is unspecified across source files, so no reset may depend on
// another.
void reset_all() {
  for (auto reset : resets()) reset();
}

namespace {

Config start_config;
std::map<uint32_t, Fault> start_faults;
Json start_state;
bool have_start_state = false;

}  // namespace

void remember_start_settings() {
  start_config = config();
  start_faults = faults();
  start_state = save_all();
  have_start_state = true;
}

void restore_start_settings() {
  config() = start_config;
  faults() = start_faults;
  // Must come before the load, which may leave members untouched: a saved null system account
  // would otherwise not clear one set since.
  reset_all();
  if (have_start_state) load_all(start_state);
}

namespace {
std::atomic<bool> log_quiet{false};
}  // namespace

void set_log_quiet(bool quiet) { log_quiet = quiet; }

void log_line(const std::string& text) {
  if (log_quiet) return;
  std::fprintf(stderr, "talvane-tasksrv-sim: %s\n", text.c_str());
}

namespace {
std::mutex in_flight_mutex;
std::map<std::string, int32_t> in_flight;  // by peer address
// The highest count for a single peer, not the total: two calls from one and one from another make
// 2.
int32_t in_flight_peak = 0;
int32_t requests_served = 0;
}  // namespace

InFlight::InFlight(std::string peer) : peer_(std::move(peer)) {
  std::lock_guard<std::mutex> lock(in_flight_mutex);
  int32_t now = ++in_flight[peer_];
  if (now > in_flight_peak) in_flight_peak = now;
  ++requests_served;
}

void InFlight::end() {
  // Lets the call be ended more than once while lowering the count only once.
  if (!open_) return;
  open_ = false;
  std::lock_guard<std::mutex> lock(in_flight_mutex);
  if (--in_flight[peer_] == 0) in_flight.erase(peer_);
}

OverlapReport take_overlap_report() {
  std::lock_guard<std::mutex> lock(in_flight_mutex);
  OverlapReport report{in_flight_peak, requests_served};
  in_flight_peak = 0;
  // The new peak starts from calls still open, not zero, so an overlap that spans two reports
  // shows in both.
  for (const auto& entry : in_flight) in_flight_peak = std::max(in_flight_peak, entry.second);
  requests_served = 0;
  return report;
}

}  // namespace sim
