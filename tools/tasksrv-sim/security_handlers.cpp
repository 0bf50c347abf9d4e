// Database settings and security: database facts, audit trail, clock,
// BPC parameters, rights and roles lists, the roles refresh and the
// database access control list. A server below version 2 does not offer
// procedures 32 and 34 to 37; its 32-byte lists cut longer names to 32
// bytes with no NUL, as such a server does. With --oversize a reply text
// goes back one byte longer than the room the request gave, and a list
// one entry longer than the count it asked for.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "protocol/common_records.h"
#include "protocol/procedures.h"
#include "protocol/security_records.h"
#include "sim.h"
#include "talvane_admin.h"

namespace {

using namespace talvane;

// Cleared from the configured version word before the word is compared as a number, see
// newer_server.
constexpr uint32_t kVersionFlagBit = 0x10000000u;

// Holds a name at its full length and without a NUL. Any cut to a field's width happens in
// put_name when a reply is built, so one stored list can serve entry layouts of different widths.
struct Role {
  std::string name;
  int32_t value1;
  int32_t value2;
};

struct Right {
  std::string name;
  int32_t value;
};

// Everything the handlers below read or change. The std::string texts are counted bytes that may
// include a trailing NUL, so size() is the length a reply reports and the room a request must
// offer.
struct State {
  // Bit n answers a permission query for value n.
  int32_t permissionMask;
  int32_t version[3];
  std::string versionText;
  int32_t auditValue1;
  int32_t auditValue2;
  std::string auditDirectory;
  std::string auditFile;
  int32_t clockStatus;
  std::string workspace;  // stored as the bytes the last write sent
  std::string activeDate;
  std::vector<Right> rights;
  std::vector<Role> roles;
  // An access list entry has the same name and two values as a role, so both lists share Role and
  // its load, save and reply code.
  std::vector<Role> acl;
  // Raised by refresh_roles and written to the state file; no reply here carries it.
  int32_t refreshes;
};

// Texts the simulator sends carry their NUL, as C strings do.
std::string c_text(const char* text) { return std::string(text, std::strlen(text) + 1); }

// The one source of default values, used both to set up the state and to reset it. A new State
// member needs its default here, and a place in save and load if it is to survive a restart.
State fresh() {
  State state;
  state.permissionMask = 0x2F;
  state.version[0] = 8;
  state.version[1] = 2;
  state.version[2] = 1;
  state.versionText = c_text("Talvane 8.2.1 (simulated)");
  state.auditValue1 = 1;
  state.auditValue2 = 30;
  state.auditDirectory = c_text("C:\\Talvane\\Audit");
  state.auditFile = c_text("talvane_audit.log");
  state.clockStatus = 1;
  state.workspace = c_text("WS-MAIN");
  state.activeDate = c_text("2024-01-01");
  state.rights = {{"Change DB Security", 1},
                  {"Bypass", 2},
                  {"Start and Stop Database", 3},
                  {"Bypass Row Level Security Checks", 4},  // 32 characters
                  {"Read Audit Trail", 5}};
  // Names, unlike the texts above, are stored without a NUL because put_name pads the field
  // itself. In a 32-byte field the 37-character name goes out as its first 32 bytes, and the
  // 32-character one fills the field exactly; neither leaves room for a NUL.
  state.roles = {{"Administrators", 1, 0xFF},
                 {"Database Operators", 2, 0x0F},
                 {"Auditors", 3, 0x03},
                 {"Regional Operations Supervisors Group", 4, 0x07},  // 37 characters
                 {"Night Shift Batch Control Agents", 5, 0x05},       // 32 characters
                 {"Read Only Users", 6, 0x01}};
  state.acl = {
      {"Administrators", 0xFFFF, 1}, {"Database Operators", 0x00FF, 1}, {"Auditors", 0x0011, 0}};
  state.refreshes = 0;
  return state;
}

sim::PerHost<State> state(fresh);

// Replaces the whole state, so the access list, the BPC texts and the refresh count go back to
// their defaults together.
void reset() { *state = fresh(); }

// The state file's "security" part. Texts are kept as the bytes they are
// (the simulator's own carry their NUL, written as \u0000).
sim::Json save() {
  // Roles and the access list have the same shape, so one writer serves both; load_roles is its
  // counterpart.
  auto roles_of = [](const std::vector<Role>& list) {
    sim::Json out = sim::Json::array();
    for (const Role& r : list)
      out.push_back(
          {{"name", sim::text_value(r.name)}, {"value1", r.value1}, {"value2", r.value2}});
    return out;
  };
  sim::Json rights = sim::Json::array();
  for (const Right& r : state->rights)
    rights.push_back({{"name", sim::text_value(r.name)}, {"value", r.value}});
  // The keys written here must also stand in the key lists that load passes to expect_object and
  // read_items, with the same nesting. A key added on one side has to be added on the other.
  return {{"permissionMask", state->permissionMask},
          {"version", {state->version[0], state->version[1], state->version[2]}},
          {"versionText", sim::text_value(state->versionText)},
          {"audit",
           {{"value1", state->auditValue1},
            {"value2", state->auditValue2},
            {"directory", sim::text_value(state->auditDirectory)},
            {"file", sim::text_value(state->auditFile)}}},
          {"clockStatus", state->clockStatus},
          {"bpc",
           {{"workspace", sim::text_value(state->workspace)},
            {"activeDate", sim::text_value(state->activeDate)}}},
          {"rights", rights},
          {"roles", roles_of(state->roles)},
          {"acl", roles_of(state->acl)},
          {"roleRefreshes", state->refreshes}};
}

// A list of {name, value1, value2}; absent leaves *out as it was.
void load_roles(const sim::Json& v, const std::string& path, const char* key,
                std::vector<Role>* out) {
  sim::read_items(v, path, key, {"name", "value1", "value2"}, out,
                  [](const sim::Json& item, const std::string& at) {
                    // Starts each item from blank values, so nothing carries over from the item
                    // before it.
                    Role r{"", 0, 0};
                    sim::read_member(item, at, "name", &r.name, true);
                    sim::read_member(item, at, "value1", &r.value1, true);
                    sim::read_member(item, at, "value2", &r.value2, true);
                    return r;
                  });
}

void load(const sim::Json& v, const std::string& path) {
  // Names the keys expected at this level; those of the nested groups are listed separately where
  // each group is read.
  sim::expect_object(v, path,
                     {"permissionMask", "version", "versionText", "audit", "clockStatus", "bpc",
                      "rights", "roles", "acl", "roleRefreshes"});
  sim::read_member(v, path, "permissionMask", &state->permissionMask);
  sim::read_member(v, path, "versionText", &state->versionText);
  sim::read_member(v, path, "clockStatus", &state->clockStatus);
  sim::read_member(v, path, "roleRefreshes", &state->refreshes);
  load_roles(v, path, "roles", &state->roles);
  load_roles(v, path, "acl", &state->acl);
  // The version is a fixed array of three, not a vector, so its length is checked before the
  // elements are copied. An absent version keeps the present numbers, while one of two or four
  // elements throws StateError.
  if (auto version = v.find("version"); version != v.end()) {
    std::string where = sim::child_path(path, "version");
    sim::expect_array(*version, where);
    if (version->size() != 3) throw sim::StateError(where + ": expected three integers");
    for (size_t i = 0; i < 3; ++i)
      state->version[i] = sim::read_int32((*version)[i], sim::child_path(where, i));
  }
  // An absent audit group is skipped and its four members keep the values they had; the bpc group
  // below works the same way.
  if (auto audit = v.find("audit"); audit != v.end()) {
    std::string where = sim::child_path(path, "audit");
    sim::expect_object(*audit, where, {"value1", "value2", "directory", "file"});
    sim::read_member(*audit, where, "value1", &state->auditValue1);
    sim::read_member(*audit, where, "value2", &state->auditValue2);
    sim::read_member(*audit, where, "directory", &state->auditDirectory);
    sim::read_member(*audit, where, "file", &state->auditFile);
  }
  if (auto bpc = v.find("bpc"); bpc != v.end()) {
    std::string where = sim::child_path(path, "bpc");
    sim::expect_object(*bpc, where, {"workspace", "activeDate"});
    sim::read_member(*bpc, where, "workspace", &state->workspace);
    sim::read_member(*bpc, where, "activeDate", &state->activeDate);
  }
  sim::read_items(v, path, "rights", {"name", "value"}, &state->rights,
                  [](const sim::Json& item, const std::string& at) {
                    Right r{"", 0};
                    sim::read_member(item, at, "name", &r.name, true);
                    sim::read_member(item, at, "value", &r.value, true);
                    return r;
                  });
}

bool newer_server() {
  // The flag bit is masked off in unsigned arithmetic before the comparison. For example
  // 0x10000002 becomes 2 and counts as newer, while 0x10000001 becomes 1 and does not; without the
  // mask both would pass.
  auto word =
      static_cast<int32_t>(static_cast<uint32_t>(sim::config().versionWord) & ~kVersionFlagBit);
  return word >= 2;
}

// Procedures a server below version 2 does not know.
bool offered(sim::Exchange& exchange) {
  // On false the error reply has already gone out, so a caller must return without replying again.
  // Callers ask this before they decode any arguments.
  if (newer_server()) return true;
  exchange.reply_error(oncrpc::kAcceptProcUnavailable);
  return false;
}

// Whether `text` fits the room the request gave.
bool fits(const std::string& text, const int32_t* size) {
  // A missing or negative size means no room. The sign is tested before the cast, since a negative
  // number turned into size_t would be huge and let any text fit. Because the simulator's own
  // texts include their NUL, the room must cover that byte too.
  return size != nullptr && *size >= 0 && text.size() <= static_cast<size_t>(*size);
}

// A name into a fixed field: cut to the field, NUL-padded when shorter.
void put_name(char* field, size_t size, const std::string& name) {
  // Zeroing the whole field first supplies the padding. A name as long as the field or longer
  // overwrites all of it, so readers of the field must stop at its size and not look for a NUL, as
  // take_name does.
  std::memset(field, 0, size);
  std::memcpy(field, name.data(), std::min(size, name.size()));
}

// The reverse of put_name: stops at the first NUL or at the end of the field, so a name that fills
// the field is read whole without running past it.
std::string take_name(const char* field, size_t size) {
  size_t n = 0;
  while (n < size && field[n] != '\0') ++n;
  return std::string(field, n);
}

int32_t requested(const int32_t* count, size_t available) {
  // The result is never negative, which the entry builders need because they turn it into a vector
  // size. With six roles, a request for 10 gives 6, one for 3 gives 3, and a missing, zero or
  // negative count gives 0.
  if (count == nullptr || *count <= 0) return 0;
  return static_cast<int32_t>(std::min(static_cast<size_t>(*count), available));
}

// How many entries a list reply carries: what was asked for and exists,
// or with --oversize one more than was asked for.
int32_t listed(sim::Exchange& exchange, const int32_t* count, size_t available) {
  uint32_t longer = 0;
  // The reply is marked only when it really is lengthened. If oversized_length returns false, the
  // normal count applies. Asking for 3 of six roles gives 4 entries here.
  if (exchange.oversize() && sim::oversized_length(count, &longer)) {
    exchange.mark_oversized();
    return static_cast<int32_t>(longer);
  }
  return requested(count, available);
}

// The text a reply carries and whether it fits the room: as it is, or
// with --oversize padded (or cut) to one byte beyond the room.
std::string reply_text(sim::Exchange& exchange, const std::string& text, const int32_t* room,
                       bool* fit) {
  uint32_t longer = 0;
  // Without a room there is nothing to exceed, so a null room falls through to the plain check,
  // which reports that the text does not fit.
  if (exchange.oversize() && room != nullptr && sim::oversized_length(room, &longer)) {
    exchange.mark_oversized();
    *fit = true;
    std::string out = text;
    // The length depends on the room alone, not on the text. With a room of 10 a 26-byte text is
    // cut to 11 bytes; with a room of 40 it is padded with NULs to 41.
    out.resize(longer, '\0');
    return out;
  }
  *fit = fits(text, room);
  return text;
}

// Sends entries already built in wire layout. Entry and kind must describe the same structure,
// because the vector is handed over as plain char and only kind still tells what it holds. The
// total is the number stored, which may be more or less than the number sent.
template <class Entry>
void reply_list(sim::Exchange& exchange, const EntryKind& kind, std::vector<Entry>& entries,
                size_t total) {
  auto count = static_cast<int32_t>(entries.size());
  auto totalCount = static_cast<int32_t>(total);
  EntryListReply reply{};
  reply.status = TALVANE_ADMIN_OK;
  // The reply only points at these locals and at the caller's vector, so it must not outlive this
  // call.
  reply.entryCount = &count;
  // A number of entries, not of bytes.
  reply.entriesLength = static_cast<uint32_t>(count);
  reply.entries = entries.empty() ? nullptr : reinterpret_cast<char*>(entries.data());
  reply.totalCount = &totalCount;
  reply.kind = &kind;
  exchange.reply<xdr_EntryListReply>(&reply);
}

// The first `count` entries; an oversized list starts over when the
// entries run out (empty ones when there are none).
std::vector<RightEntry> right_entries(int32_t count) {
  // The vector's entries start out zeroed, so any the loop does not fill go out with an empty name
  // and value 0.
  std::vector<RightEntry> out(static_cast<size_t>(count));
  // The emptiness test also keeps the modulo below from dividing by zero. With five rights and an
  // oversized count of 6, the last index 5 wraps to 0 and repeats the first right.
  for (size_t i = 0; i < out.size() && !state->rights.empty(); ++i) {
    const Right& r = state->rights[i % state->rights.size()];
    put_name(out[i].name, sizeof out[i].name, r.name);
    out[i].value = r.value;
  }
  return out;
}

// Works as right_entries does, for either role layout: Entry decides through sizeof where put_name
// cuts the name. The access list uses it too, since it is stored as Role.
template <class Entry>
std::vector<Entry> role_entries(const std::vector<Role>& roles, int32_t count) {
  std::vector<Entry> out(static_cast<size_t>(count));
  for (size_t i = 0; i < out.size() && !roles.empty(); ++i) {
    const Role& r = roles[i % roles.size()];
    put_name(out[i].name, sizeof out[i].name, r.name);
    out[i].value1 = r.value1;
    out[i].value2 = r.value2;
  }
  return out;
}

void db_permis(sim::Exchange& exchange) {
  ValueRequest request{};
  if (!exchange.arguments<xdr_ValueRequest>(&request)) return;
  // Shifting a 32-bit value by a negative amount or by 32 or more is undefined, so such values are
  // answered as not granted. With the default mask 0x2F, value 5 gives 1 and value 4 gives 0.
  int32_t granted =
      request.value >= 0 && request.value < 32 ? (state->permissionMask >> request.value) & 1 : 0;
  int32_t mask = state->permissionMask;
  DbPermisReply reply{TALVANE_ADMIN_OK, &granted, &mask};
  exchange.reply<xdr_DbPermisReply>(&reply);
}

void db_version(sim::Exchange& exchange) {
  DbVersionRequest request{};
  if (!exchange.arguments<xdr_DbVersionRequest>(&request)) return;
  bool fit = false;
  std::string text = reply_text(exchange, state->versionText, request.versionTextSize, &fit);
  // The default version text is 25 characters and a NUL, so a room of 26 succeeds. With 25 the
  // status is the buffer error and the reported size 0, but the three version numbers are still
  // sent.
  int32_t length = fit ? static_cast<int32_t>(text.size()) : 0;
  DbVersionReply reply{};
  reply.status = fit ? TALVANE_ADMIN_OK : TALVANE_ADMIN_E_BUFFER_TOO_SMALL;
  reply.version1 = &state->version[0];
  reply.version2 = &state->version[1];
  reply.version3 = &state->version[2];
  reply.versionText = &text[0];
  reply.versionTextSize = &length;
  exchange.reply<xdr_DbVersionReply>(&reply);
}

void audit_trail(sim::Exchange& exchange) {
  AuditTrailQuery request{};
  if (!exchange.arguments<xdr_AuditTrailQuery>(&request)) return;
  bool fit1 = false;
  std::string text1 = reply_text(exchange, state->auditDirectory, request.auditText1Size, &fit1);
  // Only the first text goes through reply_text, so --oversize lengthens the directory and leaves
  // the file name to the ordinary check.
  bool fit2 = fits(state->auditFile, request.auditText2Size);
  int32_t length1 = fit1 ? static_cast<int32_t>(text1.size()) : 0;
  int32_t length2 = fit2 ? static_cast<int32_t>(state->auditFile.size()) : 0;
  AuditTrailReply reply{};
  // Either text failing sets the error for the whole reply, yet the one that fits still reports
  // its length. The defaults need rooms of 17 and 18 bytes, NULs included.
  reply.status = fit1 && fit2 ? TALVANE_ADMIN_OK : TALVANE_ADMIN_E_BUFFER_TOO_SMALL;
  reply.auditValue1 = &state->auditValue1;
  reply.auditValue2 = &state->auditValue2;
  reply.auditText1 = &text1[0];
  reply.auditText1Size = &length1;
  reply.auditText2 = &state->auditFile[0];
  reply.auditText2Size = &length2;
  exchange.reply<xdr_AuditTrailReply>(&reply);
}

void set_audit_trail(sim::Exchange& exchange) {
  AuditTrailUpdate request{};
  if (!exchange.arguments<xdr_AuditTrailUpdate>(&request)) return;
  // Both values are stored before the confirmation is built, and nothing after this point undoes
  // them.
  state->auditValue1 = request.auditValue1;
  state->auditValue2 = request.auditValue2;
  std::string text = c_text(("audit trail set to " + std::to_string(request.auditValue1) + "/" +
                             std::to_string(request.auditValue2) + " by " +
                             sim::Exchange::caller(request.credentials))
                                .c_str());
  // The change holds either way; the text goes back only when it fits.
  bool fit = false;
  // Whether the text fits shows only in the reported size, 0 when it does not; the status stays
  // OK.
  text = reply_text(exchange, text, request.replyTextSize, &fit);
  int32_t length = fit ? static_cast<int32_t>(text.size()) : 0;
  AuditTrailUpdateReply reply{};
  reply.status = TALVANE_ADMIN_OK;
  reply.replyTextSize = &length;
  reply.replyText = &text[0];
  exchange.reply<xdr_AuditTrailUpdateReply>(&reply);
}

void clock_status(sim::Exchange& exchange) {
  // The reserved word has to be decoded but has no influence on the answer.
  ReservedWordRequest request{};
  if (!exchange.arguments<xdr_ReservedWordRequest>(&request)) return;
  ValueReply reply{TALVANE_ADMIN_OK, &state->clockStatus};
  exchange.reply<xdr_ValueReply>(&reply);
}

void get_bpc(sim::Exchange& exchange) {
  BpcQuery request{};
  if (!exchange.arguments<xdr_BpcQuery>(&request)) return;
  bool workspaceFits = false;
  std::string workspace =
      reply_text(exchange, state->workspace, request.workspaceSize, &workspaceFits);
  bool dateFits = fits(state->activeDate, request.activeDateSize);
  int32_t workspaceLength = workspaceFits ? static_cast<int32_t>(workspace.size()) : 0;
  int32_t dateLength = dateFits ? static_cast<int32_t>(state->activeDate.size()) : 0;
  // Taken from the stored text, not from the reply, so it stays right when the text does not fit
  // or --oversize changes its length. For the default workspace it is 8: seven characters and the
  // NUL.
  int32_t needed = static_cast<int32_t>(state->workspace.size());
  BpcReply reply{};
  // The workspace is judged first: when neither text fits, the caller sees the buffer error, and
  // the string size error appears only when the date alone is too long.
  reply.status = !workspaceFits ? TALVANE_ADMIN_E_BUFFER_TOO_SMALL
                 : !dateFits    ? TALVANE_ADMIN_E_STRING_SIZE
                                : TALVANE_ADMIN_OK;
  reply.workspace = &workspace[0];
  reply.workspaceSize = &workspaceLength;
  reply.workspaceSizeNeeded = &needed;
  reply.activeDate = &state->activeDate[0];
  reply.activeDateSize = &dateLength;
  exchange.reply<xdr_BpcReply>(&reply);
}

// Replaces both texts at once. They are kept by their sent length, not up to a NUL, so a workspace
// written as 3 bytes later reports a needed size of 3.
void set_bpc(sim::Exchange& exchange) {
  BpcUpdate request{};
  if (!exchange.arguments<xdr_BpcUpdate>(&request)) return;
  state->workspace.assign(request.workspace != nullptr ? request.workspace : "",
                          request.workspaceLength);
  state->activeDate.assign(request.activeDate != nullptr ? request.activeDate : "",
                           request.activeDateLength);
  exchange.reply_status(TALVANE_ADMIN_OK);
}

void rights_list(sim::Exchange& exchange) {
  ListRequest request{};
  if (!exchange.arguments<xdr_ListRequest>(&request)) return;
  // Every list handler follows this path: listed settles the count, the entries are built from the
  // state, and reply_list sends them with the stored total.
  auto entries = right_entries(listed(exchange, request.entryCount, state->rights.size()));
  reply_list(exchange, kRightEntries, entries, state->rights.size());
}

// The same reply as rights_list, only withheld from servers below version 2.
void rights_list_ex(sim::Exchange& exchange) {
  if (offered(exchange)) rights_list(exchange);
}

void roles_list(sim::Exchange& exchange) {
  ListRequest request{};
  if (!exchange.arguments<xdr_ListRequest>(&request)) return;
  auto entries = role_entries<RoleEntry>(state->roles,
                                         listed(exchange, request.entryCount, state->roles.size()));
  reply_list(exchange, kRoleEntries, entries, state->roles.size());
}

void roles_list_ex(sim::Exchange& exchange) {
  if (!offered(exchange)) return;
  ListRequest request{};
  if (!exchange.arguments<xdr_ListRequest>(&request)) return;
  // The same roles as roles_list, but in the RoleEntryEx layout, so Entry and kind change
  // together.
  auto entries = role_entries<RoleEntryEx>(
      state->roles, listed(exchange, request.entryCount, state->roles.size()));
  reply_list(exchange, kRoleEntriesEx, entries, state->roles.size());
}

void refresh_roles(sim::Exchange& exchange) {
  if (!offered(exchange)) return;
  ReservedWordRequest request{};
  if (!exchange.arguments<xdr_ReservedWordRequest>(&request)) return;
  // A refresh leaves the roles themselves alone; this counter is its only effect, and the reason
  // it is registered as a write.
  ++state->refreshes;
  exchange.reply_status(TALVANE_ADMIN_OK);
}

// Shared by the short and long procedures; the wrappers below choose an Entry and its matching
// kind.
template <class Entry>
void get_acl(sim::Exchange& exchange, const EntryKind& kind) {
  AclQuery request{};
  if (!exchange.arguments<xdr_AclQuery>(&request)) return;
  auto entries =
      role_entries<Entry>(state->acl, listed(exchange, request.entryCount, state->acl.size()));
  reply_list(exchange, kind, entries, state->acl.size());
}

// Replaces the whole access list, it does not merge. A count of 0 is accepted and leaves the list
// empty.
template <class Entry>
void set_acl(sim::Exchange& exchange, const EntryKind& kind) {
  AclUpdate request{};
  // Set before decoding, because the entries' layout depends on kind and the decoder receives
  // nothing but the request.
  request.kind = &kind;
  if (!exchange.arguments<xdr_AclUpdate>(&request)) return;
  // Checked before the count is used as a size: a negative count cast to size_t would ask reserve
  // for an enormous amount. The refusal leaves the present list untouched.
  if (request.entryCount < 0 || static_cast<size_t>(request.entryCount) > sim::kMostListEntries)
    return exchange.reply_status(TALVANE_ADMIN_E_NO_MEMORY);
  // Built aside and moved in only when complete, so the old list stays in place until the new one
  // is ready.
  std::vector<Role> acl;
  acl.reserve(static_cast<size_t>(request.entryCount));
  for (int32_t i = 0; i < request.entryCount; ++i) {
    Entry e;
    // The entries arrive as raw char, which need not be aligned for Entry, so each is copied out
    // instead of being read through a cast pointer.
    std::memcpy(&e, request.entries + static_cast<size_t>(i) * sizeof e, sizeof e);
    acl.push_back({take_name(e.name, sizeof e.name), e.value1, e.value2});
  }
  state->acl = std::move(acl);
  exchange.reply_status(TALVANE_ADMIN_OK);
}

void get_acl_short(sim::Exchange& exchange) { get_acl<RoleEntry>(exchange, kRoleEntries); }
void set_acl_short(sim::Exchange& exchange) { set_acl<RoleEntry>(exchange, kRoleEntries); }
// The version check lives in the long wrappers, since the short procedures are offered at any
// version.
void get_acl_long(sim::Exchange& exchange) {
  if (offered(exchange)) get_acl<RoleEntryEx>(exchange, kRoleEntriesEx);
}
void set_acl_long(sim::Exchange& exchange) {
  if (offered(exchange)) set_acl<RoleEntryEx>(exchange, kRoleEntriesEx);
}

// Refusals in each reply's own shape.
template <const EntryKind& Kind>
void refuse_list(sim::Exchange& exchange, int32_t status) {
  // Apart from the status and the kind, the reply keeps its empty values, so a refusal carries no
  // entries and no total.
  EntryListReply reply{};
  reply.status = status;
  reply.kind = &Kind;
  exchange.reply<xdr_EntryListReply>(&reply);
}

// Runs during static initialisation, after state above because both are in this file. The && chain
// stops at the first call that returns false, leaving later procedures unregistered. A handler
// that assigns to state must be registered as kWrites, or its change is not saved; that holds here
// for the audit, BPC and access list setters and for the roles refresh.
const bool registered =
    sim::add_reset(reset) && sim::add_state_io("security", save, load) &&
    sim::add_handler(kProcGetDBPermis, sim::Access::kReads, db_permis,
                     sim::refuse_with<xdr_DbPermisReply, DbPermisReply>) &&
    sim::add_handler(kProcGetDBVersion, sim::Access::kReads, db_version,
                     sim::refuse_with<xdr_DbVersionReply, DbVersionReply>) &&
    sim::add_handler(kProcGetAuditTrail, sim::Access::kReads, audit_trail,
                     sim::refuse_with<xdr_AuditTrailReply, AuditTrailReply>) &&
    sim::add_handler(kProcSetAuditTrail, sim::Access::kWrites, set_audit_trail,
                     sim::refuse_with<xdr_AuditTrailUpdateReply, AuditTrailUpdateReply>) &&
    sim::add_handler(kProcGetDBClockStatus, sim::Access::kReads, clock_status) &&
    sim::add_handler(kProcGetBPCParameters, sim::Access::kReads, get_bpc,
                     sim::refuse_with<xdr_BpcReply, BpcReply>) &&
    sim::add_handler(kProcSetBPCParameters, sim::Access::kWrites, set_bpc) &&
    sim::add_handler(kProcGetRightsList, sim::Access::kReads, rights_list) &&
    sim::add_handler(kProcGetRightsListEx, sim::Access::kReads, rights_list_ex) &&
    sim::add_handler(kProcGetRolesList, sim::Access::kReads, roles_list) &&
    sim::add_handler(kProcGetRolesListEx, sim::Access::kReads, roles_list_ex) &&
    sim::add_handler(kProcRefreshRolesList, sim::Access::kWrites, refresh_roles) &&
    sim::add_handler(kProcGetDatabaseACL, sim::Access::kReads, get_acl_short,
                     refuse_list<kRoleEntries>) &&
    sim::add_handler(kProcSetDatabaseACL, sim::Access::kWrites, set_acl_short) &&
    sim::add_handler(kProcGetDatabaseACLEx, sim::Access::kReads, get_acl_long,
                     refuse_list<kRoleEntriesEx>) &&
    sim::add_handler(kProcSetDatabaseACLEx, sim::Access::kWrites, set_acl_long);

}  // namespace
