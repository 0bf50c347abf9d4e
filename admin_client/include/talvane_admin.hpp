// talvane_admin.hpp - a C++17 layer over the engine (talvane_engine.h):
// header only; link the CMake target admin_client_cpp.
//
//   talvane::admin::Client client{"dbhost"};
//   talvane::admin::StatusWord status = client.all_statuses();
//   for (const auto& role : client.roles()) std::cout << role.name << '\n';
//   auto lock = client.take_exclusive_use();   // given back when `lock` ends
//
// Each Client runs its calls on an engine context of its own, so Clients
// on different threads call at once; copies of a Client share its context
// and take turns. A nonzero result code throws Error, which names the
// server and the export ("dbhost: CheckRemoteAllStatuses: -180: do
// retry"); after -180 or -110, Client::diagnose() says why. An integer
// argument outside its C type throws std::out_of_range before anything is
// sent.
//
// The read policy is the engine's: a text or list that does not fit is
// asked again with more room (what the server reported, or twice the room,
// whichever is more), never above the read's limit. Each read takes a Room
// as its optional last argument: a plain number is the limit (0: the
// default limit), Room::fixed(n) asks once with n. A read that still does
// not fit at its limit throws Error with -147 (policy::limit_code()) and
// room_needed() the room the server reported. Writes are never sent twice.
#ifndef TALVANE_ADMIN_HPP
#define TALVANE_ADMIN_HPP

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "talvane_admin.h"
#include "talvane_admin_exports.hpp"  // export_methods: which method reaches each export
#include "talvane_engine.h"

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
inline bool unreached(int32_t code) { return talvane_engine_unreached(code) != 0; }

// The words of each cause, for `server` and `port` (the portmapper's port,
// or the admin program's for refused and no-answer). `timed_out`: the
// caller's own time limit ended the call; `rig_port`: the portmapper's port
// came from ONCRPC_PMAP_PORT, and is said so. An unknown cause gives an
// empty Diagnosis.
inline Diagnosis describe(const std::string& cause, const std::string& server, int port,
                          bool timed_out = false, bool rig_port = false) {
  char found[1024];
  char next[1024];
  if (talvane_engine_describe(cause.c_str(), server.c_str(), port, timed_out, rig_port, found,
                              sizeof found, next, sizeof next) != 0)
    return {};
  return {cause, found, next};
}

namespace detail {
inline Diagnosis diagnose_on(talvane_engine_context* context, const std::string& server,
                             bool timed_out, int* port) {
  char cause[64];
  char found[1024];
  char next[1024];
  int32_t named = 0;
  Diagnosis d;
  if (talvane_engine_diagnose(context, server.c_str(), timed_out, cause, sizeof cause, found,
                              sizeof found, next, sizeof next, &named) == 0)
    d = {cause, found, next};
  if (port != nullptr) *port = named;
  return d;
}
}  // namespace detail

// Looks into why `server` was not reached, with requests of its own (name
// resolution, the portmapper, the admin program's registration, its port;
// never the failed call again), each bounded by a few seconds. `port`, when
// given, receives the port of describe().
inline Diagnosis diagnose(const std::string& server, bool timed_out = false, int* port = nullptr) {
  return detail::diagnose_on(nullptr, server, timed_out, port);
}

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

