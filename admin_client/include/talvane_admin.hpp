// talvane_admin.hpp - a C++17 layer over talvane_admin.h: header only, but
// for diagnose(), compiled in the support library of the CMake target
// admin_client_cpp.
//
//   talvane::admin::Client client{"dbhost"};
//   talvane::admin::StatusWord status = client.all_statuses();
//   for (const auto& role : client.roles()) std::cout << role.name << '\n';
//   auto lock = client.take_exclusive_use();   // given back when `lock` ends
//
// Every method is one or more calls of the C library, which serialises the
// remote calls of a process. A nonzero result code throws Error, which names
// the server and the export ("dbhost: CheckRemoteAllStatuses: -180: do
// retry"); after -180 or -110, Client::diagnose() says why.
//
// The read policy (namespace policy, the one the console and the Python
// package follow): a text or list is asked again with more room after -147
// or -134, or when the reported size or count is above the room; the next
// room is the size the server reported when that is more, else twice the
// room, never above the read's limit. Each read takes a Room as its optional
// last argument: a plain number is the limit (0: the default limit),
// Room::fixed(n) asks once with n. A read that still does not fit at its
// limit throws Error with -147 (policy::kLimitCode) and room_needed() the
// room the server reported, whatever code the server's last reply gave.
// Writes are never sent twice.
#ifndef TALVANE_ADMIN_HPP
#define TALVANE_ADMIN_HPP

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "talvane_admin.h"

namespace talvane::admin {

// The library's message for any result code.
inline std::string message(int32_t code) {
  char text[2048] = {};
  uint32_t size = sizeof text;
  GetTalvaneAdminErrorMessage(code, text, &size);
  text[sizeof text - 1] = '\0';
  return std::string(text);
}

namespace detail {

inline std::string error_text(int32_t code, const std::string& server,
                              const std::string& export_name) {
  std::string text;
  if (!server.empty()) text += server + ": ";
  if (!export_name.empty()) text += export_name + ": ";
  return text + std::to_string(code) + ": " + message(code);
}

}  // namespace detail

// A nonzero result code of a call of `export_name` to `server`: what() is
// "server: export_name: code: message" (parts not known are left out).
// room_needed() is the room a read's server reported when its limit stopped
// it (0 when the server did not say).
class Error : public std::runtime_error {
 public:
  explicit Error(int32_t code, std::string server = {}, std::string export_name = {},
                 int32_t room_needed = 0)
      : std::runtime_error(detail::error_text(code, server, export_name)),
        code_(code),
        room_needed_(room_needed),
        server_(std::move(server)),
        export_name_(std::move(export_name)) {}
  int32_t code() const noexcept { return code_; }
  const std::string& server() const noexcept { return server_; }
  // The C export that gave the code.
  const std::string& export_name() const noexcept { return export_name_; }
  int32_t room_needed() const noexcept { return room_needed_; }

