/*
 * Makes one encoded call and reply for an admin procedure number, together with the field values
 * expected from those bytes. admin_sample picks the record types and gives build two callbacks,
 * which fill zeroed records that build then encodes. The callbacks work through a Sample: its
 * helpers return what goes into the record and note the same value in the exchange's Fields, so
 * the two agree. Integers come from a counter shared by the whole process, so a sample's numbers
 * depend on what was built earlier. Records point into their Sample, which must therefore outlive
 * the encoding.
 */
#include "samples.h"

#include <cstring>
#include <type_traits>
#include <vector>

#include "core/credential.h"
#include "protocol/common_records.h"
#include "protocol/procedures.h"
#include "protocol/program.h"
#include "protocol/security_records.h"
#include "protocol/service_records.h"
#include "protocol/tasks_records.h"

namespace capture {

using namespace talvane;

namespace {
// Not reset between samples, so a new integer() or optional() call shifts the numbers of whatever
// is built after it. The int16_t members are narrowed after the value is noted, so record and
// Fields agree only while the counter stays at or below 32767.
int32_t next_value = 1001;  // every sample integer differs from every other
}

// The returned pointer holds until the Sample is destroyed. A deque leaves its elements in place
// on push_back; a vector would move them, and since a short string may keep its characters inside
// the object, pointers handed out earlier would dangle.
char* Sample::keep(const std::string& bytes) {
  texts_.push_back(bytes);
  return texts_.back().data();
}

int32_t Sample::integer(const std::string& name) { return integer(name, next_value++); }

// For values that must be fixed, such as a zero reserved word or a count that has to match the
// entries sent. The counter does not move.
int32_t Sample::integer(const std::string& name, int32_t value) {
  fields_.add(name, value);
  return value;
}

int32_t* Sample::optional(const std::string& name) { return optional(name, next_value++); }

// The record holds such an item by pointer, with null for an absent one. Presence is noted as 1
// beside the value, and the int lives in a deque so that its address survives later additions.
int32_t* Sample::optional(const std::string& name, int32_t value) {
  fields_.add(name + ".present", 1);
  fields_.add(name, value);
  ints_.push_back(value);
  return &ints_.back();
}

// Notes presence as 0 and adds no value under the plain name, so a dissector that shows one for
// this item differs from the expected fields.
int32_t* Sample::absent(const std::string& name) {
  fields_.add(name + ".present", 0);
  return nullptr;
}

// The length counts the NUL but the noted text leaves it off: "TASK7" is noted as TASK7 with a
// length of 6.
char* Sample::text(const std::string& name, const std::string& value, uint32_t* length,
                   const char* lengthName) {
  *length = static_cast<uint32_t>(value.size() + 1);
  // The same number is expected in two places, the record's own length item and the count that
  // goes with the bytes.
  if (lengthName != nullptr) fields_.add(lengthName, *length);
  fields_.add(name + ".count", *length);
  fields_.add(name, value);
  // The NUL is appended as a character of the string, so the kept bytes number exactly *length.
  return keep(value + '\0');
}

// One int is both the optional item and the bound of the text. "Talvane 7.2 build 18" has 20
// characters, so the item is present with 21 and the count is 21 as well.
char* Sample::reply_text(const std::string& name, const std::string& value, int32_t** length,
                         const std::string& lengthName) {
  *length = optional(lengthName, static_cast<int32_t>(value.size() + 1));
  fields_.add(name + ".count", **length);
  fields_.add(name, value);
  return keep(value + '\0');
}

// The count covers all entries with their NULs. "CLOCK", "running" and a one-digit number joined
// by tabs take 15 bytes and a NUL, "JOURNAL\tstopped" takes 15 and a NUL, so the item is 32.
char* Sample::packed_list(const std::string& name, const std::vector<std::string>& entries,
                          int32_t** length, const std::string& lengthName) {
  std::string bytes;
  for (const std::string& e : entries) {
    bytes += e + '\0';
    fields_.add(name + ".entry", e);
  }
  *length = optional(lengthName, static_cast<int32_t>(bytes.size()));
  fields_.add(name + ".count", **length);
  std::string hex;
  // Read as unsigned char so that a byte of 0x80 or more gives a table index from 0 to 15 and not
  // a negative one. The result is lower-case hex with colons between bytes: "CL" becomes 43:4c.
  for (unsigned char c : bytes) {
    static const char digits[] = "0123456789abcdef";
    if (!hex.empty()) hex += ':';
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  fields_.add(name, hex);
  return keep(bytes);
}

// Each name is sent encoded and noted in both forms: the encoded text with its length and count,
// and the plain name under .decoded, which the dissector has to recover from the bytes.
void Sample::credentials(CallerCredentials* c, const std::string& domain, const std::string& user) {
  struct Name {
    const std::string& plain;
    char** bytes;
    uint32_t* length;
    const char* field;
  };
  // Domain and user take the same steps, so one loop serves both. The struct only refers to the
  // parameters and to members of *c, which outlive the loop.
  for (const Name& n : {Name{domain, &c->callerDomain, &c->callerDomainLength, "callerDomain"},
                        Name{user, &c->callerUser, &c->callerUserLength, "callerUser"}}) {
    char encoded[256];
    // Goes in as the room in the buffer and is read afterwards as the length of the encoded name.
    uint32_t size = 255;
    // On failure the size becomes 0, so the buffer is not read and the name is sent as a lone NUL
    // with length 1. The .decoded field still holds the plain name, so the mismatch shows up when
    // the fields are compared.
    if (!talvane_admin_encode_credential(n.plain.c_str(), static_cast<uint32_t>(n.plain.size()),
                                         encoded, &size))
      size = 0;
    *n.bytes = text(n.field, std::string(encoded, size), n.length,
                    (std::string(n.field) + "Length").c_str());
    fields_.add(std::string(n.field) + ".decoded", n.plain);
  }
  c->reservedWord = integer("reservedWord", 0);
}

// Pads with NULs to the full width, while the noted name has no padding. The value has to fit in
// size: resize would cut a longer one, but the field would still list it whole.
char* Sample::name_field(const std::string& value, size_t size) {
  std::string padded = value;
  padded.resize(size, '\0');
  fields_.add("entry.name", value);
  return keep(padded);
}

// The bytes are copied out, so neither the record nor the buffer is needed afterwards.
Bytes encode(oncrpc::XdrProc routine, void* record) {
  oncrpc::XdrEncodeBuffer buffer;
  // Both the routine's result and the buffer's own state have to be good; otherwise partial output
  // could pass for a complete record.
  if (!routine(buffer.stream(), record) || buffer.failed()) return {};
  return Bytes(buffer.bytes(), buffer.bytes() + buffer.size());
}

namespace {

// Builds one exchange: the request and reply records filled by the two
// callbacks, encoded by `Request` and `Reply`.
template <auto Request, auto Reply, class Q, class P>
void build(Exchange* e, const std::function<void(Sample&, Q&)>& call,
           const std::function<void(Sample&, P&)>& reply) {
  // Owns the texts and integers that q will point to, so it has to stay alive until q is encoded.
  Sample callSample(e->callFields);
  // Value-initialised, so a member the callback leaves alone is zero or null when encoded.
  Q q{};
  call(callSample, q);
  e->arguments = encode(xdr_as_proc<Request>, &q);
  // Built after the call, so the reply's counter values follow those of its request.
  Sample replySample(e->replyFields);
  P p{};
  reply(replySample, p);
  e->results = encode(xdr_as_proc<Reply>, &p);
}

// The procedure number is part of both names, so procedures do not share them. Numbers 3, 4 and 5
// give the domains DOM3, DOMx4 and DOMxx5, which are 4, 5 and 6 characters long and leave
// remainders 1, 2 and 0.
void creds(Sample& s, CallerCredentials& c, uint32_t procedure) {
  // Names of every length modulo 3, so that each Base64 ending shows.
  s.credentials(&c, "DOM" + std::string(procedure % 3, 'x') + std::to_string(procedure),
                "user." + std::to_string(procedure));
}

// Passed to build as the reply callback wherever the reply is a StatusReply.
void status(Sample& s, StatusReply& r) { r.status = s.integer("status"); }

// Makes count entries named stem-0, stem-1 and so on, with the fields noted in entry order, which
// is also the order within each field's list of values.
template <class Entry>
std::vector<Entry>* entries_of(Sample& s, const std::string& stem, int count) {
  // Static because a Sample stores only strings and integers, while the record keeps a bare
  // pointer to the entries after the callback returns. Each entry type has its own deque, and
  // adding a vector to it does not move the earlier ones. The lists stay until the process ends.
  static std::deque<std::vector<Entry>> keep;
  keep.emplace_back();
  for (int i = 0; i < count; ++i) {
    Entry e{};
    char* name = s.name_field(stem + "-" + std::to_string(i), sizeof e.name);
    // Copies the whole fixed width with its padding, so the name bytes are defined to the end.
    std::memcpy(e.name, name, sizeof e.name);
    // RightEntry carries a single value and the role entries two, so the branch is settled at
    // compile time; the other one would not compile for the type.
    if constexpr (std::is_same_v<Entry, RightEntry>) {
      e.value = s.integer("entry.value");
    } else {
      e.value1 = s.integer("entry.value1");
      e.value2 = s.integer("entry.value2");
    }
    keep.back().push_back(e);
  }
  return &keep.back();
}

// Entry and kind have to describe the same layout: the entries are written here as Entry but reach
// the encoder as a char pointer with kind beside it.
template <class Entry>
void entry_list(Exchange* e, uint32_t n, const EntryKind& kind, bool acl, const std::string& stem) {
  // Captures by reference, which works because build runs the callback before this function
  // returns.
  auto reply = [&](Sample& s, EntryListReply& r) {
    r.kind = &kind;
    r.status = s.integer("status");
    // Has to equal the number of entries built below, so it is given as 3 and not drawn from the
    // counter.
    r.entryCount = s.optional("entryCount", 3);
    s.fields().add("entries.count", 3);
    auto* list = entries_of<Entry>(s, stem, 3);
    r.entries = reinterpret_cast<char*>(list->data());
    r.entriesLength = 3;
    // Taken from the counter, so it differs from the 3 entries sent, and a dissector that mixed up
    // the two counts would be noticed.
    r.totalCount = s.optional("totalCount");
  };
  // The ACL lists are asked for with caller credentials, the others with only a zero reserved
  // word; the reply has the same form for both.
  if (acl) {
    build<xdr_AclQuery, xdr_EntryListReply, AclQuery, EntryListReply>(
        e,
        [&](Sample& s, AclQuery& q) {
          creds(s, q.credentials, n);
          q.entryCount = s.optional("entryCount");
        },
        reply);
  } else {
    build<xdr_ListRequest, xdr_EntryListReply, ListRequest, EntryListReply>(
        e,
        [&](Sample& s, ListRequest& q) {
          q.reservedWord = s.integer("reservedWord", 0);
          q.entryCount = s.optional("entryCount");
        },
        reply);
  }
}

// Sends two entries in the request. The count is a plain integer here, not an optional item as in
// the list replies, so no presence is noted for it.
template <class Entry>
void acl_update(Exchange* e, uint32_t n, const EntryKind& kind) {
  build<xdr_AclUpdate, xdr_StatusReply, AclUpdate, StatusReply>(
      e,
      [&](Sample& s, AclUpdate& q) {
        q.kind = &kind;
        creds(s, q.credentials, n);
        q.entryCount = s.integer("entryCount", 2);
        s.fields().add("entries.count", 2);
        q.entries = reinterpret_cast<char*>(entries_of<Entry>(s, "acl", 2)->data());
      },
      status);
}

// The two arrays run in parallel: names[i] is the field name under which texts[i] is noted, so a
// change to one order needs the same change in the other.
void definition(Sample& s, TaskDefinition& d, uint32_t n) {
  const char* names[] = {"taskName",   "commandLine", "extraText1", "extraText2",
                         "extraText3", "extraText4",  "extraText5"};
  TaskText* texts[] = {&d.taskName,   &d.commandLine, &d.extraText1, &d.extraText2,
                       &d.extraText3, &d.extraText4,  &d.extraText5};
  for (int i = 0; i < 7; ++i) {
    // The text starts with its own field name and ends in i plus signs. For procedure 21 the third
    // is "extraText1 21++", and each later extra text is one character longer, so swapped texts or
    // lengths stand out.
    std::string value = std::string(names[i]) + " " + std::to_string(n) + std::string(i, '+');
    texts[i]->bytes =
        s.text(names[i], value, &texts[i]->length, (std::string(names[i]) + "Length").c_str());
  }
}

}  // namespace

// Expects a fresh Exchange: the bytes are overwritten, but Fields only appends, so a reused one
// would list the values of both samples. True means the procedure has a sample; whether encoding
// worked shows in the bytes.
bool admin_sample(uint32_t n, Exchange* e) {
  e->program = ADMIN_PROGRAM;
  e->procedure = n;
  switch (n) {
    // A NULL call has no arguments and no results, so bytes and fields stay empty.
    case kProcNull:
      return true;
    // Procedures with the same record types share a case; the number n put into names and texts
    // keeps their samples apart.
    case kProcGetSystemAccount:
    case kProcGetTaskServerAccount:
      build<xdr_AccountQuery, xdr_AccountReply, AccountQuery, AccountReply>(
          e,
          [&](Sample& s, AccountQuery& q) {
            creds(s, q.credentials, n);
            q.domainNameSize = s.optional("domainNameSize");
            q.userNameSize = s.optional("userNameSize");
          },
          [&](Sample& s, AccountReply& r) {
            r.domainName = s.reply_text("domainName", "ACCOUNTS" + std::to_string(n),
                                        &r.domainNameLength, "domainNameLength");
            r.userName = s.reply_text("userName", "svc_account" + std::to_string(n),
                                      &r.userNameLength, "userNameLength");
            r.status = s.integer("status");
          });
      return true;
    case kProcPutSystemAccount:
      build<xdr_AccountUpdate, xdr_StatusReply, AccountUpdate, StatusReply>(
          e,
          [&](Sample& s, AccountUpdate& q) {
            creds(s, q.credentials, n);
            q.domainName =
                s.text("domainName", "NEWDOMAIN", &q.domainNameLength, "domainNameLength");
            q.userName = s.text("userName", "new.account", &q.userNameLength, "userNameLength");
          },
          status);
      return true;
    case kProcStartTalvane:
    case kProcStopTalvane:
    case kProcStopExternalTasks:
    case kProcProgramsUnmap:
    case kProcSetTalvaneState:
    case kProcStartTalvaneFromCluster:
    case kProcStopTalvaneFromCluster:
      build<xdr_ValueRequest, xdr_StatusReply, ValueRequest, StatusReply>(
          e,
          [&](Sample& s, ValueRequest& q) {
            creds(s, q.credentials, n);
            q.value = s.integer("value");
          },
          status);
      return true;
    case kProcExclusiveUse:
      build<xdr_ExclusiveUseRequest, xdr_ExclusiveUseReply, ExclusiveUseRequest, ExclusiveUseReply>(
          e,
          [&](Sample& s, ExclusiveUseRequest& q) {
            creds(s, q.credentials, n);
            q.getExclusive = static_cast<int16_t>(s.integer("getExclusive"));
            // The request leaves the lock out and the reply carries one, so this exchange shows
            // both forms of the same item.
            q.lockId = s.absent("lockId");
          },
          [&](Sample& s, ExclusiveUseReply& r) {
            r.status = s.integer("status");
            r.lockId = s.optional("lockId");
          });
      return true;
    case kProcCheckAllStatuses:
    case kProcCheckTalvaneStatus:
    case kProcGetTalvaneState:
    case kProcIsInFailoverCluster:
      // The request is the credentials record itself, not a record that contains one, so creds
      // fills q directly.
      build<xdr_CallerCredentials, xdr_ValueReply, CallerCredentials, ValueReply>(
          e, [&](Sample& s, CallerCredentials& q) { creds(s, q, n); },
          [&](Sample& s, ValueReply& r) {
            r.status = s.integer("status");
            r.value = s.optional("value");
          });
      return true;
    case kProcStopSubSystem:
    case kProcStartTaskByName:
    case kProcStopTaskByName:
      build<xdr_NamedActionRequest, xdr_StatusReply, NamedActionRequest, StatusReply>(
          e,
          [&](Sample& s, NamedActionRequest& q) {
            creds(s, q.credentials, n);
            q.name = s.text("name", "TASK" + std::to_string(n), &q.nameLength, "nameLength");
            q.option = s.integer("option");
            q.shortOption = static_cast<int16_t>(s.integer("shortOption"));
          },
          status);
      return true;
    case kProcGetTaskList:
    case kProcGetSubSysList: {
      auto reply = [&](Sample& s, ListReply& r) {
        // Entries as the simulator packs them: TAB-separated fields, each
        // entry ended by a NUL.
        r.data = s.packed_list("data", {"CLOCK\trunning\t" + std::to_string(n), "JOURNAL\tstopped"},
                               &r.dataSize, "dataSize");
        // Reads the size that packed_list has just allocated, so it has to come after that call.
        r.dataLength = static_cast<uint32_t>(*r.dataSize);
        r.status = s.integer("status");
      };
      if (n == kProcGetTaskList) {
        build<xdr_TaskListRequest, xdr_ListReply, TaskListRequest, ListReply>(
            e,
            [&](Sample& s, TaskListRequest& q) {
              creds(s, q.credentials, n);
              q.option = s.integer("option");
              q.shortOption = static_cast<int16_t>(s.integer("shortOption"));
              q.bufferSize = s.optional("bufferSize");
            },
            reply);
      } else {
        build<xdr_SubsystemListRequest, xdr_ListReply, SubsystemListRequest, ListReply>(
            e,
            [&](Sample& s, SubsystemListRequest& q) {
              creds(s, q.credentials, n);
              q.option = s.integer("option");
              q.bufferSize = s.optional("bufferSize");
            },
            reply);
      }
      return true;
    }
    case kProcGetDBPermis:
      build<xdr_ValueRequest, xdr_DbPermisReply, ValueRequest, DbPermisReply>(
          e,
          [&](Sample& s, ValueRequest& q) {
            creds(s, q.credentials, n);
            // Noted under a name of its own, although the member is the same value that the other
            // ValueRequest calls note as "value".
            q.value = s.integer("permisQuery");
          },
          [&](Sample& s, DbPermisReply& r) {
            r.status = s.integer("status");
            r.permisValue1 = s.optional("permisValue1");
            r.permisValue2 = s.absent("permisValue2");
          });
      return true;
    case kProcGetDBVersion:
      build<xdr_DbVersionRequest, xdr_DbVersionReply, DbVersionRequest, DbVersionReply>(
          e,
          [&](Sample& s, DbVersionRequest& q) {
            creds(s, q.credentials, n);
            q.versionTextSize = s.optional("versionTextSize");
          },
          [&](Sample& s, DbVersionReply& r) {
            r.versionText = s.reply_text("versionText", "Talvane 7.2 build 18", &r.versionTextSize,
                                         "versionTextSize");
            r.status = s.integer("status");
            r.version1 = s.optional("version1");
            r.version2 = s.optional("version2");
            r.version3 = s.optional("version3");
          });
      return true;
    case kProcGetAuditTrail:
      build<xdr_AuditTrailQuery, xdr_AuditTrailReply, AuditTrailQuery, AuditTrailReply>(
          e,
          [&](Sample& s, AuditTrailQuery& q) {
            creds(s, q.credentials, n);
            q.auditText1Size = s.optional("auditText1Size");
            q.auditText2Size = s.optional("auditText2Size");
          },
          [&](Sample& s, AuditTrailReply& r) {
            r.auditText1 =
                s.reply_text("auditText1", "/var/audit/trail", &r.auditText1Size, "auditText1Size");
            r.auditText2 =
                s.reply_text("auditText2", "weekly", &r.auditText2Size, "auditText2Size");
            r.status = s.integer("status");
            r.auditValue1 = s.optional("auditValue1");
            r.auditValue2 = s.optional("auditValue2");
          });
      return true;
    case kProcSetAuditTrail:
      build<xdr_AuditTrailUpdate, xdr_AuditTrailUpdateReply, AuditTrailUpdate,
            AuditTrailUpdateReply>(
          e,
          [&](Sample& s, AuditTrailUpdate& q) {
            creds(s, q.credentials, n);
            q.auditValue1 = s.integer("auditValue1");
            q.auditValue2 = s.integer("auditValue2");
            q.replyTextSize = s.optional("replyTextSize");
          },
          [&](Sample& s, AuditTrailUpdateReply& r) {
            r.status = s.integer("status");
            r.replyText =
                s.reply_text("replyText", "audit trail set", &r.replyTextSize, "replyTextSize");
          });
      return true;
    case kProcStartTask:
    case kProcUpdateTask:
      build<xdr_TaskDefinitionRequest, xdr_StatusReply, TaskDefinitionRequest, StatusReply>(
          e,
          [&](Sample& s, TaskDefinitionRequest& q) {
            creds(s, q.credentials, n);
            q.option = s.integer("option");
            q.shortOption = static_cast<int16_t>(s.integer("shortOption"));
            definition(s, q.definition, n);
          },
          status);
      return true;
    case kProcAddTask:
      build<xdr_TaskInsertRequest, xdr_StatusReply, TaskInsertRequest, StatusReply>(
          e,
          [&](Sample& s, TaskInsertRequest& q) {
            creds(s, q.credentials, n);
            q.option = s.integer("option");
            q.shortOption = static_cast<int16_t>(s.integer("shortOption"));
            q.insertPosition = s.integer("insertPosition");
            definition(s, q.definition, n);
          },
          status);
      return true;
    case kProcRemoveTask:
      build<xdr_TaskRemoveRequest, xdr_StatusReply, TaskRemoveRequest, StatusReply>(
          e,
          [&](Sample& s, TaskRemoveRequest& q) {
            creds(s, q.credentials, n);
            q.option = s.integer("option");
            q.taskName = s.text("taskName", "OLDTASK", &q.taskNameLength, "taskNameLength");
          },
          status);
      return true;
    // Both calls use the same entry layout, so the number in the stem is what tells their names
    // apart.
    case kProcGetRightsList:
    case kProcGetRightsListEx:
      entry_list<RightEntry>(e, n, kRightEntries, false, "right" + std::to_string(n));
      return true;
    case kProcGetRolesList:
      entry_list<RoleEntry>(e, n, kRoleEntries, false, "role");
      return true;
    case kProcGetRolesListEx:
      // With its "-0" ending the name is 34 characters long, which exercises the wider name field
      // of this entry type.
      entry_list<RoleEntryEx>(e, n, kRoleEntriesEx, false, "a long role name for the Ex list");
      return true;
    case kProcGetDatabaseACL:
      entry_list<RoleEntry>(e, n, kRoleEntries, true, "acl");
      return true;
    case kProcGetDatabaseACLEx:
      entry_list<RoleEntryEx>(e, n, kRoleEntriesEx, true, "aclEx");
      return true;
    case kProcSetDatabaseACL:
      acl_update<RoleEntry>(e, n, kRoleEntries);
      return true;
    case kProcSetDatabaseACLEx:
      acl_update<RoleEntryEx>(e, n, kRoleEntriesEx);
      return true;
    case kProcRefreshRolesList:
    case kProcServerVersion:
    case kProcGetDBClockStatus: {
      // These three calls carry no credentials, only the zero word, and differ just in the reply.
      auto call = [&](Sample& s, ReservedWordRequest& q) {
        q.reservedWord = s.integer("reservedWord", 0);
      };
      if (n == kProcRefreshRolesList) {
        build<xdr_ReservedWordRequest, xdr_StatusReply, ReservedWordRequest, StatusReply>(e, call,
                                                                                          status);
      } else if (n == kProcServerVersion) {
        build<xdr_ReservedWordRequest, xdr_VersionReply, ReservedWordRequest, VersionReply>(
            e, call,
            [&](Sample& s, VersionReply& r) { r.serverVersion = s.optional("serverVersion"); });
      } else {
        build<xdr_ReservedWordRequest, xdr_ValueReply, ReservedWordRequest, ValueReply>(
            e, call, [&](Sample& s, ValueReply& r) {
              r.status = s.integer("status");
              r.value = s.optional("clockStatus");
            });
      }
      return true;
    }
    case kProcGetBPCParameters:
      build<xdr_BpcQuery, xdr_BpcReply, BpcQuery, BpcReply>(
          e,
          [&](Sample& s, BpcQuery& q) {
            creds(s, q.credentials, n);
            q.workspaceSize = s.optional("workspaceSize");
            q.activeDateSize = s.optional("activeDateSize");
          },
          [&](Sample& s, BpcReply& r) {
            r.workspace =
                s.reply_text("workspace", "/srv/bpc/ws", &r.workspaceSize, "workspaceSize");
            r.activeDate =
                s.reply_text("activeDate", "2026-12-18", &r.activeDateSize, "activeDateSize");
            r.status = s.integer("status");
            r.workspaceSizeNeeded = s.optional("workspaceSizeNeeded");
          });
      return true;
    case kProcSetBPCParameters:
      build<xdr_BpcUpdate, xdr_StatusReply, BpcUpdate, StatusReply>(
          e,
          [&](Sample& s, BpcUpdate& q) {
            creds(s, q.credentials, n);
            q.workspace =
                s.text("workspace", "/srv/bpc/new", &q.workspaceLength, "workspaceLength");
            q.activeDate =
                s.text("activeDate", "2027-01-01", &q.activeDateLength, "activeDateLength");
          },
          status);
      return true;
    // Program and procedure are already set in *e at this point, so the caller has to go by the
    // result.
    default:
      return false;
  }
}

}  // namespace capture
