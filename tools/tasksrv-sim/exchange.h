// One admin request and its reply, for the families' handlers: the
// arguments decoded and checked against --allow, the reply encoded under
// the state lock and sent after it, a write saved before it, and what the
// request log says of it.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>

#include "in_flight.h"
#include "oncrpc/server.h"
#include "protocol/record_items.h"
#include "registry.h"

namespace sim {

template <class R, class = void>
struct has_credentials : std::false_type {};
template <class R>
struct has_credentials<R, std::void_t<decltype(std::declval<R&>().credentials)>> : std::true_type {
};

template <class R, class = void>
struct has_status : std::false_type {};
template <class R>
struct has_status<R, std::void_t<decltype(std::declval<R&>().status)>> : std::true_type {};

// One request and its reply.
class Exchange {
 public:
  Exchange(oncrpc::ServerConnection& connection, const oncrpc::CallHeader& header)
      : connection_(connection), header_(header) {}
  ~Exchange();
  Exchange(const Exchange&) = delete;
  Exchange& operator=(const Exchange&) = delete;

  uint32_t procedure() const { return header_.procedure; }

  // Decodes the arguments with a record routine (server direction). A
  // request that does not decode gets GARBAGE_ARGS and false. For a
  // procedure that the procedure table says carries credentials, a caller
  // that --allow does not list gets the refusal (-129; -119 for the
  // system-account write) and false; a record without credentials for
  // such a procedure is the handler's fault (SYSTEM_ERR).
  template <auto Routine, class Record>
  bool arguments(Record* record) {
    if (!decode(talvane::xdr_as_proc<Routine>, record)) return false;
    if (!carries_credentials()) return true;
    if constexpr (std::is_same_v<Record, talvane::CallerCredentials>) {
      return admit(*record);
    } else if constexpr (has_credentials<Record>::value) {
      return admit(record->credentials);
    } else {
      reply_error(oncrpc::kAcceptSystemError);
      return false;
    }
  }
  // Replies with a result record.
  template <auto Routine, class Record>
  void reply(Record* record) {
    if constexpr (has_status<Record>::value) note_status(record->status);
    send(talvane::xdr_as_proc<Routine>, record);
  }
  void reply_status(int32_t status);
  void reply_error(oncrpc::AcceptState state);
  // Replies `status` in the shape of the procedure's reply (its Refusal,
  // else a StatusReply), replacing any reply encoded before.
  void refuse(int32_t status);

  // Saves the state (save_state()). When the state file cannot take it,
  // the change is undone, the reply becomes the refusal kNotSaved, and the
  // result is false. The dispatcher does this after every write; a
  // handler that lets go of the state lock does it first, so that no
  // other caller sees a change the file does not hold.
  bool save();

  // "DOMAIN\USER" from the Base64 credentials of a decoded request.
  static std::string caller(const talvane::CallerCredentials& credentials);

  // Whether this reply is to carry more than the request's room (the
  // --oversize fault). A handler that did so calls mark_oversized().
  bool oversize() const { return oversize_; }
  void set_oversize(bool on) { oversize_ = on; }
  // The request's in-service count, ended before any reply goes out.
  void set_in_flight(InFlight* inFlight) { in_flight_ = inFlight; }
  void mark_oversized() { oversized_ = true; }

  bool replied() const { return replied_; }
  // For the request log: the caller ("-" for a request without
  // credentials) and what the reply said.
  const std::string& caller_name() const { return caller_; }
  const std::string& outcome() const { return outcome_; }
  // What the log says of a reply that carries no status.
  void set_outcome(std::string outcome) { outcome_ = std::move(outcome); }

 private:
  bool decode(talvane::XdrProc routine, void* record);
  void send(talvane::XdrProc routine, void* record);
  void release();
  bool carries_credentials() const;
  bool admit(const talvane::CallerCredentials& credentials);
  void note_status(int32_t status);

  oncrpc::ServerConnection& connection_;
  oncrpc::CallHeader header_;
  talvane::XdrProc decoded_routine_ = nullptr;
  void* decoded_record_ = nullptr;
  bool replied_ = false;
  bool oversize_ = false;
  bool oversized_ = false;
  InFlight* in_flight_ = nullptr;
  std::string caller_ = "-";
  std::string outcome_ = "answered";
};

// Whether two "DOMAIN\USER" names are one caller: ASCII case ignored.
bool same_caller(const std::string& a, const std::string& b);

// A refusal in the shape of `Reply`: the status, every optional item
// absent.
template <auto Routine, class Reply>
void refuse_with(Exchange& exchange, int32_t status) {
  Reply reply{};
  reply.status = status;
  exchange.reply<Routine>(&reply);
}

// The bytes an oversized reply sends for a request's room: one more than
// the room (absent or negative counts as none). False when the room is
// too large to exceed sensibly; the reply is then the ordinary one.
bool oversized_length(const int32_t* room, uint32_t* length);

}  // namespace sim