 private:
  int32_t code_;
  int32_t room_needed_;
  std::string server_;
  std::string export_name_;
};

// Why a server was not reached: `cause` is one of unresolved,
// no-portmapper, not-registered, refused, no-answer; `found` says what was
// found, `next` what to do about it.
struct Diagnosis {
  std::string cause;
  std::string found;
  std::string next;
};

// Whether `code` says that a call did not reach the server (-180, -110).
inline bool unreached(int32_t code) {
  return code == TALVANE_ADMIN_E_RETRY || code == TALVANE_ADMIN_E_TRANSPORT_OPEN;
}

// The words of each cause, for `server` and `port` (the portmapper's port,
// or the admin program's for refused and no-answer). `timed_out`: the
// caller's own time limit ended the call; `rig_port`: the portmapper's port
// came from ONCRPC_PMAP_PORT, and is said so. An unknown cause gives an
// empty Diagnosis.
inline Diagnosis describe(const std::string& cause, const std::string& server, int port,
                          bool timed_out = false, bool rig_port = false) {
  std::string at = server + " port " + std::to_string(port);
  if (rig_port && (cause == "no-portmapper" || cause == "not-registered"))
    at += " (from ONCRPC_PMAP_PORT)";
  if (cause == "unresolved")
    return {cause, "the name " + server + " does not resolve to an address",
            "check the spelling of the server name, or give the server's address"};
  if (cause == "no-portmapper")
    return {cause, "nothing answers at the portmapper, " + at,
            "check that the machine is up and its portmapper (rpcbind) runs, and that no "
            "firewall blocks the port"};
  if (cause == "not-registered")
    return {cause,
            "the portmapper at " + at + " has no admin program (300364 version 1) registered",
            "start the task server on " + server +
                ", or check that the server name names the "
                "right machine"};
  if (cause == "refused")
    return {cause,
            "the admin program is registered at " + at + ", but that port refuses connections",
            "the task server may have stopped without unregistering: restart it"};
  if (cause == "no-answer")
    return {cause,
            "the task server at " + at + " takes connections but did not answer " +
                (timed_out ? "in time" : "the call"),
            timed_out ? "it may be busy: try again later, or give a longer time limit"
                      : "it may be busy, hung or closing connections: try again later, or "
                        "check the server"};
  return {};
}

// Looks into why `server` was not reached, with requests of its own (name
// resolution, the portmapper, the admin program's registration, its port;
// never the failed call again), each bounded by a few seconds. `port`, when
// given, receives the port of describe(). Compiled in the support library of
// the CMake target admin_client_cpp.
Diagnosis diagnose(const std::string& server, bool timed_out = false, int* port = nullptr);

// A packed status word and its three parts.
struct StatusWord {
  int32_t word = 0;
  int32_t bit0 = 0;        // bit 0
  int32_t bits1_to_2 = 0;  // bits 1 and 2, shifted down (0 to 3)
  int32_t bit3 = 0;        // bit 3
};

// Splits a packed status word (local, no server).
inline StatusWord unmask(int32_t word) {
  StatusWord s;
  s.word = word;
  UnmaskTalvaneStatuses(word, &s.bits1_to_2, &s.bit0, &s.bit3);
  return s;
}

struct Account {
  std::string domain;
  std::string user;
};

struct Permissions {
  int32_t value1 = 0;
  int32_t value2 = 0;
};

struct DatabaseVersion {
  int32_t version1 = 0;
  int32_t version2 = 0;
  int32_t version3 = 0;
  std::string text;
};

struct AuditTrail {
  int32_t value1 = 0;
  int32_t value2 = 0;
  std::string text1;
  std::string text2;
};

struct BpcParameters {
  std::string workspace;
  std::string active_date;
};

struct Right {
  std::string name;
  int32_t value = 0;
};

struct Role {
  std::string name;
  int32_t value1 = 0;
  int32_t value2 = 0;
};

// An ACL entry has the shape of a role.
using AclEntry = Role;

// A task definition: a name, a command line and up to five further texts,
// each absent unless given. Every text goes to the server with its NUL.
struct TaskDefinition {
  std::string name;
  std::string command_line;
  std::array<std::optional<std::string>, 5> texts{};
};

// Which method reaches each remote export of the C library.
struct ExportMethod {
  const char* c_export;
  const char* method;
};

inline constexpr ExportMethod export_methods[] = {
    {"GetRemoteTskServerRPCServerVersion", "version"},
    {"GetRemoteTskServerRPCServerVersionEx", "version_raw"},
    {"GetRemoteTalvaneSystemAccountFromRegistry", "system_account"},
    {"PutRemoteTalvaneSystemAccountToRegistry", "set_system_account"},
    {"GetRemoteTaskServerAccount", "service_account"},
    {"StartRemoteTalvane", "start_database"},
    {"StopRemoteTalvane", "stop_database"},
    {"StartRemoteTalvaneFromCluster", "start_database_from_cluster"},
    {"StopRemoteTalvaneFromCluster", "stop_database_from_cluster"},
    {"GetRemoteIsInFailoverCluster", "in_failover_cluster"},
    {"CheckRemoteAllStatuses", "all_statuses"},
    {"CheckRemoteTalvaneStatus", "database_status"},
    {"GetRemoteTalvaneState", "state"},
    {"SetRemoteTalvaneState", "set_state"},
    {"GetGiveRemoteTaskServExclUse", "take_exclusive_use"},
    {"GetGiveRemoteTaskServExclUse", "give_back_exclusive_use"},
    {"StopRemoteExternalTasks", "stop_external_tasks"},
    {"RequestRemotePrograms2Unmap", "unmap_programs"},
    {"StopRemoteSubSystem", "stop_subsystem"},
    {"StartRemoteTaskByName", "start_task"},
    {"StopRemoteTaskByName", "stop_task"},
    {"GetRemoteTaskList", "task_list"},
    {"GetRemoteSubSysList", "subsystem_list"},
    {"StartRemoteTask", "run_task"},
    {"AddRemoteTaskToList", "add_task"},
    {"RemoveRemoteTask", "remove_task"},
    {"UpdateRemoteTask", "update_task"},
    {"GetRemoteDBPermis", "database_permissions"},
    {"GetRemoteDBVersion", "database_version"},
    {"GetRemoteAuditTrailConfiguration", "audit_trail"},
    {"SetRemoteAuditTrailConfiguration", "set_audit_trail"},
    {"GetRemoteDBClockStatus", "clock_status"},
    {"GetRemoteBPCParameters", "bpc_parameters"},
    {"SetRemoteBPCParameters", "set_bpc_parameters"},
    {"GetRemoteRightsList", "rights"},
    {"GetRemoteRolesList", "roles"},
    {"RefreshRemoteRolesList", "refresh_roles"},
    {"GetRemoteRightsListEx", "rights_ex"},
    {"GetRemoteRolesListEx", "roles_ex"},
    {"GetRemoteDatabaseACL", "acl"},
    {"SetRemoteDatabaseACL", "set_acl"},
    {"GetRemoteDatabaseACLEx", "acl_ex"},
    {"SetRemoteDatabaseACLEx", "set_acl_ex"},
    // Local exports: free functions, and the life cycle that Client holds.
    {"GetTalvaneAdminErrorMessage", "message"},
    {"UnmaskTalvaneStatuses", "unmask"},
    {"InitializeTalvaneAdmin", "Client"},
    {"UninitializeTalvaneAdmin", "~Client"},
};

// The read policy, the one definition that the console and the Python
// package follow (see the comment at the top).
namespace policy {

inline constexpr int32_t kFirstTextRoom = 256;   // bytes
inline constexpr int32_t kTextLimit = 1 << 20;   // bytes of one text
inline constexpr int32_t kFirstListRoom = 4096;  // bytes of a task or subsystem list
inline constexpr int32_t kListLimit = 1 << 24;   // bytes of a task or subsystem list
inline constexpr int32_t kFirstEntryRoom = 64;   // entries
inline constexpr int32_t kEntryLimit = 1 << 16;  // entries of one list
inline constexpr int32_t kReplyTextRoom = 4096;  // the reply text of a write, asked once
inline constexpr int32_t kLimitCode =
    TALVANE_ADMIN_E_BUFFER_TOO_SMALL;  // a read stopped by its limit

// Whether a read that failed with `code` is asked again with more room.
inline bool asks_again(int32_t code) {
  return code == TALVANE_ADMIN_E_BUFFER_TOO_SMALL || code == TALVANE_ADMIN_E_STRING_SIZE;
}

// The next room after one that did not fit: what the server reported when
// that is more, else twice as much; never above the limit.
inline int32_t grown(int32_t room, int32_t reported, int32_t limit) {
  int32_t want = reported > room ? reported : (room > limit / 2 ? limit : room * 2);
  return std::min(want, limit);
}

}  // namespace policy

// The room of one read: it starts at `first` and grows up to `limit` (0:
// the policy's defaults). A plain number is the limit; Room::fixed(n) asks
// once with n.
struct Room {
  constexpr Room() = default;
  constexpr Room(int32_t limit_) : limit(limit_) {}  // NOLINT: a plain limit converts
  static constexpr Room fixed(int32_t n) {
    Room r(n);
    r.first = n;
    return r;
  }
  int32_t first = 0;
  int32_t limit = 0;
};

namespace detail {

// Where a call went: the server and the export, for the Error it throws.
struct Where {
  const std::string& server;
  const char* export_name;

