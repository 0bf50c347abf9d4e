// The task server simulator: the admin program on loopback, with state
// that the procedures change and faults that tests can ask for.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "state_json.h"
#include "oncrpc/server.h"
#include "protocol/idioms.h"

namespace sim {

// A simulated server's settings, shared by every connection.
struct Config {
  int32_t versionWord = 2;      // what procedure 33 answers
  int32_t transitionMs = 3000;  // how long a database start or stop takes
  bool inCluster = false;       // a failover-cluster member
  bool unregistered = false;    // port look-ups for the admin program answer 0
  uint16_t mappedPort = 0;      // what they answer instead of the own port (0: own)
  // Callers ("DOMAIN\USER") whose requests are served; empty serves all.
  std::vector<std::string> allowed;
};

enum class FaultKind : int32_t {
  kNone = 0,
  kDrop = 1,      // read the request, never answer, hold the connection
  kDelay = 2,     // answer after `milliseconds`
  kGarbage = 3,   // answer SUCCESS with bytes no result decodes from
  kOversize = 4,  // send a text or list longer than the request's room
};

struct Fault {
  FaultKind kind = FaultKind::kNone;
  int32_t milliseconds = 0;
};

// Codes the simulator answers refused callers with.
constexpr int32_t kAccessDenied = -129;
constexpr int32_t kNotSystemAccount = -119;

class Exchange;

// A reply of a procedure's own shape that carries only a status, for
// refusals. Procedures whose reply is a bare StatusReply need none.
using Refusal = void (*)(Exchange& exchange, int32_t status);

template <class R, class = void>
struct has_credentials : std::false_type {};
template <class R>
struct has_credentials<R, std::void_t<decltype(std::declval<R&>().credentials)>>
    : std::true_type {};

template <class R, class = void>
struct has_status : std::false_type {};
template <class R>
struct has_status<R, std::void_t<decltype(std::declval<R&>().status)>> : std::true_type {};

// One admin request in service, counted against its peer's address from
// its arrival until just before its reply is written: a client's next
// request, sent after that reply, never counts as overlapping it. end()
// may be called more than once; the destructor calls it too.
class InFlight {
 public:
  explicit InFlight(std::string peer);
  ~InFlight() { end(); }
  InFlight(const InFlight&) = delete;
  InFlight& operator=(const InFlight&) = delete;
  void end();

 private:
  std::string peer_;
  bool open_ = true;
};

// Since the last report: the most admin requests of one peer address in
// service at once, and how many admin requests were served. Taking the
// report starts both afresh.
struct OverlapReport {
  int32_t peak;
  int32_t served;
};
OverlapReport take_overlap_report();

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
  // request that does not decode gets GARBAGE_ARGS and false. A request
  // whose credentials name a caller that --allow does not list gets the
  // refusal (-129; -119 for the system-account write) and false.
  template <auto Routine, class Record>
  bool arguments(Record* record) {
    if (!decode(talvane::xdr_as_proc<Routine>, record)) return false;
    if constexpr (std::is_same_v<Record, talvane::CallerCredentials>) {
      return admit(*record);
    } else if constexpr (has_credentials<Record>::value) {
      return admit(record->credentials);
    } else {
      return true;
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

using Handler = void (*)(Exchange& exchange);

// Handlers register themselves:
//   const bool registered = sim::add_handler(7, handle_x, refuse_x);
bool add_handler(uint32_t procedure, Handler handler, Refusal refusal = nullptr);
Handler find_handler(uint32_t procedure);

// The one lock over all simulated state; handlers run holding it.
std::mutex& state_mutex();
Config& config();

// Faults by procedure, set from the command line or the control program.
void set_fault(uint32_t procedure, Fault fault);
Fault fault_for(uint32_t procedure);
void clear_faults();

// State hooks: each family's file registers a reset, run by the control
// program's RESET and at start, and its part of the state file: `save`
// returns the family's state as one JSON value, `load` takes it back over
// a fresh state (a member it does not find keeps its fresh value) and
// throws StateError naming the path of what is wrong; `path` is the
// family's own ("/service").
bool add_reset(void (*reset)());
void reset_all();
using SaveState = Json (*)();
using LoadState = void (*)(const Json& section, const std::string& path);
bool add_state_io(const char* name, SaveState save, LoadState load);

// --state FILE: read at start (a file that is not there is no error) and
// written, whole, whenever the state changed (persist(), called before
// every reply and after every control request, with the state lock held)
// and at exit. Writes go to a temporary file in the same directory that
// then replaces FILE, so FILE is always a whole state.
void set_state_file(const std::string& path);
// Whether the temporary file can be made beside FILE: a path the
// simulator could not write is refused before it serves anything.
bool check_state_path(std::string* error);
bool load_state_file(std::string* error);
void persist();
// The whole state as one object, a member per family, and back; load_all
// throws StateError, and a member no family knows is one.
Json save_all();
void load_all(const Json& state);

// The settings and state the simulator started with (command line and
// --state), which the control program's RESET brings back.
void remember_start_settings();
void restore_start_settings();

// One line on standard error: the request log. --quiet silences it.
void log_line(const std::string& text);
void set_log_quiet(bool quiet);

// The control program tests use to steer a running simulator.
constexpr uint32_t kControlProgram = 300365;
constexpr uint32_t kControlVersion = 1;
enum ControlProcedure : uint32_t {
  kControlSetVersion = 1,  // int32 version word
  kControlSetFault = 2,    // uint32 procedure, int32 kind, int32 milliseconds
  kControlReset = 3,       // state and faults back to the start
  kControlOverlapReport = 4,  // replies int32 peak, int32 served (OverlapReport)
};

}  // namespace sim