// The read policy: the engine's numbers and rule.
namespace policy {

enum Kind : int32_t {
  kText = TALVANE_ENGINE_READ_TEXT,            // bytes of one text
  kList = TALVANE_ENGINE_READ_LIST,            // bytes of a task or subsystem list
  kEntries = TALVANE_ENGINE_READ_ENTRIES,      // entries of one list
  kReplyText = TALVANE_ENGINE_READ_REPLY_TEXT  // the reply text of a write, asked once
};

inline int32_t first_room(Kind kind) { return talvane_engine_read_first(kind); }
inline int32_t limit(Kind kind) { return talvane_engine_read_limit(kind); }
// The most room a caller may ask for.
inline int32_t most(Kind kind) { return talvane_engine_read_most(kind); }
// The code of a read stopped by its limit.
inline int32_t limit_code() { return talvane_engine_read_limit_code(); }
// Whether a read that failed with `code` is asked again with more room.
inline bool asks_again(int32_t code) { return talvane_engine_read_asks_again(code) != 0; }
// The next room after one that did not fit (0 at the limit).
inline int32_t grown(int32_t room, int32_t reported, int32_t limit) {
  return talvane_engine_read_grown(room, reported, limit);
}
// The room to advise after a read stopped at `needed` (0: none may be given).
inline int32_t advice(Kind kind, int32_t needed) {
  return talvane_engine_read_advice(kind, needed);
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

// Runs `attempt(room, &reported, &over)` under the engine's read policy
// for `kind`, within `room`: the code, the room that fitted, the size the
// server reported at the limit, and whether that last read stands cut.
struct ReadEnd {
  int32_t code;
  int32_t fitted;
  int32_t needed;
  bool partial;
};

template <class Attempt>
ReadEnd read_under_policy(policy::Kind kind, Room room, Attempt&& attempt) {
  auto trampoline = [](void* user, int32_t size, int32_t* reported, int32_t* over) -> int32_t {
    bool beyond = false;
    const int32_t code = (*static_cast<Attempt*>(user))(size, reported, &beyond);
    *over = beyond ? 1 : 0;
    return code;
  };
  ReadEnd end{};
  int32_t partial = 0;
  end.code = talvane_engine_read(kind, room.first, room.limit, trampoline, &attempt, &end.fitted,
                                 &end.needed, &partial);
  end.partial = partial != 0;
  return end;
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

// A read into buffers of one room under the policy: `call(room,
// &reported)` makes one call with buffers of `room` bytes (at least one) and
// sets `reported` to the largest size the library reported; it returns the
// call's code. Returns the room of the call that fitted. Throws Error naming
// `server` and `export_name`: the call's code, or at the limit
// policy::limit_code() with room_needed() the size the server reported.
// The call itself must not throw.
template <class Call>
int32_t read_with_room(const std::string& server, const char* export_name, Room room,
                       policy::Kind kind, Call&& call) {
  detail::Where where{server, export_name};
  detail::ReadEnd end =
      detail::read_under_policy(kind, room, [&](int32_t size, int32_t* reported, bool* over) {
        const int32_t code = call(size, reported);
        *over = code == 0 && *reported > size;  // a success whose text is beyond the room
        return code;
      });
  if (end.code != 0) where.fail(end.code, end.code == policy::limit_code() ? end.needed : 0);
  return end.fitted;
}

// Reads N texts under the policy (read_with_room, one room for all):
// `call(texts)` makes one call with each size set to the room and returns
// its code.
template <size_t N, class Call>
Texts<N> read_texts(const std::string& server, const char* export_name, Room room,
                    policy::Kind kind, Call&& call) {
  Texts<N> t;
  read_with_room(server, export_name, room, kind, [&](int32_t size, int32_t* reported) {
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
  std::vector<CEntry> entries;
  int32_t count = 0;
  int32_t total = 0;
  detail::ReadEnd end = detail::read_under_policy(
      policy::kEntries, room, [&](int32_t size, int32_t* reported, bool* over) {
        entries.assign(static_cast<size_t>(std::max(size, 1)), CEntry{});
        count = size;
        total = 0;
        int32_t code = call(&count, entries.data(), &total);
        if (code == 0 && (count < 0 || count > size)) return int32_t{TALVANE_ADMIN_E_DECODE};
        *over = code == 0 && count == size && total > size;
        *reported = total > size ? total : 0;
        return code;
      });
  if (end.code == 0 || (end.partial && keep_cut)) {
    entries.resize(static_cast<size_t>(count));
    return {std::move(entries), std::max(total, count)};
  }
  where.fail(end.code, end.code == policy::limit_code() ? end.needed : 0);
}

// The kind of name a CEntry holds, for the engine's value rules: a
// RoleEntry name may fill its 32 bytes (a name read back is written byte
// for byte); a RoleEntryEx name ends within its 64 bytes.
template <class CEntry>
constexpr int32_t name_kind() {
  return std::is_same_v<CEntry, RoleEntryEx> ? TALVANE_ENGINE_NAME_ROLE_EX
         : std::is_same_v<CEntry, RoleEntry> ? TALVANE_ENGINE_NAME_ROLE
                                             : TALVANE_ENGINE_NAME_RIGHT;
}

// The longest name a write of CEntry takes; a longer one is refused with
// -156 before anything is sent.
template <class CEntry>
size_t name_room() {
  return static_cast<size_t>(talvane_engine_name_most(name_kind<CEntry>()));
}

namespace detail {}  // namespace detail

// An integer argument of C type Wire: takes any integer (a bool or a
// floating value does not compile) and is checked against Wire's range by
// the engine's value rules when the call is made, before anything is sent:
// a value outside it throws std::out_of_range naming the parameter, never
// goes out narrowed.
template <class Wire>
class IntArg {
 public:
  template <class V, std::enable_if_t<std::is_integral_v<V> && !std::is_same_v<V, bool>, int> = 0>
  constexpr IntArg(V v) noexcept  // NOLINT: integers convert
      : value_(static_cast<int64_t>(v)),
        wide_(std::is_unsigned_v<V> && static_cast<uint64_t>(v) > uint64_t{INT64_MAX}) {}
  IntArg(bool) = delete;

  // The value for the wire; throws std::out_of_range naming `what`.
  Wire get(const char* what) const {
    constexpr int32_t type = std::is_same_v<Wire, int16_t>    ? TALVANE_ENGINE_INT16
                             : std::is_same_v<Wire, uint32_t> ? TALVANE_ENGINE_UINT32
                                                              : TALVANE_ENGINE_INT32;
    char message[200];
    if (wide_) {
      std::snprintf(message, sizeof message, "%s: the value is beyond a 64-bit integer", what);
      throw std::out_of_range(message);
    }
    if (talvane_engine_check_int(what, type, value_, message, sizeof message) != 0)
      throw std::out_of_range(message);
    return static_cast<Wire>(value_);
  }

 private:
  int64_t value_;
  bool wide_;
};
using Int32 = IntArg<int32_t>;
using Int16 = IntArg<int16_t>;

namespace detail {

// An entry name for the wire, checked by the engine's value rules.
template <class CEntry>
void check_entry_name(const std::string& name, const std::string& what, const Where& where) {
  char message[256];
  const int32_t code = talvane_engine_check_name(what.c_str(), name_kind<CEntry>(), name.data(),
                                                 name.size(), message, sizeof message);
  if (code == TALVANE_ADMIN_E_ROLE_NAME_TOO_LONG) where.fail(code);
  if (code != 0) throw std::invalid_argument(message);
}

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

// An engine context, freed when the last Client or lock holding it ends.
using Context = std::shared_ptr<talvane_engine_context>;

inline Context new_context() {
  talvane_engine_context* context = talvane_engine_context_new();
  if (context == nullptr) throw std::bad_alloc();
  return Context(context, talvane_engine_context_free);
}

}  // namespace detail

// Exclusive use of the task server, given back when the object ends
// (a failure there is dropped) or by release(), which throws on failure.
class ExclusiveUse {
 public:
  ExclusiveUse(ExclusiveUse&& other) noexcept
      : context_(std::move(other.context_)),
        server_(std::move(other.server_)),
        lock_id_(other.lock_id_),
        held_(std::exchange(other.held_, false)) {}
  ExclusiveUse& operator=(ExclusiveUse&& other) noexcept {
    if (this != &other) {
      give_back_quietly();
      context_ = std::move(other.context_);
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
  ExclusiveUse(detail::Context context, std::string server)
      : context_(std::move(context)), server_(std::move(server)) {}

  // Sends the give-back once, if the lock is held; its result code.
  int32_t give_back() noexcept {
    if (!held_) return 0;
    held_ = false;
    int32_t id = lock_id_;
    return talvane_engine_GetGiveRemoteTaskServExclUse(context_.get(), server_.c_str(), 0, 0, &id);
  }
  void give_back_quietly() noexcept { (void)give_back(); }

  detail::Context context_;
  std::string server_;
  int32_t lock_id_ = 0;
  bool held_ = false;
};

// How a Client reaches its server.
struct ClientOptions {
  // The most milliseconds one call may take in all (its connection
  // included); 0 leaves the library's own bounds.
  int32_t time_limit_ms = 0;
  // The portmapper's port; 0: the runtime's (111, or ONCRPC_PMAP_PORT).
  uint16_t pmap_port = 0;
};

// The task server of one host, reached through an engine context of the
// Client's own: Clients on different threads call at once. Copies share
// the context (and take turns on it); it lives while any of them, or a
// lock taken through one, does. Each method opens its own connection.
class Client {
 public:
  explicit Client(std::string server, ClientOptions options = {})
      : Client(detail::new_context(), std::move(server)) {
    talvane_engine_context_set_time_limit_ms(c(), options.time_limit_ms);
    talvane_engine_context_set_pmap_port(c(), options.pmap_port);
  }

  // A Client on a context the engine lent (a fleet's operation): it does
  // not free the context.
  static Client on_context(talvane_engine_context* context, std::string server) {
    return Client(detail::Context(context, [](talvane_engine_context*) {}), std::move(server));
  }

  const std::string& server() const noexcept { return server_; }

  // What the last call of this Client's context came to (an engine
  // outcome: TALVANE_ENGINE_OK, _FAILED, _TIMEOUT, _UNKNOWN, _NOT_STARTED)
  // given the code it returned, and whether a write of it went out.
  int32_t last_outcome(int32_t code) const { return talvane_engine_last_outcome(c(), code); }
  bool last_write_sent() const { return talvane_engine_last_write_sent(c()) != 0; }

  // Sends the requests of these methods' calls to the server ahead, in one
  // write, on the context's kept connection (talvane_engine_send_ahead):
  // the calls that follow take the replies already on their way. Each
  // method is a read of one request that takes nothing but the server
  // (version, all_statuses, database_status, ...). Throws Error with the
  // code when nothing went out, std::invalid_argument for a method that no
  // export has.
  void send_ahead(const std::vector<const char*>& methods) const {
    std::vector<const char*> exports;
    for (const char* method : methods) {
      const ExportMethod* found = nullptr;
      for (const ExportMethod& e : export_methods)
        if (found == nullptr && std::strcmp(e.method, method) == 0) found = &e;
      if (found == nullptr) throw std::invalid_argument(std::string("no export has ") + method);
      exports.push_back(found->c_export);
    }
    const int32_t code =
        talvane_engine_send_ahead(c(), s(), exports.data(), static_cast<int32_t>(exports.size()));
    if (code != 0) throw Error(code, server_, "send_ahead");
  }

  // Why the server was not reached, after a call failed with -180 or -110
  // (see unreached()): found out with requests of its own, at the Client's
  // portmapper port.
  Diagnosis diagnose(bool timed_out = false) const {
    return detail::diagnose_on(c(), server_, timed_out, nullptr);
  }

  // ---- server version ----

  // The RPC server version (bit 28 cleared). A query that fails throws,
  // where the export would report version 1.
  int32_t version() const { return server_version(false); }
  // The version word as the server sent it.
  int32_t version_raw() const { return server_version(true); }

  // ---- accounts ----

  Account system_account(Room room = {}) const {
    return account("GetRemoteTalvaneSystemAccountFromRegistry",
                   talvane_engine_GetRemoteTalvaneSystemAccountFromRegistry, room);
  }
  Account service_account(Room room = {}) const {
    return account("GetRemoteTaskServerAccount", talvane_engine_GetRemoteTaskServerAccount, room);
  }
  void set_system_account(const std::string& domain, const std::string& user) const {
    auto d = detail::sent(domain, "the domain name");
    auto u = detail::sent(user, "the user name");
    where("PutRemoteTalvaneSystemAccountToRegistry")
        .check(talvane_engine_PutRemoteTalvaneSystemAccountToRegistry(
            c(), s(), 0, d.data, static_cast<int32_t>(d.length), u.data,
            static_cast<int32_t>(u.length)));
  }

  // ---- database start and stop ----

  void start_database(Int32 option = 0) const {
    where("StartRemoteTalvane")
        .check(talvane_engine_StartRemoteTalvane(c(), s(), 0, option.get("option")));
  }
  void stop_database(Int32 option = 0) const {
    where("StopRemoteTalvane")
        .check(talvane_engine_StopRemoteTalvane(c(), s(), 0, option.get("option")));
  }
  void start_database_from_cluster(Int32 option = 0) const {
    where("StartRemoteTalvaneFromCluster")
        .check(talvane_engine_StartRemoteTalvaneFromCluster(c(), s(), 0, option.get("option")));
  }
  void stop_database_from_cluster(Int32 option = 0) const {
    where("StopRemoteTalvaneFromCluster")
        .check(talvane_engine_StopRemoteTalvaneFromCluster(c(), s(), 0, option.get("option")));
  }
  bool in_failover_cluster() const {
    return value("GetRemoteIsInFailoverCluster", talvane_engine_GetRemoteIsInFailoverCluster) != 0;
  }

  // ---- status and state ----

  StatusWord all_statuses() const {
    return unmask(value("CheckRemoteAllStatuses", talvane_engine_CheckRemoteAllStatuses));
  }
  int32_t database_status() const {
    return value("CheckRemoteTalvaneStatus", talvane_engine_CheckRemoteTalvaneStatus);
  }
  int32_t state() const {
    return value("GetRemoteTalvaneState", talvane_engine_GetRemoteTalvaneState);
  }
  void set_state(Int32 state) const {
    where("SetRemoteTalvaneState")
        .check(talvane_engine_SetRemoteTalvaneState(c(), s(), 0, state.get("state")));
  }

  // ---- exclusive use ----

  // Takes exclusive use; the returned object gives it back (so a result
  // left unused would give it back at once).
  [[nodiscard]] ExclusiveUse take_exclusive_use() const {
    ExclusiveUse lock(context_, server_);
    int32_t id = 0;
    where("GetGiveRemoteTaskServExclUse")
        .check(talvane_engine_GetGiveRemoteTaskServExclUse(c(), s(), 0, 1, &id));
    lock.lock_id_ = id;
    lock.held_ = true;
    return lock;
  }
  // Gives back exclusive use taken with `lock_id` (for a lock not held by
  // an ExclusiveUse, such as one taken by another program).
  void give_back_exclusive_use(Int32 lock_id) const {
    int32_t id = lock_id.get("lock_id");
    where("GetGiveRemoteTaskServExclUse")
        .check(talvane_engine_GetGiveRemoteTaskServExclUse(c(), s(), 0, 0, &id));
  }

  // ---- task control ----

  void stop_external_tasks(Int32 option = 0) const {
    where("StopRemoteExternalTasks")
        .check(talvane_engine_StopRemoteExternalTasks(c(), s(), 0, option.get("option")));
  }
  void unmap_programs(Int32 option = 0) const {
    where("RequestRemotePrograms2Unmap")
        .check(talvane_engine_RequestRemotePrograms2Unmap(c(), s(), 0, option.get("option")));
  }
  void stop_subsystem(const std::string& name, Int32 option = 0, Int16 short_option = 0) const {
    auto n = detail::sent(name, "the name");
    where("StopRemoteSubSystem")
        .check(talvane_engine_StopRemoteSubSystem(
            c(), s(), 0, option.get("option"), short_option.get("short_option"), n.data, n.length));
  }
  void start_task(const std::string& name, Int32 option = 0, Int16 short_option = 0) const {
    auto n = detail::sent(name, "the name");
    where("StartRemoteTaskByName")
        .check(talvane_engine_StartRemoteTaskByName(
            c(), s(), 0, option.get("option"), short_option.get("short_option"), n.data, n.length));
  }
  void stop_task(const std::string& name, Int32 option = 0, Int16 short_option = 0) const {
    auto n = detail::sent(name, "the name");
    where("StopRemoteTaskByName")
        .check(talvane_engine_StopRemoteTaskByName(
            c(), s(), 0, option.get("option"), short_option.get("short_option"), n.data, n.length));
  }

  // ---- task and subsystem lists: the packed bytes as the server sent them ----

  std::string task_list(Int32 option = 0, Int16 short_option = 0, Room room = {}) const {
    auto t = read_texts<1>(server_, "GetRemoteTaskList", room, policy::kList, [&](auto& r) {
      return talvane_engine_GetRemoteTaskList(c(), s(), 0, option.get("option"),
                                              short_option.get("short_option"), r.buffers[0].data(),
                                              &r.sizes[0]);
    });
    return t.bytes(0);
  }
  std::string subsystem_list(Int32 option = 0, Room room = {}) const {
    auto t = read_texts<1>(server_, "GetRemoteSubSysList", room, policy::kList, [&](auto& r) {
      return talvane_engine_GetRemoteSubSysList(c(), s(), 0, option.get("option"),
                                                r.buffers[0].data(), &r.sizes[0]);
    });
    return t.bytes(0);
  }

  // ---- task definitions ----

  // Starts a task from a definition.
  void run_task(const TaskDefinition& task, Int32 option = 0, Int16 short_option = 0) const {
    Sent d(task);
    where("StartRemoteTask")
        .check(talvane_engine_StartRemoteTask(
            c(), s(), 0, option.get("option"), short_option.get("short_option"), d.name.data,
            d.name.length, d.command.data, d.command.length, d.texts[0].data, d.texts[0].length,
            d.texts[1].data, d.texts[1].length, d.texts[2].data, d.texts[2].length, d.texts[3].data,
            d.texts[3].length, d.texts[4].data, d.texts[4].length));
  }
  // Adds a definition to the registered task list. The library accepts only
  // the position -1 (no given place); any other gives Error -146.
  void add_task(const TaskDefinition& task, Int32 position = -1, Int32 option = 0,
                Int16 short_option = 0) const {
    Sent d(task);
    where("AddRemoteTaskToList")
        .check(talvane_engine_AddRemoteTaskToList(
            c(), s(), 0, option.get("option"), short_option.get("short_option"),
            position.get("position"), d.name.data, d.name.length, d.command.data, d.command.length,
            d.texts[0].data, d.texts[0].length, d.texts[1].data, d.texts[1].length, d.texts[2].data,
            d.texts[2].length, d.texts[3].data, d.texts[3].length, d.texts[4].data,
            d.texts[4].length));
  }
  void update_task(const TaskDefinition& task, Int32 option = 0, Int16 short_option = 0) const {
    Sent d(task);
    where("UpdateRemoteTask")
        .check(talvane_engine_UpdateRemoteTask(
            c(), s(), 0, option.get("option"), short_option.get("short_option"), d.name.data,
            d.name.length, d.command.data, d.command.length, d.texts[0].data, d.texts[0].length,
            d.texts[1].data, d.texts[1].length, d.texts[2].data, d.texts[2].length, d.texts[3].data,
            d.texts[3].length, d.texts[4].data, d.texts[4].length));
  }
  void remove_task(const std::string& name, Int32 option = 0) const {
    auto n = detail::sent(name, "the name");
    where("RemoveRemoteTask")
        .check(
            talvane_engine_RemoveRemoteTask(c(), s(), 0, option.get("option"), n.data, n.length));
  }

  // ---- database information, audit trail, clock ----

  Permissions database_permissions(Int32 query) const {
    Permissions p;
    where("GetRemoteDBPermis")
        .check(talvane_engine_GetRemoteDBPermis(c(), s(), 0, query.get("query"), &p.value1,
                                                &p.value2));
    return p;
  }
  DatabaseVersion database_version(Room room = {}) const {
    DatabaseVersion v;
    auto t = read_texts<1>(server_, "GetRemoteDBVersion", room, policy::kText, [&](auto& r) {
      return talvane_engine_GetRemoteDBVersion(c(), s(), 0, &v.version1, &v.version2, &v.version3,
                                               r.buffers[0].data(), &r.sizes[0]);
    });
    v.text = t.text(0);
    return v;
  }
  AuditTrail audit_trail(Room room = {}) const {
    AuditTrail a;
    auto t = read_texts<2>(
        server_, "GetRemoteAuditTrailConfiguration", room, policy::kText, [&](auto& r) {
          return talvane_engine_GetRemoteAuditTrailConfiguration(c(), s(), 0, &a.value1, &a.value2,
                                                                 r.buffers[0].data(), &r.sizes[0],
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
  std::string set_audit_trail(Int32 value1, Int32 value2, int32_t room = 0) const {
    if (room <= 0) room = policy::first_room(policy::kReplyText);
    std::vector<char> text(static_cast<size_t>(room), '\0');
    int32_t size = room;
    where("SetRemoteAuditTrailConfiguration")
        .check(talvane_engine_SetRemoteAuditTrailConfiguration(
            c(), s(), 0, value1.get("value1"), value2.get("value2"), &size, text.data()));
    return detail::name_of(text.data(), static_cast<size_t>(std::clamp(size, 0, room)));
  }
  int32_t clock_status() const {
    return value("GetRemoteDBClockStatus", talvane_engine_GetRemoteDBClockStatus);
  }

  // ---- BPC parameters ----

  BpcParameters bpc_parameters(Room room = {}) const {
    auto t = read_texts<2>(server_, "GetRemoteBPCParameters", room, policy::kText, [&](auto& r) {
      return talvane_engine_GetRemoteBPCParameters(c(), s(), 0, r.buffers[0].data(), &r.sizes[0],
                                                   r.buffers[1].data(), &r.sizes[1]);
    });
    return {t.text(0), t.text(1)};
  }
  void set_bpc_parameters(const std::string& workspace, const std::string& active_date) const {
    auto w = detail::sent(workspace, "the workspace");
    auto d = detail::sent(active_date, "the active date");
    where("SetRemoteBPCParameters")
        .check(talvane_engine_SetRemoteBPCParameters(c(), s(), 0, w.data,
                                                     static_cast<int32_t>(w.length), d.data,
                                                     static_cast<int32_t>(d.length)));
  }

  // ---- rights and roles ----

  std::vector<Right> rights(Room room = {}) const {
    return detail::rights_of(
        entries<RightEntry>("GetRemoteRightsList", talvane_engine_GetRemoteRightsList, room));
  }
  std::vector<Right> rights_ex(Room room = {}) const {
    return detail::rights_of(
        entries<RightEntry>("GetRemoteRightsListEx", talvane_engine_GetRemoteRightsListEx, room));
  }
  std::vector<Role> roles(Room room = {}) const {
    return detail::roles_of(
        entries<RoleEntry>("GetRemoteRolesList", talvane_engine_GetRemoteRolesList, room));
  }
  // Roles with names of up to 64 bytes.
  std::vector<Role> roles_ex(Room room = {}) const {
    return detail::roles_of(
        entries<RoleEntryEx>("GetRemoteRolesListEx", talvane_engine_GetRemoteRolesListEx, room));
  }
  void refresh_roles() const {
    where("RefreshRemoteRolesList").check(talvane_engine_RefreshRemoteRolesList(c(), s()));
  }

  // ---- database access control list ----

  std::vector<AclEntry> acl(Room room = {}) const {
    return detail::roles_of(
        entries<RoleEntry>("GetRemoteDatabaseACL", talvane_engine_GetRemoteDatabaseACL, room));
  }
  std::vector<AclEntry> acl_ex(Room room = {}) const {
    return detail::roles_of(entries<RoleEntryEx>("GetRemoteDatabaseACLEx",
                                                 talvane_engine_GetRemoteDatabaseACLEx, room));
  }
  // Replaces the ACL. A name longer than name_room() (32 bytes for
  // set_acl, 63 for set_acl_ex; 31 when the server is older, refused by the
  // library) throws Error -156 and nothing is sent.
  void set_acl(const std::vector<AclEntry>& entries) const {
    put_entries<RoleEntry>("SetRemoteDatabaseACL", talvane_engine_SetRemoteDatabaseACL, entries);
  }
  void set_acl_ex(const std::vector<AclEntry>& entries) const {
    put_entries<RoleEntryEx>("SetRemoteDatabaseACLEx", talvane_engine_SetRemoteDatabaseACLEx,
                             entries);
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
                int32_t(TALVANE_ENGINE_CALL* call)(talvane_engine_context*, const char*, int32_t,
                                                   int32_t*)) const {
    int32_t v = 0;
    where(name).check(call(c(), s(), 0, &v));
    return v;
  }

  Account account(const char* name,
                  int32_t(TALVANE_ENGINE_CALL* call)(talvane_engine_context*, const char*, int32_t,
                                                     char*, int32_t*, char*, int32_t*),
                  Room room) const {
    auto t = read_texts<2>(server_, name, room, policy::kText, [&](auto& r) {
      return call(c(), s(), 0, r.buffers[0].data(), &r.sizes[0], r.buffers[1].data(), &r.sizes[1]);
    });
    return {t.text(0), t.text(1)};
  }

  template <class CEntry>
  std::vector<CEntry> entries(const char* name,
                              int32_t(TALVANE_ENGINE_CALL* call)(talvane_engine_context*,
                                                                 const char*, int32_t, int32_t*,
                                                                 CEntry*, int32_t*),
                              Room room) const {
    return read_entries<CEntry>(server_, name, room, false,
                                [&](int32_t* count, CEntry* array, int32_t* total) {
                                  return call(c(), s(), 0, count, array, total);
                                })
        .entries;
  }

  template <class CEntry>
  void put_entries(const char* name,
                   int32_t(TALVANE_ENGINE_CALL* call)(talvane_engine_context*, const char*, int32_t,
                                                      int32_t, const CEntry*),
                   const std::vector<AclEntry>& entries) const {
    if (entries.size() > static_cast<size_t>(INT32_MAX))
      throw std::length_error("too many entries");
    std::vector<CEntry> c;
    c.reserve(std::max<size_t>(entries.size(), 1));
    for (size_t i = 0; i < entries.size(); ++i) {
      const AclEntry& e = entries[i];
      detail::check_entry_name<CEntry>(e.name, "entries[" + std::to_string(i) + "].name",
                                       where(name));
      c.push_back(detail::to_c<CEntry>(e.name, e.value1, e.value2));
    }
    CEntry none{};
    where(name).check(
        call(this->c(), s(), 0, static_cast<int32_t>(c.size()), c.empty() ? &none : c.data()));
  }

  Client(detail::Context context, std::string server)
      : context_(std::move(context)), server_(std::move(server)) {
    detail::c_str(server_, "the server name");
    if (server_.empty()) throw std::invalid_argument("the server name is empty");
  }

  talvane_engine_context* c() const noexcept { return context_.get(); }

  int32_t server_version(bool raw) const {
    int32_t v = 0;
    where(raw ? "GetRemoteTskServerRPCServerVersionEx" : "GetRemoteTskServerRPCServerVersion")
        .check(talvane_engine_server_version(c(), s(), raw ? 1 : 0, &v));
    return v;
  }

  detail::Context context_;
  std::string server_;
};

// One operation over many servers, on the engine's threads: each server's
// Client runs on a context of its worker's own.
namespace fleet {

// What became of one server: the engine's outcome (TALVANE_ENGINE_OK,
// _FAILED, _TIMEOUT, _UNKNOWN, _NOT_STARTED), the result code (ok and
// failed only), whether a request of it and a write of it went out, and
// what the operation threw.
struct Result {
  std::string server;
  int32_t outcome = TALVANE_ENGINE_NOT_STARTED;
  int32_t code = 0;
  bool sent = false;
  bool write_sent = false;
  double seconds = 0;
  std::string error;  // Error::what() or another exception's text

  const char* outcome_word() const { return talvane_engine_outcome_word(outcome); }
};

struct Options {
  int32_t parallel = 0;              // 0: the engine's default
  int32_t server_time_limit_ms = 0;  // each server's calls in all; 0: none
  int32_t run_time_limit_ms = 0;     // the whole run; 0: none
  uint16_t pmap_port = 0;
  // Called on the calling thread as each server ends, in the order they end.
  std::function<void(const Result&)> on_result;
  // Set (from any thread, or a signal handler: it is lock-free) to stop
  // the run: every server is still reported, with its outcome.
  const std::atomic<bool>* stop = nullptr;
};

// Runs `operation(client)` for every server and returns a Result per
// server, in the order given. An Error the operation throws is that
// server's code; any other exception is -128 with its text.
inline std::vector<Result> run(const std::vector<std::string>& servers, const Options& options,
                               const std::function<void(const Client&)>& operation) {
  struct Shared {
    const std::vector<std::string>* servers;
    const std::function<void(const Client&)>* operation;
    std::vector<std::string> errors;
  } shared{&servers, &operation, std::vector<std::string>(servers.size())};
  auto call = [](void* user, talvane_engine_context* context, const char* server,
                 size_t index) -> int32_t {
    auto* s = static_cast<Shared*>(user);
    try {
      (*s->operation)(Client::on_context(context, server));
      return 0;
    } catch (const Error& e) {
      s->errors[index] = e.what();
      return e.code() != 0 ? e.code() : TALVANE_ADMIN_E_SYSTEM;
    } catch (const std::bad_alloc&) {
      s->errors[index] = "out of memory";
      return TALVANE_ADMIN_E_NO_MEMORY;
    } catch (const std::exception& e) {
      s->errors[index] = e.what();
      return TALVANE_ADMIN_E_SYSTEM;
    } catch (...) {
      s->errors[index] = "unknown exception";
      return TALVANE_ADMIN_E_SYSTEM;
    }
  };
  std::vector<const char*> names;
  names.reserve(servers.size());
  for (const std::string& server : servers) names.push_back(server.c_str());
  const int32_t parallel =
      options.parallel > 0 ? options.parallel : talvane_engine_fleet_parallel_default();
  talvane_engine_fleet* run =
      talvane_engine_fleet_start(names.data(), names.size(), parallel, options.server_time_limit_ms,
                                 options.run_time_limit_ms, options.pmap_port, call, &shared);
  if (run == nullptr) throw std::bad_alloc();
  std::unique_ptr<talvane_engine_fleet, void(TALVANE_ENGINE_CALL*)(talvane_engine_fleet*)> owner(
      run, talvane_engine_fleet_free);
  std::vector<Result> results(servers.size());
  for (size_t i = 0; i < servers.size(); ++i) results[i].server = servers[i];
  bool stopped = false;
  for (;;) {
    if (!stopped && options.stop != nullptr && options.stop->load()) {
      talvane_engine_fleet_interrupt(run);
      stopped = true;
    }
    size_t index = 0;
    int32_t outcome = 0, code = 0, sent = 0, write_sent = 0;
    double seconds = 0;
    const int32_t got =
        talvane_engine_fleet_next(run, 50, &index, &outcome, &code, &sent, &write_sent, &seconds);
    if (got < 0) break;
    if (got == 0) continue;
    Result& r = results[index];
    r.outcome = outcome;
    r.code = code;
    r.sent = sent != 0;
    r.write_sent = write_sent != 0;
    r.seconds = seconds;
    r.error = std::move(shared.errors[index]);
    if (options.on_result) options.on_result(r);
  }
  return results;
}

}  // namespace fleet

}  // namespace talvane::admin

#endif  // TALVANE_ADMIN_HPP