  [[noreturn]] void fail(int32_t code, int32_t room_needed = 0) const {
    throw Error(code, server, export_name, room_needed);
  }
  void check(int32_t code) const {
    if (code != 0) fail(code);
  }
};

// A read's first room and limit: the Room's, else the defaults.
struct Rooms {
  int32_t first;
  int32_t limit;
};

inline Rooms rooms_of(Room room, int32_t first, int32_t limit) {
  int32_t most = room.limit > 0 ? room.limit : limit;
  int32_t start = room.first > 0 ? room.first : first;
  return {std::max(std::min(start, most), 0), std::max(most, 0)};
}

// The bytes of a field up to its first NUL.
inline std::string name_of(const char* field, size_t size) {
  return std::string(field, std::find(field, field + size, '\0'));
}

// A C string for the library: no embedded NUL.
inline const char* c_str(const std::string& text, const char* what) {
  if (text.find('\0') != std::string::npos)
    throw std::invalid_argument(std::string(what) + " holds a NUL byte");
  return text.c_str();
}

// A text to send with its NUL, or an absent one: the C string and its
// byte count, NUL included.
struct SentText {
  const char* data = nullptr;
  uint32_t length = 0;
};

inline SentText sent(const std::string& text, const char* what) {
  const char* data = c_str(text, what);
  if (text.size() >= static_cast<size_t>(INT32_MAX)) throw std::length_error(what);
  return {data, static_cast<uint32_t>(text.size() + 1)};
}

inline SentText sent(const std::optional<std::string>& text, const char* what) {
  if (!text) return {};
  return sent(*text, what);
}

}  // namespace detail

// N texts read into buffers of the policy's room. `sizes[i]` holds what
// the library reported for text i.
template <size_t N>
struct Texts {
  std::array<std::vector<char>, N> buffers;
  std::array<int32_t, N> sizes{};

