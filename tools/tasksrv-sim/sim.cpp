#include "sim.h"

#include <map>

#include "protocol/common_records.h"

namespace sim {
namespace {

std::map<uint32_t, Handler>& handlers() {
  static std::map<uint32_t, Handler> table;
  return table;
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
  if (decoded_routine_ != nullptr) oncrpc::xdr_free(decoded_routine_, decoded_record_);
  decoded_routine_ = nullptr;
  decoded_record_ = nullptr;
}

bool Exchange::decode(talvane::XdrProc routine, void* record) {
  if (!routine(connection_.args(), record)) {
    oncrpc::xdr_free(routine, record);
    reply_error(oncrpc::kAcceptGarbageArgs);
    return false;
  }
  decoded_routine_ = routine;
  decoded_record_ = record;
  return true;
}

void Exchange::send(talvane::XdrProc routine, void* record) {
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
  connection_.finish_call();
  connection_.reply_accept_error(header_.xid, state);
  replied_ = true;
  release();
}

std::string Exchange::caller(const talvane::CallerCredentials& c) {
  return base64_decode(c.callerDomain, c.callerDomainLength) + "\\" +
         base64_decode(c.callerUser, c.callerUserLength);
}

bool add_handler(uint32_t procedure, Handler handler) {
  handlers()[procedure] = handler;
  return true;
}

Handler find_handler(uint32_t procedure) {
  auto it = handlers().find(procedure);
  return it == handlers().end() ? nullptr : it->second;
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

void reset_all() {
  for (auto reset : resets()) reset();
}

namespace {
Config start_config;
std::map<uint32_t, Fault> start_faults;
}  // namespace

void remember_start_settings() {
  start_config = config();
  start_faults = faults();
}

void restore_start_settings() {
  config() = start_config;
  faults() = start_faults;
  reset_all();
}

}  // namespace sim
