// Database service procedures: start and stop (also through the cluster
// procedures), the failover-cluster flag, status and state, exclusive use,
// and the system and service accounts.
//
// The database is running at start. A start or stop takes the transition
// time (--transition-ms, default 3000 ms) before it answers; meanwhile
// other connections are served, and actions are refused with -122 (start
// in progress) or -123 (shutdown in progress). With --cluster the server
// belongs to a failover cluster: procedures 4 and 5 answer -185, 43 and
// 44 carry out the request.
// While exclusive use is held, every procedure here but 6 answers -126.
// The system account is unset at start (reading it gives -103); the first
// write sets it, and after that only the system account may write it
// (-119 for anyone else). With --oversize, the account names go back one
// byte longer than the room the request gave.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "protocol/common_records.h"
#include "protocol/procedures.h"
#include "protocol/service_records.h"
#include "sim.h"
#include "talvane_admin.h"

namespace {

using namespace talvane;

// Codes this server answers with.

// The database status that procedure 25 reports.
enum DatabaseStatus : int32_t { kStopped = 0, kRunning = 1, kStarting = 2, kStopping = 3 };

// Packed status word (procedure 7): bit 0 running, bits 1-2 the
// transition (1 starting, 2 stopping), bit 3 failover-cluster member.
constexpr uint32_t kWordRunning = 1u;
constexpr uint32_t kWordStarting = 1u << 1;
constexpr uint32_t kWordStopping = 2u << 1;
constexpr uint32_t kWordCluster = 1u << 3;

constexpr int32_t kFirstLockId = 0x4C01;
const char kServiceDomain[] = "SIMHOST";
const char kServiceUser[] = "tasksrv";

struct State {
  int32_t status = kRunning;
  int32_t state = 0;
  bool locked = false;
  int32_t lockId = 0;
  int32_t nextLockId = kFirstLockId;
  bool systemAccountSet = false;
  std::string systemDomain;
  std::string systemUser;
  uint64_t epoch = 0;  // counts resets, so a transition cut short by one is not completed
};

State fresh() {
  State s;
  if (sim::config().startLocked) {
    s.locked = true;
    s.lockId = s.nextLockId++;
  }
  return s;
}

// Each host's, under sim::state_mutex().
sim::PerHost<State> state(fresh);

bool in_cluster() { return sim::config().inCluster; }

void reset() {
  uint64_t epoch = state->epoch + 1;
  *state = fresh();
  state->epoch = epoch;
}

// A start or stop under way, as the state file keeps it: ended. Other
// callers see it under way only once the file holds its end, and a restart
// finds it done; its end then changes nothing in the file.
int32_t settled(int32_t status) {
  return status == kStarting ? kRunning : status == kStopping ? kStopped : status;
}

// The state file's "service" part.
sim::Json save() {
  return {{"status", settled(state->status)},
          {"state", state->state},
          {"exclusiveUse",
           {{"held", state->locked}, {"lockId", state->lockId}, {"nextLockId", state->nextLockId}}},
          {"systemAccount", state->systemAccountSet
                                ? sim::Json{{"domain", sim::text_value(state->systemDomain)},
                                            {"user", sim::text_value(state->systemUser)}}
                                : sim::Json()}};
}

void load(const sim::Json& v, const std::string& path) {
  sim::expect_object(v, path, {"status", "state", "exclusiveUse", "systemAccount"});
  sim::read_member(v, path, "status", &state->status);
  sim::read_member(v, path, "state", &state->state);
  if (state->status < kStopped || state->status > kStopping)
    throw sim::StateError(sim::child_path(path, "status") +
                          ": 0 stopped, 1 running, 2 starting or 3 stopping");
  // A start or stop under way when the state was saved has ended since.
  state->status = settled(state->status);
  if (auto lock = v.find("exclusiveUse"); lock != v.end()) {
    std::string where = sim::child_path(path, "exclusiveUse");
    sim::expect_object(*lock, where, {"held", "lockId", "nextLockId"});
    sim::read_member(*lock, where, "held", &state->locked);
    sim::read_member(*lock, where, "lockId", &state->lockId);
    sim::read_member(*lock, where, "nextLockId", &state->nextLockId);
  }
  if (auto account = v.find("systemAccount"); account != v.end() && !account->is_null()) {
    std::string where = sim::child_path(path, "systemAccount");
    sim::expect_object(*account, where, {"domain", "user"});
    sim::read_member(*account, where, "domain", &state->systemDomain, true);
    sim::read_member(*account, where, "user", &state->systemUser, true);
    state->systemAccountSet = true;
  }
}

// The dispatcher holds sim::state_mutex() around every handler; a start or
// stop lets go of it while it waits, so other connections are answered.
class Unlocked {
 public:
  Unlocked() { sim::state_mutex().unlock(); }
  ~Unlocked() { sim::state_mutex().lock(); }
  Unlocked(const Unlocked&) = delete;
  Unlocked& operator=(const Unlocked&) = delete;
};

// Refusal of a reading: only exclusive use stops it.
int32_t reading_refusal() {
  return state->locked ? TALVANE_ADMIN_E_LOCKED_EXCLUSIVE : TALVANE_ADMIN_OK;
}

// Refusal of an action: exclusive use, or a start or stop under way.
int32_t action_refusal() {
  if (state->locked) return TALVANE_ADMIN_E_LOCKED_EXCLUSIVE;
  if (state->status == kStarting) return TALVANE_ADMIN_E_START_IN_PROGRESS;
  if (state->status == kStopping) return TALVANE_ADMIN_E_SHUTDOWN_IN_PROGRESS;
  return TALVANE_ADMIN_OK;
}

// A name as the caller sent it, up to its first NUL.
std::string name_of(const char* bytes, uint32_t length) {
  if (bytes == nullptr) return std::string();
  std::string name(bytes, length);
  return name.substr(0, name.find('\0'));
}

// Procedures 4, 5, 43, 44.
void start_stop(sim::Exchange& exchange) {
  ValueRequest request{};
  if (!exchange.arguments<xdr_ValueRequest>(&request)) return;
  uint32_t procedure = exchange.procedure();
  bool start = procedure == kProcStartTalvane || procedure == kProcStartTalvaneFromCluster;
  bool fromCluster =
      procedure == kProcStartTalvaneFromCluster || procedure == kProcStopTalvaneFromCluster;
  if (state->locked) return exchange.reply_status(TALVANE_ADMIN_E_LOCKED_EXCLUSIVE);
  if (in_cluster() && !fromCluster) return exchange.reply_status(TALVANE_ADMIN_E_FAILOVER_CLUSTER);
  if (int32_t refusal = action_refusal()) return exchange.reply_status(refusal);

  int32_t target = start ? kRunning : kStopped;
  if (state->status != target) {
    state->status = start ? kStarting : kStopping;
    if (!exchange.save()) return;  // before anyone else sees it
    uint64_t started = state->epoch;
    int32_t ms = sim::config().transitionMs;
    {
      Unlocked unlocked;
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
    if (state->epoch == started) state->status = target;
  }
  exchange.reply_status(TALVANE_ADMIN_OK);
}

// Procedures 7, 25, 26, 45: the credentials in, one value out.
void reading(sim::Exchange& exchange) {
  CallerCredentials request{};
  if (!exchange.arguments<xdr_CallerCredentials>(&request)) return;
  int32_t value = 0;
  switch (exchange.procedure()) {
    case kProcCheckAllStatuses: {
      uint32_t word = 0;
      if (state->status == kRunning) word |= kWordRunning;
      if (state->status == kStarting) word |= kWordStarting;
      if (state->status == kStopping) word |= kWordStopping;
      if (in_cluster()) word |= kWordCluster;
      value = static_cast<int32_t>(word);
      break;
    }
    case kProcCheckTalvaneStatus:
      value = state->status;
      break;
    case kProcGetTalvaneState:
      value = state->state;
      break;
    default:  // kProcIsInFailoverCluster
      value = in_cluster() ? 1 : 0;
      break;
  }
  int32_t refusal = reading_refusal();
  ValueReply reply{refusal, refusal == TALVANE_ADMIN_OK ? &value : nullptr};
  exchange.reply<xdr_ValueReply>(&reply);
}

// Procedure 27.
void set_state(sim::Exchange& exchange) {
  ValueRequest request{};
  if (!exchange.arguments<xdr_ValueRequest>(&request)) return;
  if (int32_t refusal = action_refusal()) return exchange.reply_status(refusal);
  state->state = request.value;
  exchange.reply_status(TALVANE_ADMIN_OK);
}

// Procedure 6.
void exclusive_use(sim::Exchange& exchange) {
  ExclusiveUseRequest request{};
  if (!exchange.arguments<xdr_ExclusiveUseRequest>(&request)) return;
  ExclusiveUseReply reply{TALVANE_ADMIN_OK, nullptr};
  if (request.getExclusive != 0) {
    if (state->locked) {
      reply.status = TALVANE_ADMIN_E_ALREADY_LOCKED;
    } else if (state->status == kStarting || state->status == kStopping) {
      reply.status = state->status == kStarting ? TALVANE_ADMIN_E_START_IN_PROGRESS
                                                : TALVANE_ADMIN_E_SHUTDOWN_IN_PROGRESS;
    } else {
      state->locked = true;
      state->lockId = state->nextLockId++;
      reply.lockId = &state->lockId;
    }
  } else if (!state->locked) {
    reply.status = TALVANE_ADMIN_E_NO_EXCLUSIVE_LOCK;
  } else if (request.lockId == nullptr || *request.lockId != state->lockId) {
    reply.status = TALVANE_ADMIN_E_WRONG_LOCK_ID;
  } else {
    state->locked = false;
  }
  exchange.reply<xdr_ExclusiveUseReply>(&reply);
}

// Procedures 1 and 3. Each name goes back with its NUL, counted; a name
// whose size the caller did not give goes back absent. A name that does
// not fit the caller's room is not sent: the answer is -147.
void reply_account(sim::Exchange& exchange, const AccountQuery& query, int32_t status,
                   const std::string& domain, const std::string& user) {
  std::string domainBytes = domain + '\0';
  std::string userBytes = user + '\0';
  uint32_t longer = 0;
  bool oversized = exchange.oversize() && status == TALVANE_ADMIN_OK &&
                   query.domainNameSize != nullptr &&
                   sim::oversized_length(query.domainNameSize, &longer);
  if (oversized) {
    // The name padded to one byte beyond the caller's room.
    domainBytes.resize(std::max<size_t>(domainBytes.size(), longer), 'X');
    exchange.mark_oversized();
  }
  int32_t domainLength = static_cast<int32_t>(domainBytes.size());
  int32_t userLength = static_cast<int32_t>(userBytes.size());
  bool fits =
      oversized || ((query.domainNameSize == nullptr || *query.domainNameSize >= domainLength) &&
                    (query.userNameSize == nullptr || *query.userNameSize >= userLength));
  AccountReply reply{};
  reply.status = status;
  if (status == TALVANE_ADMIN_OK && !fits) reply.status = TALVANE_ADMIN_E_BUFFER_TOO_SMALL;
  if (reply.status == TALVANE_ADMIN_OK) {
    if (query.domainNameSize != nullptr) {
      reply.domainName = &domainBytes[0];
      reply.domainNameLength = &domainLength;
    }
    if (query.userNameSize != nullptr) {
      reply.userName = &userBytes[0];
      reply.userNameLength = &userLength;
    }
  }
  exchange.reply<xdr_AccountReply>(&reply);
}

void read_account(sim::Exchange& exchange) {
  AccountQuery query{};
  if (!exchange.arguments<xdr_AccountQuery>(&query)) return;
  int32_t status = reading_refusal();
  if (exchange.procedure() == kProcGetTaskServerAccount) {
    reply_account(exchange, query, status, kServiceDomain, kServiceUser);
    return;
  }
  if (status == TALVANE_ADMIN_OK && !state->systemAccountSet)
    status = TALVANE_ADMIN_E_SYSTEM_ACCOUNT_OPEN;
  reply_account(exchange, query, status, state->systemDomain, state->systemUser);
}

// Procedure 2.
void put_system_account(sim::Exchange& exchange) {
  AccountUpdate update{};
  if (!exchange.arguments<xdr_AccountUpdate>(&update)) return;
  if (int32_t refusal = action_refusal()) return exchange.reply_status(refusal);
  if (state->systemAccountSet && !sim::same_caller(sim::Exchange::caller(update.credentials),
                                                   state->systemDomain + "\\" + state->systemUser))
    return exchange.reply_status(TALVANE_ADMIN_E_NOT_SYSTEM_ACCOUNT);
  std::string domain = name_of(update.domainName, update.domainNameLength);
  std::string user = name_of(update.userName, update.userNameLength);
  if (domain.empty() || user.empty())
    return exchange.reply_status(TALVANE_ADMIN_E_SYSTEM_ACCOUNT_UPDATE);
  state->systemAccountSet = true;
  state->systemDomain = domain;
  state->systemUser = user;
  exchange.reply_status(TALVANE_ADMIN_OK);
}

// Refusals in each reply's own shape.
constexpr sim::Refusal kAccountRefusal = sim::refuse_with<xdr_AccountReply, AccountReply>;
constexpr sim::Refusal kValueRefusal = sim::refuse_with<xdr_ValueReply, ValueReply>;
constexpr sim::Refusal kLockRefusal = sim::refuse_with<xdr_ExclusiveUseReply, ExclusiveUseReply>;

const bool registered =
    sim::add_reset(reset) && sim::add_state_io("service", save, load) &&
    sim::add_handler(kProcGetSystemAccount, sim::Access::kReads, read_account, kAccountRefusal) &&
    sim::add_handler(kProcPutSystemAccount, sim::Access::kWrites, put_system_account) &&
    sim::add_handler(kProcGetTaskServerAccount, sim::Access::kReads, read_account,
                     kAccountRefusal) &&
    sim::add_handler(kProcStartTalvane, sim::Access::kWrites, start_stop) &&
    sim::add_handler(kProcStopTalvane, sim::Access::kWrites, start_stop) &&
    sim::add_handler(kProcStartTalvaneFromCluster, sim::Access::kWrites, start_stop) &&
    sim::add_handler(kProcStopTalvaneFromCluster, sim::Access::kWrites, start_stop) &&
    sim::add_handler(kProcIsInFailoverCluster, sim::Access::kReads, reading, kValueRefusal) &&
    sim::add_handler(kProcCheckAllStatuses, sim::Access::kReads, reading, kValueRefusal) &&
    sim::add_handler(kProcCheckTalvaneStatus, sim::Access::kReads, reading, kValueRefusal) &&
    sim::add_handler(kProcGetTalvaneState, sim::Access::kReads, reading, kValueRefusal) &&
    sim::add_handler(kProcSetTalvaneState, sim::Access::kWrites, set_state) &&
    sim::add_handler(kProcExclusiveUse, sim::Access::kWrites, exclusive_use, kLockRefusal);

}  // namespace