  // The reported bytes of text i, within its buffer.
  size_t length(size_t i) const {
    return std::min(static_cast<size_t>(std::max(sizes[i], 0)), buffers[i].size());
  }
  std::string text(size_t i) const { return detail::name_of(buffers[i].data(), length(i)); }
  std::string bytes(size_t i) const { return std::string(buffers[i].data(), length(i)); }
};

// The policy's loop for a read into buffers of one room: `call(room,
// &reported)` makes one call with buffers of `room` bytes (at least one) and
// sets `reported` to the largest size the library reported; it returns the
// call's code. Returns the room of the call that fitted. Throws Error naming
// `server` and `export_name`: the call's code, or at the limit
// policy::kLimitCode with room_needed() the size the server reported.
template <class Call>
int32_t read_with_room(const std::string& server, const char* export_name, Room room,
                       int32_t default_first, int32_t default_limit, Call&& call) {
  detail::Where where{server, export_name};
  detail::Rooms r = detail::rooms_of(room, default_first, default_limit);
  int32_t size = r.first;
  for (;;) {
    int32_t reported = 0;
    int32_t code = call(size, &reported);
    bool over = code == 0 && reported > size;  // a success whose text is beyond the room
    if (code == 0 && !over) return size;
    if (code != 0 && !policy::asks_again(code)) where.fail(code);
    int32_t next = policy::grown(size, reported, r.limit);
    if (next <= size) where.fail(policy::kLimitCode, reported > size ? reported : 0);
    size = next;
  }
}

// Reads N texts under the policy (read_with_room, one room for all):
// `call(texts)` makes one call with each size set to the room and returns
// its code.
template <size_t N, class Call>
Texts<N> read_texts(const std::string& server, const char* export_name, Room room,
                    int32_t default_first, int32_t default_limit, Call&& call) {
  Texts<N> t;
  read_with_room(server, export_name, room, default_first, default_limit,
                 [&](int32_t size, int32_t* reported) {
                   for (size_t i = 0; i < N; ++i) {
                     t.buffers[i].assign(static_cast<size_t>(std::max(size, 1)), '\0');
                     t.sizes[i] = size;
                   }
                   int32_t code = call(t);
                   *reported = *std::max_element(t.sizes.begin(), t.sizes.end());
                   return code;
                 });
  return t;
}

// What an entry read gave: the entries, and the count the server reported
// holding (`total`, at least the entries' count).
template <class CEntry>
struct EntryList {
  std::vector<CEntry> entries;
  int32_t total = 0;
  bool cut() const { return total > static_cast<int32_t>(entries.size()); }
};

// Reads an entry list under the policy: `call(count, entries, total)` makes
// one call (the array holds at least one entry). At the limit it throws
// Error -147 with room_needed() the server's count, unless `keep_cut`, when
// it returns what fitted (cut() is then true).
template <class CEntry, class Call>
EntryList<CEntry> read_entries(const std::string& server, const char* export_name, Room room,
                               bool keep_cut, Call&& call) {
  detail::Where where{server, export_name};
  detail::Rooms r = detail::rooms_of(room, policy::kFirstEntryRoom, policy::kEntryLimit);
  int32_t size = r.first;
  for (;;) {
    std::vector<CEntry> entries(static_cast<size_t>(std::max(size, 1)));
    int32_t count = size;
    int32_t total = 0;
    int32_t code = call(&count, entries.data(), &total);
    if (code == 0 && (count < 0 || count > size)) where.fail(TALVANE_ADMIN_E_DECODE);
    bool more = code == 0 && count == size && total > size;
    if (code == 0 && !more) {
      entries.resize(static_cast<size_t>(count));
      return {std::move(entries), std::max(total, count)};
    }
    if (code != 0 && !policy::asks_again(code)) where.fail(code);
    int32_t needed = total > size ? total : 0;
    int32_t next = policy::grown(size, needed, r.limit);
    if (next <= size) {
      if (keep_cut && more) {
        entries.resize(static_cast<size_t>(count));
        return {std::move(entries), total};
      }
      where.fail(policy::kLimitCode, needed);
    }
    size = next;
  }
}

// The longest name a write of CEntry takes: a RoleEntry name may fill its
// 32 bytes (the wire carries a fixed vector, so a name read back is written
// byte for byte); a RoleEntryEx name ends within its 64 bytes (63 and its
// NUL). A longer name is refused with -156 before anything is sent.
template <class CEntry>
constexpr size_t name_room() {
  return std::is_same_v<CEntry, RoleEntryEx> ? sizeof(CEntry{}.name) - 1 : sizeof(CEntry{}.name);
}

namespace detail {

template <class CEntry>
CEntry to_c(const std::string& name, int32_t value1, int32_t value2) {
  CEntry e;
  std::memset(&e, 0, sizeof e);
  if (name.find('\0') != std::string::npos)
    throw std::invalid_argument("an entry name holds a NUL byte");
  std::memcpy(e.name, name.data(), std::min(name.size(), name_room<CEntry>()));
  e.value1 = value1;
  e.value2 = value2;
  return e;
}

template <class CEntry>
std::vector<Role> roles_of(const std::vector<CEntry>& entries) {
  std::vector<Role> out;
  out.reserve(entries.size());
  for (const auto& e : entries) out.push_back({name_of(e.name, sizeof e.name), e.value1, e.value2});
  return out;
}

inline std::vector<Right> rights_of(const std::vector<RightEntry>& entries) {
  std::vector<Right> out;
  out.reserve(entries.size());
  for (const auto& e : entries) out.push_back({name_of(e.name, sizeof e.name), e.value});
  return out;
}

// The library's RPC layer, brought up while any Client or lock needs it
// (the layer counts its users).
class Session {
 public:
  Session() {
    int32_t code = InitializeTalvaneAdmin();
    if (code != 0) throw Error(code, std::string(), "InitializeTalvaneAdmin");
  }
  ~Session() { UninitializeTalvaneAdmin(); }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
};

}  // namespace detail

// Exclusive use of the task server, given back when the object ends
// (a failure there is dropped) or by release(), which throws on failure.
class ExclusiveUse {
 public:
  ExclusiveUse(ExclusiveUse&& other) noexcept
      : session_(std::move(other.session_)),
        server_(std::move(other.server_)),
        lock_id_(other.lock_id_),
        held_(std::exchange(other.held_, false)) {}
  ExclusiveUse& operator=(ExclusiveUse&& other) noexcept {
    if (this != &other) {
      give_back_quietly();
      session_ = std::move(other.session_);
      server_ = std::move(other.server_);
      lock_id_ = other.lock_id_;
      held_ = std::exchange(other.held_, false);
    }
    return *this;
  }
  ExclusiveUse(const ExclusiveUse&) = delete;
  ExclusiveUse& operator=(const ExclusiveUse&) = delete;
  ~ExclusiveUse() { give_back_quietly(); }

