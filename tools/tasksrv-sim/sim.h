// The task server simulator: the admin program on loopback, with state
// that the procedures change and faults that tests can ask for.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "oncrpc/server.h"
#include "protocol/idioms.h"

namespace sim {

// A simulated server's settings, shared by every connection.
struct Config {
  int32_t versionWord = 2;  // what procedure 33 answers
};

enum class FaultKind : int32_t { kNone = 0, kDrop = 1, kDelay = 2 };

struct Fault {
  FaultKind kind = FaultKind::kNone;
  int32_t milliseconds = 0;
};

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
  // request that does not decode gets GARBAGE_ARGS and false.
  template <auto Routine, class Record>
  bool arguments(Record* record) {
    return decode(talvane::xdr_as_proc<Routine>, record);
  }
  // Replies with a result record.
  template <auto Routine, class Record>
  void reply(Record* record) {
    send(talvane::xdr_as_proc<Routine>, record);
  }
  void reply_status(int32_t status);
  void reply_error(oncrpc::AcceptState state);

  // "DOMAIN\USER" from the Base64 credentials of a decoded request.
  static std::string caller(const talvane::CallerCredentials& credentials);

  bool replied() const { return replied_; }

 private:
  bool decode(talvane::XdrProc routine, void* record);
  void send(talvane::XdrProc routine, void* record);
  void release();

  oncrpc::ServerConnection& connection_;
  oncrpc::CallHeader header_;
  talvane::XdrProc decoded_routine_ = nullptr;
  void* decoded_record_ = nullptr;
  bool replied_ = false;
};

using Handler = void (*)(Exchange& exchange);

// Handlers register themselves: `const bool registered = sim::add_handler(7, handle_x);`
bool add_handler(uint32_t procedure, Handler handler);
Handler find_handler(uint32_t procedure);

// The one lock over all simulated state; handlers run holding it.
std::mutex& state_mutex();
Config& config();

// Faults by procedure, set from the command line or the control program.
void set_fault(uint32_t procedure, Fault fault);
Fault fault_for(uint32_t procedure);
void clear_faults();

// State hooks: each family's file registers a reset, run by the control
// program's RESET and at start.
bool add_reset(void (*reset)());
void reset_all();

// The settings the simulator started with (command line), which the
// control program's RESET brings back together with fresh state.
void remember_start_settings();
void restore_start_settings();

// The control program tests use to steer a running simulator.
constexpr uint32_t kControlProgram = 300365;
constexpr uint32_t kControlVersion = 1;
enum ControlProcedure : uint32_t {
  kControlSetVersion = 1,  // int32 version word
  kControlSetFault = 2,    // uint32 procedure, int32 kind, int32 milliseconds
  kControlReset = 3,       // state and faults back to the start
};

}  // namespace sim
