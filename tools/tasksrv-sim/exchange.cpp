#include "exchange.h"

#include <cstdio>

#include "base64.h"
#include "host.h"
#include "protocol/common_records.h"
#include "protocol/procedures.h"
#include "state_file.h"
#include "talvane_admin.h"

namespace sim {

// Only A to Z are folded, whatever the locale: "CORP\Ann" matches "corp\ANN", while bytes outside
// ASCII must be equal.
bool same_caller(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

Exchange::~Exchange() { release(); }

// The decoded request lives on the handler's stack: it is released as soon
// as the reply is out, while the handler still holds it.
void Exchange::release() {
  if (decoded_routine_ != nullptr) oncrpc::xdr_free(decoded_routine_, decoded_record_);
  // Clearing the pointers makes a second release, such as the destructor's after a reply, do
  // nothing.
  decoded_routine_ = nullptr;
  decoded_record_ = nullptr;
}

bool Exchange::decode(talvane::XdrProc routine, void* record) {
  if (!routine(connection_.args(), record)) {
    // A failed decode may have filled part of the record. It is freed here because release() does
    // not know of it yet.
    oncrpc::xdr_free(routine, record);
    reply_error(oncrpc::kAcceptGarbageArgs);
    return false;
  }
  decoded_routine_ = routine;
  decoded_record_ = record;
  return true;
}

// Encoded here, with the state lock held; the dispatcher sends it once the
// state file holds a write and the lock is let go.
void Exchange::send(talvane::XdrProc routine, void* record) {
  if (in_flight_ != nullptr) in_flight_->end();
  connection_.finish_call();
  connection_.encode_success(header_.xid, routine, record);
  replied_ = true;
  // Freed only after encoding, so a reply record may still point into the decoded request.
  release();
}

void Exchange::reply_status(int32_t status) {
  talvane::StatusReply record{status};
  reply<talvane::xdr_StatusReply>(&record);
}

void Exchange::reply_error(oncrpc::AcceptState state) {
  static const char* const kNames[] = {"SUCCESS",      "PROG_UNAVAIL", "PROG_MISMATCH",
                                       "PROC_UNAVAIL", "GARBAGE_ARGS", "SYSTEM_ERR"};
  outcome_ = state < 6 ? kNames[state] : "accept state " + std::to_string(state);
  if (in_flight_ != nullptr) in_flight_->end();
  connection_.finish_call();
  connection_.encode_accept_error(header_.xid, state);
  replied_ = true;
  release();
}

bool Exchange::carries_credentials() const {
  const talvane::ProcedureInfo* info = talvane::procedure_info(procedure());
  return info != nullptr && info->credentials;
}

bool Exchange::admit(const talvane::CallerCredentials& credentials) {
  caller_ = caller(credentials);
  const Config& settings = config();
  if (!settings.refuseAll) {
    if (settings.allowed.empty()) return true;
    for (const std::string& a : settings.allowed)
      if (same_caller(a, caller_)) return true;
  }
  int32_t code = procedure() == talvane::kProcPutSystemAccount ? TALVANE_ADMIN_E_NOT_SYSTEM_ACCOUNT
                                                               : TALVANE_ADMIN_E_ACCESS_DENIED;
  refuse(code);
  outcome_ += " (not allowed)";
  return false;
}

void Exchange::refuse(int32_t status) {
  oversized_ = false;
  if (Refusal refusal = find_refusal(procedure())) {
    refusal(*this, status);
  } else {
    reply_status(status);
  }
}

bool Exchange::save() {
  std::string error;
  if (save_state(&error)) return true;
  std::fprintf(stderr,
               "talvane-tasksrv-sim: %scannot save the state: %s (the write undone, answered "
               "%d)\n",
               host_label().c_str(), error.c_str(), kNotSaved);
  refuse(kNotSaved);
  outcome_ += " (not saved)";
  return false;
}

void Exchange::note_status(int32_t status) {
  outcome_ = std::to_string(status);
  if (oversized_) outcome_ += " (oversized)";
}

bool oversized_length(const int32_t* room, uint32_t* length) {
  // As large as any caller may ask for a list (64 MiB), so that every read
  // that grows up to its limit is answered one byte beyond each room.
  constexpr int32_t kLargest = 1 << 26;
  int32_t r = room != nullptr && *room > 0 ? *room : 0;
  if (r > kLargest) return false;
  *length = static_cast<uint32_t>(r) + 1;
  return true;
}

std::string Exchange::caller(const talvane::CallerCredentials& c) {
  return base64_decode(c.callerDomain, c.callerDomainLength) + "\\" +
         base64_decode(c.callerUser, c.callerUserLength);
}

}  // namespace sim