  int32_t lock_id() const noexcept { return lock_id_; }
  // True until the lock was given back (or a give-back was tried).
  bool held() const noexcept { return held_; }

  // Gives the lock back; throws Error when the server refuses or cannot be
  // reached. Either way the object holds the lock no more (the give-back is
  // not sent twice); lock_id() stays readable for a retry by hand.
  void release() {
    int32_t code = give_back();
    if (code != 0) throw Error(code, server_, "GetGiveRemoteTaskServExclUse");
  }

 private:
  friend class Client;
  // Not yet held: Client::take_exclusive_use() makes the object first, so
  // that nothing after the grant can throw.
  ExclusiveUse(std::shared_ptr<const detail::Session> session, std::string server)
      : session_(std::move(session)), server_(std::move(server)) {}

  // Sends the give-back once, if the lock is held; its result code.
  int32_t give_back() noexcept {
    if (!held_) return 0;
    held_ = false;
    int32_t id = lock_id_;
    return GetGiveRemoteTaskServExclUse(server_.c_str(), 0, 0, &id);
  }
  void give_back_quietly() noexcept { (void)give_back(); }

  std::shared_ptr<const detail::Session> session_;
  std::string server_;
  int32_t lock_id_ = 0;
  bool held_ = false;
};

// The task server of one host. Copies share the library's RPC layer, which
// stays up while any of them (or a lock taken through one) lives. Each
// method opens its own connection; the library runs the remote calls of a
// process one at a time, whichever threads and clients make them.
class Client {
 public:
  explicit Client(std::string server)
      : session_(std::make_shared<const detail::Session>()), server_(std::move(server)) {
    detail::c_str(server_, "the server name");
    if (server_.empty()) throw std::invalid_argument("the server name is empty");
  }

  const std::string& server() const noexcept { return server_; }

  // Why the server was not reached, after a call failed with -180 or -110
  // (see unreached()): found out with requests of its own.
  Diagnosis diagnose() const { return talvane::admin::diagnose(server_); }

  // ---- server version ----

  // The RPC server version (bit 28 cleared).
  int32_t version() const {
    return value("GetRemoteTskServerRPCServerVersion", GetRemoteTskServerRPCServerVersion);
  }
  // The version word as the server sent it.
  int32_t version_raw() const {
    return value("GetRemoteTskServerRPCServerVersionEx", GetRemoteTskServerRPCServerVersionEx);
  }

  // ---- accounts ----

  Account system_account(Room room = {}) const {
    return account("GetRemoteTalvaneSystemAccountFromRegistry",
                   GetRemoteTalvaneSystemAccountFromRegistry, room);
  }
  Account service_account(Room room = {}) const {
    return account("GetRemoteTaskServerAccount", GetRemoteTaskServerAccount, room);
  }
  void set_system_account(const std::string& domain, const std::string& user) const {
    auto d = detail::sent(domain, "the domain name");
    auto u = detail::sent(user, "the user name");
    where("PutRemoteTalvaneSystemAccountToRegistry")
        .check(PutRemoteTalvaneSystemAccountToRegistry(s(), 0, d.data,
                                                       static_cast<int32_t>(d.length), u.data,
                                                       static_cast<int32_t>(u.length)));
  }

