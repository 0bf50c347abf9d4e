/*
 * Builds a table of replies whose parts contradict each other, exceed what the caller asked for or
 * end too early. Each is paired with a well-formed request and the one talvane.expert name
 * expected for it. Requests go through the library's own encoders, while the replies are put
 * together word by word, so that a count and the data behind it can disagree. Every case also
 * carries a function that runs the library's decoder on bytes given to it later and tells whether
 * it accepted them. These functions therefore own their limits or point to static buffers.
 */
#include "hostile.h"

#include <cstdlib>
#include <cstring>

#include "core/credential.h"
#include "protocol/common_records.h"
#include "protocol/procedures.h"
#include "protocol/security_records.h"
#include "protocol/service_records.h"
#include "protocol/tasks_records.h"
#include "rpc_records.h"
#include "samples.h"

namespace capture {

using namespace talvane;

namespace {

// Decodes `bytes` with the library's routine into `record`, then frees.
template <auto Routine, class Record>
bool library_decodes(const Bytes& bytes, Record record) {
  // The record is a copy, so every run starts from the limits and pointers the caller prepared. It
  // is freed after a failed decode too, because items read before the break may already be
  // allocated.
  oncrpc::XdrStream xs;
  oncrpc::xdr_memory_decoder(&xs, bytes.data(), bytes.size());
  bool ok = Routine(&xs, &record) != 0;
  oncrpc::xdr_free(xdr_as_proc<Routine>, &record);
  return ok;
}

// The credentials every crafted call carries.
void credentials(CallerCredentials* c, std::deque<std::string>& keep) {
  for (auto [bytes, length, plain] : {std::tuple{&c->callerDomain, &c->callerDomainLength, "LAB"},
                                      std::tuple{&c->callerUser, &c->callerUserLength, "op"}}) {
    char encoded[256];
    // Passed in as the room, one less than the buffer, and read afterwards as the encoded length.
    // The copy below takes one byte more than that length, and the length item counts it.
    uint32_t size = 255;
    talvane_admin_encode_credential(plain, static_cast<uint32_t>(std::strlen(plain)), encoded,
                                    &size);
    // The request keeps raw pointers into these strings. A deque does not move its elements when
    // it grows at the end; a vector could, and a short string's bytes would move with it, leaving
    // the domain pointer dangling when the user is added.
    keep.emplace_back(encoded, size + 1);
    *bytes = keep.back().data();
    *length = size + 1;
  }
}

// A request with those credentials and what `fill` sets, encoded by
// `Routine`. Room items may point into fill's own captures: it lives until
// the record is encoded.
template <auto Routine, class Request, class Fill>
Bytes request(Fill fill) {
  // Has to live until encode returns, since the credentials in the request point into it.
  std::deque<std::string> keep;
  Request q{};
  credentials(&q.credentials, keep);
  fill(q);
  return encode(xdr_as_proc<Routine>, &q);
}

// Pointing at the parameters is enough because the request is encoded before this function
// returns.
Bytes account_query(int32_t domainRoom, int32_t userRoom) {
  return request<xdr_AccountQuery, AccountQuery>([&](AccountQuery& q) {
    q.domainNameSize = &domainRoom;
    q.userNameSize = &userRoom;
  });
}

// The rooms are captured by value because the function runs after this one has returned. A room
// must not exceed the 512 bytes of the static buffers. All functions made here share those
// buffers, so only the result of a decode is meaningful, not the text left behind.
std::function<bool(const Bytes&)> account_reply(uint32_t domainRoom, uint32_t userRoom) {
  return [=](const Bytes& b) {
    static char domain[512], user[512];
    const ReplyDecoding domainDecoding{domainRoom, nullptr}, userDecoding{userRoom, nullptr};
    AccountReply r{};
    r.domainName = domain;
    r.userName = user;
    r.domainNameDecoding = &domainDecoding;
    r.userNameDecoding = &userDecoding;
    return library_decodes<xdr_AccountReply>(b, r);
  };
}

Bytes list_request(int32_t entryCount) {
  ListRequest q{};
  q.entryCount = &entryCount;
  return encode(xdr_as_proc<xdr_ListRequest>, &q);
}

// The room is copied but the kind is held by reference, so it must outlive the returned function.
std::function<bool(const Bytes&)> entry_list(const EntryKind& kind, uint32_t room) {
  return [&kind, room](const Bytes& b) {
    const EntryListDecoding decoding{room, nullptr};
    EntryListReply r{};
    r.kind = &kind;
    r.decoding = &decoding;
    return library_decodes<xdr_EntryListReply>(b, r);
  };
}

Bytes credentials_only() {
  std::deque<std::string> keep;
  CallerCredentials c{};
  credentials(&c, keep);
  return encode(xdr_as_proc<xdr_CallerCredentials>, &c);
}

// The NUL is appended as a character because a string built from a literal stops at the first NUL.
// The length is 5, as the replies below state.
const std::string kUser = std::string("user") + '\0';

}  // namespace

// Where a request names a room, its decoder is given the same one, so both sides judge the reply
// by equal limits.
std::vector<HostileCase> hostile_cases() {
  std::vector<HostileCase> cases;
  const Bytes roomy = account_query(256, 256);
  // The first length item says 4 but its text has 8 bytes; the second says 5 and matches kUser.
  // With rooms of 256, the room is not what the reply breaks.
  Bytes overLength = Words().optional(4).optional(5).word(0).text("ABCDEFGH").text(kUser).bytes();
  cases.push_back({"text over its length item",
                   kProcGetSystemAccount,
                   roomy,
                   overLength,
                   {"talvane.expert.over_length"},
                   account_reply(256, 256),
                   {},
                   {}});
  // The same reply as before, now cut up: two numbers for three fragments, one for two segments.
  cases.push_back({"text over its length item, in three fragments over two segments",
                   kProcGetTaskServerAccount,
                   roomy,
                   overLength,
                   {"talvane.expert.over_length"},
                   account_reply(256, 256),
                   {30, 41},
                   {22}});
  // Length item and text agree on 10 here, so only the room of 4 is exceeded.
  cases.push_back(
      {"text over the caller's room",
       kProcGetSystemAccount,
       account_query(4, 256),
       Words().optional(10).optional(5).word(0).text(std::string("LONGDOMAIN")).text(kUser).bytes(),
       {"talvane.expert.over_room"},
       account_reply(4, 256),
       {},
       {}});
  // The reverse of the case above: the text is 4 bytes and would fit the room of 8, but its length
  // item announces 16.
  cases.push_back(
      {"length item over the caller's room",
       kProcGetDBVersion,
       request<xdr_DbVersionRequest, DbVersionRequest>(
           [room = int32_t{8}](DbVersionRequest& q) mutable { q.versionTextSize = &room; }),
       Words()
           .optional(16)
           .word(0)
           .optional(7)
           .optional(2)
           .optional(0)
           .text(std::string("7.2") + '\0')
           .bytes(),
       {"talvane.expert.over_room"},
       [](const Bytes& b) {
         static char text[8];
         const ReplyDecoding decoding{sizeof text, nullptr};
         DbVersionReply r{};
         r.versionText = text;
         r.versionTextDecoding = &decoding;
         return library_decodes<xdr_DbVersionReply>(b, r);
       },
       {},
       {}});
  // The count item and the array's own length are set apart from each other. roles(2, 3, true)
  // writes count 2, then an array of 3 holding role0 to role2, then the total 3.
  auto roles = [](int32_t count, int entries, bool withTotal) {
    Words w;
    w.word(0).optional(count).word(static_cast<uint32_t>(entries));
    for (int i = 0; i < entries; ++i) w.entry("role" + std::to_string(i), 32, {i, 1});
    if (withTotal) w.optional(entries);
    return w.bytes();
  };
  cases.push_back({"array longer than its count item",
                   kProcGetRolesList,
                   list_request(10),
                   roles(2, 3, true),
                   {"talvane.expert.count_mismatch"},
                   entry_list(kRoleEntries, 10),
                   {},
                   {}});
  cases.push_back({"array shorter than its count item",
                   kProcGetRolesList,
                   list_request(10),
                   roles(3, 1, true),
                   {"talvane.expert.count_mismatch"},
                   entry_list(kRoleEntries, 10),
                   {},
                   {}});
  // Count and array agree on 3, so the request's room of 2 is the only limit broken.
  cases.push_back({"entry count over the caller's room",
                   kProcGetRolesList,
                   list_request(2),
                   roles(3, 3, true),
                   {"talvane.expert.over_room"},
                   entry_list(kRoleEntries, 2),
                   {},
                   {}});
  cases.push_back({"negative entry count",
                   kProcGetDatabaseACL,
                   request<xdr_AclQuery, AclQuery>(
                       [room = int32_t{8}](AclQuery& q) mutable { q.entryCount = &room; }),
                   roles(-1, 0, true),
                   {"talvane.expert.negative"},
                   entry_list(kRoleEntries, 8),
                   {},
                   {}});
  cases.push_back({"entry list ending inside an entry",
                   kProcGetRightsList,
                   list_request(4),
                   [] {
                     // Count and array both say 2, but only right0 is written whole. The 40 zero
                     // bytes begin a second entry, and the record ends before it is complete.
                     Words w;
                     w.word(0).optional(2).word(2).entry("right0", 32, {1});
                     Bytes b = w.bytes();
                     b.resize(b.size() + 40, 0);
                     return b;
                   }(),
                   {"talvane.expert.short"},
                   entry_list(kRightEntries, 4),
                   {},
                   {}});
  // A presence flag in XDR is 0 or 1. The 7 stands where the value would follow a flag of 1.
  cases.push_back({"presence flag 2",
                   kProcCheckAllStatuses,
                   credentials_only(),
                   Words().word(0).word(2).word(7).bytes(),
                   {"talvane.expert.bad_flag"},
                   [](const Bytes& b) { return library_decodes<xdr_ValueReply>(b, ValueReply{}); },
                   {},
                   {}});
  // The flag says that a value follows, and the record stops right there.
  cases.push_back({"record ending after a presence flag",
                   kProcExclusiveUse,
                   request<xdr_ExclusiveUseRequest, ExclusiveUseRequest>(
                       [](ExclusiveUseRequest& q) { q.getExclusive = 1; }),
                   Words().word(0).word(1).bytes(),
                   {"talvane.expert.short"},
                   [](const Bytes& b) {
                     return library_decodes<xdr_ExclusiveUseReply>(b, ExclusiveUseReply{});
                   },
                   {},
                   {}});
  cases.push_back(
      {"list bytes without a size",
       kProcGetTaskList,
       request<xdr_TaskListRequest, TaskListRequest>(
           [room = int32_t{4096}](TaskListRequest& q) mutable { q.bufferSize = &room; }),
       Words().absent().word(0).text(std::string("abcde") + '\0').bytes(),
       {"talvane.expert.no_bound"},
       [](const Bytes& b) {
         // The buffer has ample room for the 6 bytes; what the reply lacks is the size that should
         // bound them.
         static char data[4096];
         const ReplyDecoding decoding{sizeof data, nullptr};
         ListReply r{};
         r.data = data;
         r.dataDecoding = &decoding;
         return library_decodes<xdr_ListReply>(b, r);
       },
       {},
       {}});
  cases.push_back({"text under a negative length item",
                   kProcGetAuditTrail,
                   request<xdr_AuditTrailQuery, AuditTrailQuery>(
                       [room = int32_t{64}](AuditTrailQuery& q) mutable {
                         // Both sizes point at the one number captured by the lambda. It is
                         // mutable because the items take a pointer to a non-const integer.
                         q.auditText1Size = &room;
                         q.auditText2Size = &room;
                       }),
                   Words()
                       .optional(-1)
                       .optional(4)
                       .word(0)
                       .optional(1)
                       .optional(2)
                       .text("ab")
                       .text("abc")
                       .bytes(),
                   {"talvane.expert.no_bound"},
                   [](const Bytes& b) {
                     // The two texts need separate buffers but can share one decoding, as their
                     // room is the same. Only the first breaks a rule, with length -1 before "ab";
                     // the second has 3 bytes under a length of 4.
                     static char t1[64], t2[64];
                     const ReplyDecoding decoding{64, nullptr};
                     AuditTrailReply r{};
                     r.auditText1 = t1;
                     r.auditText2 = t2;
                     r.auditText1Decoding = r.auditText2Decoding = &decoding;
                     return library_decodes<xdr_AuditTrailReply>(b, r);
                   },
                   {},
                   {}});
  return cases;
}

}  // namespace capture
