// talvane_admin.hpp - a C++17 layer over talvane_admin.h, header only.
//
//   talvane::admin::Client client{"dbhost"};
//   talvane::admin::StatusWord status = client.all_statuses();
//   for (const auto& role : client.roles()) std::cout << role.name << '\n';
//   auto lock = client.take_exclusive_use();   // given back when `lock` ends
//
// Every method is one or more calls of the C library, which serialises the
// remote calls of a process. A nonzero result code throws Error. Texts and
// lists from the server are fetched with room that grows as the server
// reports (a read is asked again with more room after -147, -134, or a count
// above the room), up to a limit that each such method takes as an optional
// last argument (0: the default limit). A text or list that does not fit in
// the limit throws Error with -147. Writes are never sent twice.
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

// A nonzero result code: code() is the code, what() the library's message.
class Error : public std::runtime_error {
 public:
  explicit Error(int32_t code) : std::runtime_error(message(code)), code_(code) {}
  int32_t code() const noexcept { return code_; }

 private:
  int32_t code_;
};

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

namespace detail {

inline void check(int32_t code) {
  if (code != 0) throw Error(code);
}

constexpr int32_t kFirstTextRoom = 256;   // bytes
constexpr int32_t kTextLimit = 1 << 20;   // bytes of one text
constexpr int32_t kFirstListRoom = 4096;  // bytes of a task or subsystem list
constexpr int32_t kListLimit = 1 << 24;   // bytes of a task or subsystem list
constexpr int32_t kFirstEntryRoom = 64;   // entries
constexpr int32_t kEntryLimit = 1 << 16;  // entries of one list
constexpr int32_t kReplyTextRoom = 4096;  // the reply text of a write, asked once

inline int32_t limit_or(int32_t limit, int32_t fallback) { return limit > 0 ? limit : fallback; }

// The next room after one that did not fit: what the server reported when
// that is more, else twice as much; never above the limit.
inline int32_t grown(int32_t room, int32_t reported, int32_t limit) {
  int32_t want = reported > room ? reported : (room > limit / 2 ? limit : room * 2);
  return std::min(want, limit);
}

inline bool room_code(int32_t code) {
  return code == TALVANE_ADMIN_E_BUFFER_TOO_SMALL || code == TALVANE_ADMIN_E_STRING_SIZE;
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

// N texts fetched into buffers whose room grows while the server reports
// that one did not fit. `call(buffers, sizes)` makes one call with sizes
// set to the rooms and returns its code.
template <size_t N>
struct Texts {
  std::array<std::vector<char>, N> buffers;
  std::array<int32_t, N> sizes{};

  // The reported bytes of text i, within its buffer.
  size_t length(size_t i) const {
    return std::min(static_cast<size_t>(std::max(sizes[i], 0)), buffers[i].size());
  }
  std::string text(size_t i) const { return name_of(buffers[i].data(), length(i)); }
  std::string bytes(size_t i) const { return std::string(buffers[i].data(), length(i)); }
};

template <size_t N, class Call>
Texts<N> fetch_texts(int32_t first, int32_t limit, Call&& call) {
  std::array<int32_t, N> rooms;
  rooms.fill(std::min(first, limit));
  for (;;) {
    Texts<N> t;
    for (size_t i = 0; i < N; ++i) {
      t.buffers[i].assign(static_cast<size_t>(rooms[i]), '\0');
      t.sizes[i] = rooms[i];
    }
    int32_t code = call(t);
    bool over = false;  // a success whose reported length is beyond the room
    for (size_t i = 0; i < N && code == 0; ++i) over = over || t.sizes[i] > rooms[i];
    if (code == 0 && !over) return t;
    if (code != 0 && !room_code(code)) throw Error(code);
    bool grew = false;
    for (size_t i = 0; i < N; ++i) {
      int32_t next = grown(rooms[i], t.sizes[i], limit);
      if (next > rooms[i]) {
        rooms[i] = next;
        grew = true;
      }
    }
    if (!grew) throw Error(code != 0 ? code : TALVANE_ADMIN_E_BUFFER_TOO_SMALL);
  }
}

// An entry list fetched with room that grows while the server has more
// entries than the room. `call(count, entries, total)` makes one call.
template <class CEntry, class Call>
std::vector<CEntry> fetch_entries(int32_t limit, Call&& call) {
  int32_t room = std::min(kFirstEntryRoom, limit);
  for (;;) {
    std::vector<CEntry> entries(static_cast<size_t>(room));
    int32_t count = room;
    int32_t total = 0;
    int32_t code = call(&count, entries.data(), &total);
    if (code == 0 && (count < 0 || count > room)) throw Error(TALVANE_ADMIN_E_DECODE);
    bool more = code == 0 && count == room && total > room;
    if (code == 0 && !more) {
      entries.resize(static_cast<size_t>(count));
      return entries;
    }
    if (code != 0 && code != TALVANE_ADMIN_E_BUFFER_TOO_SMALL) throw Error(code);
    if (room >= limit) throw Error(TALVANE_ADMIN_E_BUFFER_TOO_SMALL);
    room = grown(room, more ? total : 0, limit);
  }
}

template <class CEntry>
CEntry to_c(const std::string& name, int32_t value1, int32_t value2) {
  CEntry e;
  std::memset(&e, 0, sizeof e);
  if (name.find('\0') != std::string::npos)
    throw std::invalid_argument("an entry name holds a NUL byte");
  if (name.size() > sizeof e.name) throw Error(TALVANE_ADMIN_E_ROLE_NAME_TOO_LONG);
  std::memcpy(e.name, name.data(), name.size());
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
  Session() { check(InitializeTalvaneAdmin()); }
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
  void release() { detail::check(give_back()); }

 private:
  friend class Client;
  ExclusiveUse(std::shared_ptr<const detail::Session> session, std::string server, int32_t lock_id)
      : session_(std::move(session)), server_(std::move(server)), lock_id_(lock_id), held_(true) {}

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
  }

  const std::string& server() const noexcept { return server_; }

  // ---- server version ----

  // The RPC server version (bit 28 cleared).
  int32_t version() const { return value(GetRemoteTskServerRPCServerVersion); }
  // The version word as the server sent it.
  int32_t version_raw() const { return value(GetRemoteTskServerRPCServerVersionEx); }

  // ---- accounts ----

  Account system_account(int32_t limit = 0) const {
    return account(GetRemoteTalvaneSystemAccountFromRegistry, limit);
  }
  Account service_account(int32_t limit = 0) const {
    return account(GetRemoteTaskServerAccount, limit);
  }
  void set_system_account(const std::string& domain, const std::string& user) const {
    auto d = detail::sent(domain, "the domain name");
    auto u = detail::sent(user, "the user name");
    detail::check(PutRemoteTalvaneSystemAccountToRegistry(
        s(), 0, d.data, static_cast<int32_t>(d.length), u.data, static_cast<int32_t>(u.length)));
  }

  // ---- database start and stop ----

  void start_database(int32_t option = 0) const {
    detail::check(StartRemoteTalvane(s(), 0, option));
  }
  void stop_database(int32_t option = 0) const { detail::check(StopRemoteTalvane(s(), 0, option)); }
  void start_database_from_cluster(int32_t option = 0) const {
    detail::check(StartRemoteTalvaneFromCluster(s(), 0, option));
  }
  void stop_database_from_cluster(int32_t option = 0) const {
    detail::check(StopRemoteTalvaneFromCluster(s(), 0, option));
  }
  bool in_failover_cluster() const { return value(GetRemoteIsInFailoverCluster) != 0; }

  // ---- status and state ----

  StatusWord all_statuses() const { return unmask(value(CheckRemoteAllStatuses)); }
  int32_t database_status() const { return value(CheckRemoteTalvaneStatus); }
  int32_t state() const { return value(GetRemoteTalvaneState); }
  void set_state(int32_t state) const { detail::check(SetRemoteTalvaneState(s(), 0, state)); }

  // ---- exclusive use ----

  // Takes exclusive use; the returned object gives it back (so a result
  // left unused would give it back at once).
  [[nodiscard]] ExclusiveUse take_exclusive_use() const {
    int32_t id = 0;
    detail::check(GetGiveRemoteTaskServExclUse(s(), 0, 1, &id));
    return ExclusiveUse(session_, server_, id);
  }
  // Gives back exclusive use taken with `lock_id` (for a lock not held by
  // an ExclusiveUse, such as one taken by another program).
  void give_back_exclusive_use(int32_t lock_id) const {
    detail::check(GetGiveRemoteTaskServExclUse(s(), 0, 0, &lock_id));
  }

  // ---- task control ----

  void stop_external_tasks(int32_t option = 0) const {
    detail::check(StopRemoteExternalTasks(s(), 0, option));
  }
  void unmap_programs(int32_t option = 0) const {
    detail::check(RequestRemotePrograms2Unmap(s(), 0, option));
  }
  void stop_subsystem(const std::string& name, int32_t option = 0, int16_t short_option = 0) const {
    auto n = detail::sent(name, "the name");
    detail::check(StopRemoteSubSystem(s(), 0, option, short_option, n.data, n.length));
  }
  void start_task(const std::string& name, int32_t option = 0, int16_t short_option = 0) const {
    auto n = detail::sent(name, "the name");
    detail::check(StartRemoteTaskByName(s(), 0, option, short_option, n.data, n.length));
  }
  void stop_task(const std::string& name, int32_t option = 0, int16_t short_option = 0) const {
    auto n = detail::sent(name, "the name");
    detail::check(StopRemoteTaskByName(s(), 0, option, short_option, n.data, n.length));
  }

  // ---- task and subsystem lists: the packed bytes as the server sent them ----

  std::string task_list(int32_t option = 0, int16_t short_option = 0, int32_t limit = 0) const {
    auto t = detail::fetch_texts<1>(
        detail::kFirstListRoom, detail::limit_or(limit, detail::kListLimit), [&](auto& r) {
          return GetRemoteTaskList(s(), 0, option, short_option, r.buffers[0].data(), &r.sizes[0]);
        });
    return t.bytes(0);
  }
  std::string subsystem_list(int32_t option = 0, int32_t limit = 0) const {
    auto t = detail::fetch_texts<1>(
        detail::kFirstListRoom, detail::limit_or(limit, detail::kListLimit), [&](auto& r) {
          return GetRemoteSubSysList(s(), 0, option, r.buffers[0].data(), &r.sizes[0]);
        });
    return t.bytes(0);
  }

  // ---- task definitions ----

  // Starts a task from a definition.
  void run_task(const TaskDefinition& task, int32_t option = 0, int16_t short_option = 0) const {
    Sent d(task);
    detail::check(StartRemoteTask(
        s(), 0, option, short_option, d.name.data, d.name.length, d.command.data, d.command.length,
        d.texts[0].data, d.texts[0].length, d.texts[1].data, d.texts[1].length, d.texts[2].data,
        d.texts[2].length, d.texts[3].data, d.texts[3].length, d.texts[4].data, d.texts[4].length));
  }
  // Adds a definition to the registered task list. The library accepts only
  // the position -1 (no given place); any other gives Error -146.
  void add_task(const TaskDefinition& task, int32_t position = -1, int32_t option = 0,
                int16_t short_option = 0) const {
    Sent d(task);
    detail::check(AddRemoteTaskToList(
        s(), 0, option, short_option, position, d.name.data, d.name.length, d.command.data,
        d.command.length, d.texts[0].data, d.texts[0].length, d.texts[1].data, d.texts[1].length,
        d.texts[2].data, d.texts[2].length, d.texts[3].data, d.texts[3].length, d.texts[4].data,
        d.texts[4].length));
  }
  void update_task(const TaskDefinition& task, int32_t option = 0, int16_t short_option = 0) const {
    Sent d(task);
    detail::check(UpdateRemoteTask(
        s(), 0, option, short_option, d.name.data, d.name.length, d.command.data, d.command.length,
        d.texts[0].data, d.texts[0].length, d.texts[1].data, d.texts[1].length, d.texts[2].data,
        d.texts[2].length, d.texts[3].data, d.texts[3].length, d.texts[4].data, d.texts[4].length));
  }
  void remove_task(const std::string& name, int32_t option = 0) const {
    auto n = detail::sent(name, "the name");
    detail::check(RemoveRemoteTask(s(), 0, option, n.data, n.length));
  }

  // ---- database information, audit trail, clock ----

  Permissions database_permissions(int32_t query) const {
    Permissions p;
    detail::check(GetRemoteDBPermis(s(), 0, query, &p.value1, &p.value2));
    return p;
  }
  DatabaseVersion database_version(int32_t limit = 0) const {
    DatabaseVersion v;
    auto t = detail::fetch_texts<1>(
        detail::kFirstTextRoom, detail::limit_or(limit, detail::kTextLimit), [&](auto& r) {
          return GetRemoteDBVersion(s(), 0, &v.version1, &v.version2, &v.version3,
                                    r.buffers[0].data(), &r.sizes[0]);
        });
    v.text = t.text(0);
    return v;
  }
  AuditTrail audit_trail(int32_t limit = 0) const {
    AuditTrail a;
    auto t = detail::fetch_texts<2>(
        detail::kFirstTextRoom, detail::limit_or(limit, detail::kTextLimit), [&](auto& r) {
          return GetRemoteAuditTrailConfiguration(s(), 0, &a.value1, &a.value2, r.buffers[0].data(),
                                                  &r.sizes[0], r.buffers[1].data(), &r.sizes[1]);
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
                              int32_t room = detail::kReplyTextRoom) const {
    room = std::max(room, 1);
    std::vector<char> text(static_cast<size_t>(room), '\0');
    int32_t size = room;
    detail::check(SetRemoteAuditTrailConfiguration(s(), 0, value1, value2, &size, text.data()));
    return detail::name_of(text.data(), static_cast<size_t>(std::clamp(size, 0, room)));
  }
  int32_t clock_status() const { return value(GetRemoteDBClockStatus); }

  // ---- BPC parameters ----

  BpcParameters bpc_parameters(int32_t limit = 0) const {
    auto t = detail::fetch_texts<2>(
        detail::kFirstTextRoom, detail::limit_or(limit, detail::kTextLimit), [&](auto& r) {
          return GetRemoteBPCParameters(s(), 0, r.buffers[0].data(), &r.sizes[0],
                                        r.buffers[1].data(), &r.sizes[1]);
        });
    return {t.text(0), t.text(1)};
  }
  void set_bpc_parameters(const std::string& workspace, const std::string& active_date) const {
    auto w = detail::sent(workspace, "the workspace");
    auto d = detail::sent(active_date, "the active date");
    detail::check(SetRemoteBPCParameters(s(), 0, w.data, static_cast<int32_t>(w.length), d.data,
                                         static_cast<int32_t>(d.length)));
  }

  // ---- rights and roles ----

  std::vector<Right> rights(int32_t limit = 0) const {
    return detail::rights_of(entries<RightEntry>(GetRemoteRightsList, limit));
  }
  std::vector<Right> rights_ex(int32_t limit = 0) const {
    return detail::rights_of(entries<RightEntry>(GetRemoteRightsListEx, limit));
  }
  std::vector<Role> roles(int32_t limit = 0) const {
    return detail::roles_of(entries<RoleEntry>(GetRemoteRolesList, limit));
  }
  // Roles with names of up to 64 bytes.
  std::vector<Role> roles_ex(int32_t limit = 0) const {
    return detail::roles_of(entries<RoleEntryEx>(GetRemoteRolesListEx, limit));
  }
  void refresh_roles() const { detail::check(RefreshRemoteRolesList(s())); }

  // ---- database access control list ----

  std::vector<AclEntry> acl(int32_t limit = 0) const {
    return detail::roles_of(entries<RoleEntry>(GetRemoteDatabaseACL, limit));
  }
  std::vector<AclEntry> acl_ex(int32_t limit = 0) const {
    return detail::roles_of(entries<RoleEntryEx>(GetRemoteDatabaseACLEx, limit));
  }
  // Replaces the ACL. A name longer than 32 bytes (64 for set_acl_ex)
  // throws Error -156 and nothing is sent.
  void set_acl(const std::vector<AclEntry>& entries) const {
    put_entries<RoleEntry>(SetRemoteDatabaseACL, entries);
  }
  void set_acl_ex(const std::vector<AclEntry>& entries) const {
    put_entries<RoleEntryEx>(SetRemoteDatabaseACLEx, entries);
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

  int32_t value(int32_t (*call)(const char*, int32_t, int32_t*)) const {
    int32_t v = 0;
    detail::check(call(s(), 0, &v));
    return v;
  }

  Account account(int32_t (*call)(const char*, int32_t, char*, int32_t*, char*, int32_t*),
                  int32_t limit) const {
    auto t = detail::fetch_texts<2>(
        detail::kFirstTextRoom, detail::limit_or(limit, detail::kTextLimit), [&](auto& r) {
          return call(s(), 0, r.buffers[0].data(), &r.sizes[0], r.buffers[1].data(), &r.sizes[1]);
        });
    return {t.text(0), t.text(1)};
  }

  template <class CEntry>
  std::vector<CEntry> entries(int32_t (*call)(const char*, int32_t, int32_t*, CEntry*, int32_t*),
                              int32_t limit) const {
    return detail::fetch_entries<CEntry>(detail::limit_or(limit, detail::kEntryLimit),
                                         [&](int32_t* count, CEntry* array, int32_t* total) {
                                           return call(s(), 0, count, array, total);
                                         });
  }

  template <class CEntry>
  void put_entries(int32_t (*call)(const char*, int32_t, int32_t, const CEntry*),
                   const std::vector<AclEntry>& entries) const {
    if (entries.size() > static_cast<size_t>(INT32_MAX))
      throw std::length_error("too many entries");
    std::vector<CEntry> c;
    c.reserve(std::max<size_t>(entries.size(), 1));
    for (const auto& e : entries) c.push_back(detail::to_c<CEntry>(e.name, e.value1, e.value2));
    CEntry none{};
    detail::check(call(s(), 0, static_cast<int32_t>(c.size()), c.empty() ? &none : c.data()));
  }

  std::shared_ptr<const detail::Session> session_;
  std::string server_;
};

}  // namespace talvane::admin

#endif  // TALVANE_ADMIN_HPP