  // ---- database start and stop ----

  void start_database(int32_t option = 0) const {
    where("StartRemoteTalvane").check(StartRemoteTalvane(s(), 0, option));
  }
  void stop_database(int32_t option = 0) const {
    where("StopRemoteTalvane").check(StopRemoteTalvane(s(), 0, option));
  }
  void start_database_from_cluster(int32_t option = 0) const {
    where("StartRemoteTalvaneFromCluster").check(StartRemoteTalvaneFromCluster(s(), 0, option));
  }
  void stop_database_from_cluster(int32_t option = 0) const {
    where("StopRemoteTalvaneFromCluster").check(StopRemoteTalvaneFromCluster(s(), 0, option));
  }
  bool in_failover_cluster() const {
    return value("GetRemoteIsInFailoverCluster", GetRemoteIsInFailoverCluster) != 0;
  }

  // ---- status and state ----

  StatusWord all_statuses() const {
    return unmask(value("CheckRemoteAllStatuses", CheckRemoteAllStatuses));
  }
  int32_t database_status() const {
    return value("CheckRemoteTalvaneStatus", CheckRemoteTalvaneStatus);
  }
  int32_t state() const { return value("GetRemoteTalvaneState", GetRemoteTalvaneState); }
  void set_state(int32_t state) const {
    where("SetRemoteTalvaneState").check(SetRemoteTalvaneState(s(), 0, state));
  }

  // ---- exclusive use ----

  // Takes exclusive use; the returned object gives it back (so a result
  // left unused would give it back at once).
  [[nodiscard]] ExclusiveUse take_exclusive_use() const {
    ExclusiveUse lock(session_, server_);
    int32_t id = 0;
    where("GetGiveRemoteTaskServExclUse").check(GetGiveRemoteTaskServExclUse(s(), 0, 1, &id));
    lock.lock_id_ = id;
    lock.held_ = true;
    return lock;
  }
  // Gives back exclusive use taken with `lock_id` (for a lock not held by
  // an ExclusiveUse, such as one taken by another program).
  void give_back_exclusive_use(int32_t lock_id) const {
    where("GetGiveRemoteTaskServExclUse").check(GetGiveRemoteTaskServExclUse(s(), 0, 0, &lock_id));
  }

  // ---- task control ----

  void stop_external_tasks(int32_t option = 0) const {
    where("StopRemoteExternalTasks").check(StopRemoteExternalTasks(s(), 0, option));
  }
  void unmap_programs(int32_t option = 0) const {
    where("RequestRemotePrograms2Unmap").check(RequestRemotePrograms2Unmap(s(), 0, option));
  }
  void stop_subsystem(const std::string& name, int32_t option = 0, int16_t short_option = 0) const {
    auto n = detail::sent(name, "the name");
    where("StopRemoteSubSystem")
        .check(StopRemoteSubSystem(s(), 0, option, short_option, n.data, n.length));
  }
  void start_task(const std::string& name, int32_t option = 0, int16_t short_option = 0) const {
    auto n = detail::sent(name, "the name");
    where("StartRemoteTaskByName")
        .check(StartRemoteTaskByName(s(), 0, option, short_option, n.data, n.length));
  }
  void stop_task(const std::string& name, int32_t option = 0, int16_t short_option = 0) const {
    auto n = detail::sent(name, "the name");
    where("StopRemoteTaskByName")
        .check(StopRemoteTaskByName(s(), 0, option, short_option, n.data, n.length));
  }

  // ---- task and subsystem lists: the packed bytes as the server sent them ----

  std::string task_list(int32_t option = 0, int16_t short_option = 0, Room room = {}) const {
    auto t = read_texts<1>(server_, "GetRemoteTaskList", room, policy::kFirstListRoom,
                           policy::kListLimit, [&](auto& r) {
                             return GetRemoteTaskList(s(), 0, option, short_option,
                                                      r.buffers[0].data(), &r.sizes[0]);
                           });
    return t.bytes(0);
  }
  std::string subsystem_list(int32_t option = 0, Room room = {}) const {
    auto t = read_texts<1>(server_, "GetRemoteSubSysList", room, policy::kFirstListRoom,
                           policy::kListLimit, [&](auto& r) {
                             return GetRemoteSubSysList(s(), 0, option, r.buffers[0].data(),
                                                        &r.sizes[0]);
                           });
    return t.bytes(0);
  }

  // ---- task definitions ----

  // Starts a task from a definition.
  void run_task(const TaskDefinition& task, int32_t option = 0, int16_t short_option = 0) const {
    Sent d(task);
    where("StartRemoteTask")
        .check(StartRemoteTask(s(), 0, option, short_option, d.name.data, d.name.length,
                               d.command.data, d.command.length, d.texts[0].data, d.texts[0].length,
                               d.texts[1].data, d.texts[1].length, d.texts[2].data,
                               d.texts[2].length, d.texts[3].data, d.texts[3].length,
                               d.texts[4].data, d.texts[4].length));
  }
  // Adds a definition to the registered task list. The library accepts only
  // the position -1 (no given place); any other gives Error -146.
  void add_task(const TaskDefinition& task, int32_t position = -1, int32_t option = 0,
                int16_t short_option = 0) const {
    Sent d(task);
    where("AddRemoteTaskToList")
        .check(AddRemoteTaskToList(s(), 0, option, short_option, position, d.name.data,
                                   d.name.length, d.command.data, d.command.length, d.texts[0].data,
                                   d.texts[0].length, d.texts[1].data, d.texts[1].length,
                                   d.texts[2].data, d.texts[2].length, d.texts[3].data,
                                   d.texts[3].length, d.texts[4].data, d.texts[4].length));
  }
  void update_task(const TaskDefinition& task, int32_t option = 0, int16_t short_option = 0) const {
    Sent d(task);
    where("UpdateRemoteTask")
        .check(UpdateRemoteTask(s(), 0, option, short_option, d.name.data, d.name.length,
                                d.command.data, d.command.length, d.texts[0].data,
                                d.texts[0].length, d.texts[1].data, d.texts[1].length,
                                d.texts[2].data, d.texts[2].length, d.texts[3].data,
                                d.texts[3].length, d.texts[4].data, d.texts[4].length));
  }
  void remove_task(const std::string& name, int32_t option = 0) const {
    auto n = detail::sent(name, "the name");
    where("RemoveRemoteTask").check(RemoveRemoteTask(s(), 0, option, n.data, n.length));
  }

  // ---- database information, audit trail, clock ----

  Permissions database_permissions(int32_t query) const {
    Permissions p;
    where("GetRemoteDBPermis").check(GetRemoteDBPermis(s(), 0, query, &p.value1, &p.value2));
    return p;
  }
  DatabaseVersion database_version(Room room = {}) const {
    DatabaseVersion v;
    auto t =
        read_texts<1>(server_, "GetRemoteDBVersion", room, policy::kFirstTextRoom,
                      policy::kTextLimit, [&](auto& r) {
                        return GetRemoteDBVersion(s(), 0, &v.version1, &v.version2, &v.version3,
                                                  r.buffers[0].data(), &r.sizes[0]);
                      });
    v.text = t.text(0);
    return v;
  }
  AuditTrail audit_trail(Room room = {}) const {
    AuditTrail a;
    auto t = read_texts<2>(server_, "GetRemoteAuditTrailConfiguration", room,
                           policy::kFirstTextRoom, policy::kTextLimit, [&](auto& r) {
                             return GetRemoteAuditTrailConfiguration(
                                 s(), 0, &a.value1, &a.value2, r.buffers[0].data(), &r.sizes[0],
                                 r.buffers[1].data(), &r.sizes[1]);
                           });
    a.text1 = t.text(0);
    a.text2 = t.text(1);
    return a;
  }
  // Sets the audit trail values and returns the server's reply text. A
  // write is sent once: a reply text that does not fit in `room` bytes is
  // not asked for again: the call fails with Error -147 (the values may be
  // set all the same) or the text comes back as the server sent it.
  std::string set_audit_trail(int32_t value1, int32_t value2,
                              int32_t room = policy::kReplyTextRoom) const {
    room = std::max(room, 1);
    std::vector<char> text(static_cast<size_t>(room), '\0');
    int32_t size = room;
    where("SetRemoteAuditTrailConfiguration")
        .check(SetRemoteAuditTrailConfiguration(s(), 0, value1, value2, &size, text.data()));
    return detail::name_of(text.data(), static_cast<size_t>(std::clamp(size, 0, room)));
  }
  int32_t clock_status() const { return value("GetRemoteDBClockStatus", GetRemoteDBClockStatus); }

  // ---- BPC parameters ----

  BpcParameters bpc_parameters(Room room = {}) const {
    auto t = read_texts<2>(server_, "GetRemoteBPCParameters", room, policy::kFirstTextRoom,
                           policy::kTextLimit, [&](auto& r) {
                             return GetRemoteBPCParameters(s(), 0, r.buffers[0].data(), &r.sizes[0],
                                                           r.buffers[1].data(), &r.sizes[1]);
                           });
    return {t.text(0), t.text(1)};
  }
  void set_bpc_parameters(const std::string& workspace, const std::string& active_date) const {
    auto w = detail::sent(workspace, "the workspace");
    auto d = detail::sent(active_date, "the active date");
    where("SetRemoteBPCParameters")
        .check(SetRemoteBPCParameters(s(), 0, w.data, static_cast<int32_t>(w.length), d.data,
                                      static_cast<int32_t>(d.length)));
  }

  // ---- rights and roles ----

  std::vector<Right> rights(Room room = {}) const {
    return detail::rights_of(entries<RightEntry>("GetRemoteRightsList", GetRemoteRightsList, room));
  }
  std::vector<Right> rights_ex(Room room = {}) const {
    return detail::rights_of(
        entries<RightEntry>("GetRemoteRightsListEx", GetRemoteRightsListEx, room));
  }
  std::vector<Role> roles(Room room = {}) const {
    return detail::roles_of(entries<RoleEntry>("GetRemoteRolesList", GetRemoteRolesList, room));
  }
  // Roles with names of up to 64 bytes.
  std::vector<Role> roles_ex(Room room = {}) const {
    return detail::roles_of(
        entries<RoleEntryEx>("GetRemoteRolesListEx", GetRemoteRolesListEx, room));
  }
  void refresh_roles() const { where("RefreshRemoteRolesList").check(RefreshRemoteRolesList(s())); }

  // ---- database access control list ----

  std::vector<AclEntry> acl(Room room = {}) const {
    return detail::roles_of(entries<RoleEntry>("GetRemoteDatabaseACL", GetRemoteDatabaseACL, room));
  }
  std::vector<AclEntry> acl_ex(Room room = {}) const {
    return detail::roles_of(
        entries<RoleEntryEx>("GetRemoteDatabaseACLEx", GetRemoteDatabaseACLEx, room));
  }
  // Replaces the ACL. A name longer than name_room() (32 bytes for
  // set_acl, 63 for set_acl_ex; 31 when the server is older, refused by the
  // library) throws Error -156 and nothing is sent.
  void set_acl(const std::vector<AclEntry>& entries) const {
    put_entries<RoleEntry>("SetRemoteDatabaseACL", SetRemoteDatabaseACL, entries);
  }
  void set_acl_ex(const std::vector<AclEntry>& entries) const {
    put_entries<RoleEntryEx>("SetRemoteDatabaseACLEx", SetRemoteDatabaseACLEx, entries);
  }

 private:
  // The texts of a task definition with their byte counts.
  struct Sent {
    explicit Sent(const TaskDefinition& t)
        : name(detail::sent(t.name, "the task name")),
          command(detail::sent(t.command_line, "the command line")) {
      for (size_t i = 0; i < texts.size(); ++i) texts[i] = detail::sent(t.texts[i], "a task text");
    }
    detail::SentText name, command;
    std::array<detail::SentText, 5> texts;
  };

  const char* s() const noexcept { return server_.c_str(); }
  detail::Where where(const char* export_name) const { return {server_, export_name}; }

  int32_t value(const char* name,
                int32_t(TALVANE_ADMIN_CALL* call)(const char*, int32_t, int32_t*)) const {
    int32_t v = 0;
    where(name).check(call(s(), 0, &v));
    return v;
  }

  Account account(const char* name,
                  int32_t(TALVANE_ADMIN_CALL* call)(const char*, int32_t, char*, int32_t*, char*,
                                                    int32_t*),
                  Room room) const {
    auto t = read_texts<2>(
        server_, name, room, policy::kFirstTextRoom, policy::kTextLimit, [&](auto& r) {
          return call(s(), 0, r.buffers[0].data(), &r.sizes[0], r.buffers[1].data(), &r.sizes[1]);
        });
    return {t.text(0), t.text(1)};
  }

  template <class CEntry>
  std::vector<CEntry> entries(const char* name,
                              int32_t(TALVANE_ADMIN_CALL* call)(const char*, int32_t, int32_t*,
                                                                CEntry*, int32_t*),
                              Room room) const {
    return read_entries<CEntry>(server_, name, room, false,
                                [&](int32_t* count, CEntry* array, int32_t* total) {
                                  return call(s(), 0, count, array, total);
                                })
        .entries;
  }

  template <class CEntry>
  void put_entries(const char* name,
                   int32_t(TALVANE_ADMIN_CALL* call)(const char*, int32_t, int32_t, const CEntry*),
                   const std::vector<AclEntry>& entries) const {
    if (entries.size() > static_cast<size_t>(INT32_MAX))
      throw std::length_error("too many entries");
    std::vector<CEntry> c;
    c.reserve(std::max<size_t>(entries.size(), 1));
    for (const auto& e : entries) {
      if (e.name.size() > name_room<CEntry>()) where(name).fail(TALVANE_ADMIN_E_ROLE_NAME_TOO_LONG);
      c.push_back(detail::to_c<CEntry>(e.name, e.value1, e.value2));
    }
    CEntry none{};
    where(name).check(call(s(), 0, static_cast<int32_t>(c.size()), c.empty() ? &none : c.data()));
  }

  std::shared_ptr<const detail::Session> session_;
  std::string server_;
};

}  // namespace talvane::admin

#endif  // TALVANE_ADMIN_HPP
