// The program table against the hand-written record routines: a sample of
// every record of the table, encoded by its routine, gives the bytes that
// the table's items say, in their order. Each item's value is made from
// its name, so two items that trade places show.
#include "protocol/program_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

#include "oncrpc/xdr.h"
#include "protocol/common_records.h"
#include "protocol/procedures.h"
#include "protocol/security_records.h"
#include "protocol/service_records.h"
#include "protocol/tasks_records.h"
#include "talvane_engine_calls.h"

namespace {

namespace program = talvane::program;
using program::Field;
using program::Item;
using Bytes = std::vector<uint8_t>;

constexpr int32_t kEntryCount = 2;

// The texts of a record, each with the item that bounds it, the pieces'
// own included.
std::map<std::string, std::string> bounds_of(const program::Record& r) {
  std::map<std::string, std::string> bounds;  // bound -> text
  for (uint32_t i = 0; i < program::field_count(r); ++i) {
    const Field& f = r.fields[i];
    if (f.item == Item::kText || f.item == Item::kReplyText) bounds[f.bound] = f.name;
    if (f.item == Item::kCredentialBody) {
      bounds["callerDomainLength"] = "callerDomain";
      bounds["callerUserLength"] = "callerUser";
    }
    if (f.item == Item::kDefinitionTexts) {
      for (const char* t : program::kDefinitionTextNames) bounds[std::string(t) + "Length"] = t;
    }
  }
  return bounds;
}

// The values of one record's sample, by item name: each text its name
// filled to a length of its own (each of a record's texts another), a
// length or bound its text's length (or the entry count), reservedWord
// 0x1200 (its low byte must be 0), any other integer a number made from its
// name that fits 16 bits and passes every length.
class Values {
 public:
  explicit Values(const program::Record& r) : bounds_(bounds_of(r)) {
    for (uint32_t i = 0; i < program::field_count(r); ++i) {
      if (r.fields[i].item == Item::kEntries) entryBound_ = r.fields[i].bound;
    }
    size_t fill = 24;
    for (auto& [bound, text] : bounds_) {
      std::string name = text;
      text.resize(fill, '*');
      texts_[name] = text;
      fill += 5;
    }
  }

  // The bytes of the text item `name`.
  std::string text_of(const std::string& name) const {
    auto t = texts_.find(name);
    if (t != texts_.end()) return t->second;
    ADD_FAILURE() << "no text " << name;
    return "";
  }

  int32_t value(const std::string& name) const {
    auto b = bounds_.find(name);
    if (b != bounds_.end()) return static_cast<int32_t>(b->second.size());
    if (name == entryBound_) return kEntryCount;
    if (name == "reservedWord") return 0x1200;
    uint32_t h = 2166136261u;
    for (char c : name) h = (h ^ static_cast<uint8_t>(c)) * 16777619u;
    return static_cast<int32_t>(h % 30000 + 1000);
  }
  uint32_t length(const char* name) const { return static_cast<uint32_t>(value(name)); }
  int32_t* optional(const char* name) { return &ints_.emplace_back(value(name)); }
  char* text(const char* name) { return kept_.emplace_back(text_of(name)).data(); }

 private:
  std::map<std::string, std::string> bounds_;  // bound -> the text's bytes
  std::map<std::string, std::string> texts_;   // text -> its bytes
  std::string entryBound_;
  std::deque<int32_t> ints_;
  std::deque<std::string> kept_;
};

// The bytes the table says: every item from its value.
class TableEncoder {
 public:
  explicit TableEncoder(const program::Record& r) : record_(r), values_(r) {}

  Bytes bytes() {
    for (uint32_t i = 0; i < program::field_count(record_); ++i) item(record_.fields[i]);
    return out_;
  }

 private:
  void word(uint32_t w) {
    for (int shift = 24; shift >= 0; shift -= 8) out_.push_back(static_cast<uint8_t>(w >> shift));
  }
  void integer(const std::string& name) { word(static_cast<uint32_t>(values_.value(name))); }
  void counted(const std::string& text) {
    word(static_cast<uint32_t>(text.size()));
    out_.insert(out_.end(), text.begin(), text.end());
    while (out_.size() % 4 != 0) out_.push_back(0);
  }
  void entries(const program::EntryKind& kind) {
    word(kEntryCount);
    for (int32_t e = 0; e < kEntryCount; ++e) {
      const std::string name = std::string(kind.name) + std::to_string(e);
      for (uint32_t c = 0; c < kind.nameUnits; ++c)
        word(c < name.size() ? static_cast<uint32_t>(name[c]) : 0);
      for (int v = 0; v < 2 && kind.values[v] != nullptr; ++v)
        word(static_cast<uint32_t>(10 * e + v + 1));
    }
  }
  void item(const Field& f) {
    switch (f.item) {
      case Item::kEnd:
        return;
      case Item::kInt32:
      case Item::kLength:
      case Item::kInt16:
      case Item::kReserved:
        integer(f.name);
        return;
      case Item::kOptionalInt:
        word(1);
        integer(f.name);
        return;
      case Item::kText:
      case Item::kReplyText:
        counted(values_.text_of(f.name));
        return;
      case Item::kEntries:
        entries(*program::entry_kind_named(f.entry));
        return;
      case Item::kCredentialLengths:
        integer("callerDomainLength");
        integer("callerUserLength");
        return;
      case Item::kCredentialBody:
        integer("reservedWord");
        counted(values_.text_of("callerDomain"));
        counted(values_.text_of("callerUser"));
        return;
      case Item::kDefinitionLengths:
        for (const char* t : program::kDefinitionTextNames) integer(std::string(t) + "Length");
        return;
      case Item::kDefinitionTexts:
        for (const char* t : program::kDefinitionTextNames) counted(values_.text_of(t));
        return;
    }
  }

  const program::Record& record_;
  Values values_;
  Bytes out_;
};

template <class Record>
Bytes encoded(int (*routine)(talvane::XdrStream*, Record*), Record* r) {
  oncrpc::XdrEncodeBuffer buffer;
  EXPECT_EQ(routine(buffer.stream(), r), 1);
  return Bytes(buffer.bytes(), buffer.bytes() + buffer.size());
}

talvane::CallerCredentials credentials(Values& v) {
  return {v.value("reservedWord"), v.text("callerDomain"), v.length("callerDomainLength"),
          v.text("callerUser"), v.length("callerUserLength")};
}

talvane::TaskText task_text(Values& v, const char* name) {
  return {v.text(name), v.length((std::string(name) + "Length").c_str())};
}

talvane::TaskDefinition definition(Values& v) {
  return {task_text(v, "taskName"),   task_text(v, "commandLine"), task_text(v, "extraText1"),
          task_text(v, "extraText2"), task_text(v, "extraText3"),  task_text(v, "extraText4"),
          task_text(v, "extraText5")};
}

// kEntryCount entries as TableEncoder writes them.
template <class Entry>
std::vector<Entry> sample_entries(const char* kind) {
  std::vector<Entry> entries(kEntryCount);
  for (int32_t e = 0; e < kEntryCount; ++e) {
    std::memset(&entries[e], 0, sizeof(Entry));
    const std::string name = std::string(kind) + std::to_string(e);
    std::memcpy(entries[e].name, name.data(), name.size());
    if constexpr (std::is_same_v<Entry, RightEntry>) {
      entries[e].value = 10 * e + 1;
    } else {
      entries[e].value1 = 10 * e + 1;
      entries[e].value2 = 10 * e + 2;
    }
  }
  return entries;
}

template <class Entry>
Bytes entry_list_reply(Values& v, const talvane::EntryKind& kind, const char* name) {
  std::vector<Entry> entries = sample_entries<Entry>(name);
  talvane::EntryListReply r{};
  r.status = v.value("status");
  r.entryCount = v.optional("entryCount");
  r.entriesLength = kEntryCount;
  r.entries = reinterpret_cast<char*>(entries.data());
  r.totalCount = v.optional("totalCount");
  r.kind = &kind;
  return encoded(talvane::xdr_EntryListReply, &r);
}

template <class Entry>
Bytes acl_update(Values& v, const talvane::EntryKind& kind, const char* name) {
  std::vector<Entry> entries = sample_entries<Entry>(name);
  talvane::AclUpdate r{credentials(v), v.value("entryCount"),
                       reinterpret_cast<char*>(entries.data()), &kind};
  return encoded(talvane::xdr_AclUpdate, &r);
}

using Sample = std::function<Bytes(Values&)>;

// A sample of each record of the table, filled by name through its
// routine's own record.
const std::map<std::string, Sample>& samples() {
  using namespace talvane;
  static const std::map<std::string, Sample> table = {
      {"void", [](Values&) { return Bytes{}; }},
      {"CallerCredentials",
       [](Values& v) {
         CallerCredentials r = credentials(v);
         return encoded(xdr_CallerCredentials, &r);
       }},
      {"ValueRequest",
       [](Values& v) {
         ValueRequest r{credentials(v), v.value("value")};
         return encoded(xdr_ValueRequest, &r);
       }},
      {"ReservedWordRequest",
       [](Values& v) {
         ReservedWordRequest r{v.value("reservedWord")};
         return encoded(xdr_ReservedWordRequest, &r);
       }},
      {"VersionReply",
       [](Values& v) {
         VersionReply r{v.optional("serverVersion")};
         return encoded(xdr_VersionReply, &r);
       }},
      {"StatusReply",
       [](Values& v) {
         StatusReply r{v.value("status")};
         return encoded(xdr_StatusReply, &r);
       }},
      {"ValueReply",
       [](Values& v) {
         ValueReply r{v.value("status"), v.optional("value")};
         return encoded(xdr_ValueReply, &r);
       }},
      {"AccountQuery",
       [](Values& v) {
         AccountQuery r{credentials(v), v.optional("domainNameSize"), v.optional("userNameSize")};
         return encoded(xdr_AccountQuery, &r);
       }},
      {"AccountReply",
       [](Values& v) {
         AccountReply r{};
         r.status = v.value("status");
         r.domainName = v.text("domainName");
         r.domainNameLength = v.optional("domainNameLength");
         r.userName = v.text("userName");
         r.userNameLength = v.optional("userNameLength");
         return encoded(xdr_AccountReply, &r);
       }},
      {"AccountUpdate",
       [](Values& v) {
         AccountUpdate r{credentials(v), v.text("domainName"), v.length("domainNameLength"),
                         v.text("userName"), v.length("userNameLength")};
         return encoded(xdr_AccountUpdate, &r);
       }},
      {"ExclusiveUseRequest",
       [](Values& v) {
         ExclusiveUseRequest r{credentials(v), static_cast<int16_t>(v.value("getExclusive")),
                               v.optional("lockId")};
         return encoded(xdr_ExclusiveUseRequest, &r);
       }},
      {"ExclusiveUseReply",
       [](Values& v) {
         ExclusiveUseReply r{v.value("status"), v.optional("lockId")};
         return encoded(xdr_ExclusiveUseReply, &r);
       }},
      {"NamedActionRequest",
       [](Values& v) {
         NamedActionRequest r{credentials(v), v.value("option"),
                              static_cast<int16_t>(v.value("shortOption")), v.text("name"),
                              v.length("nameLength")};
         return encoded(xdr_NamedActionRequest, &r);
       }},
      {"TaskListRequest",
       [](Values& v) {
         TaskListRequest r{credentials(v), v.value("option"),
                           static_cast<int16_t>(v.value("shortOption")), v.optional("bufferSize")};
         return encoded(xdr_TaskListRequest, &r);
       }},
      {"SubsystemListRequest",
       [](Values& v) {
         SubsystemListRequest r{credentials(v), v.value("option"), v.optional("bufferSize")};
         return encoded(xdr_SubsystemListRequest, &r);
       }},
      {"ListReply",
       [](Values& v) {
         ListReply r{};
         r.status = v.value("status");
         r.data = v.text("data");
         r.dataSize = v.optional("dataSize");
         r.dataLength = v.length("dataSize");
         return encoded(xdr_ListReply, &r);
       }},
      {"TaskDefinitionRequest",
       [](Values& v) {
         TaskDefinitionRequest r{credentials(v), v.value("option"),
                                 static_cast<int16_t>(v.value("shortOption")), definition(v)};
         return encoded(xdr_TaskDefinitionRequest, &r);
       }},
      {"TaskInsertRequest",
       [](Values& v) {
         TaskInsertRequest r{credentials(v), v.value("option"),
                             static_cast<int16_t>(v.value("shortOption")),
                             v.value("insertPosition"), definition(v)};
         return encoded(xdr_TaskInsertRequest, &r);
       }},
      {"TaskRemoveRequest",
       [](Values& v) {
         TaskRemoveRequest r{credentials(v), v.value("option"), v.text("taskName"),
                             v.length("taskNameLength")};
         return encoded(xdr_TaskRemoveRequest, &r);
       }},
      {"DbPermisRequest",
       [](Values& v) {
         ValueRequest r{credentials(v), v.value("permisQuery")};
         return encoded(xdr_ValueRequest, &r);
       }},
      {"DbPermisReply",
       [](Values& v) {
         DbPermisReply r{v.value("status"), v.optional("permisValue1"), v.optional("permisValue2")};
         return encoded(xdr_DbPermisReply, &r);
       }},
      {"DbVersionRequest",
       [](Values& v) {
         DbVersionRequest r{credentials(v), v.optional("versionTextSize")};
         return encoded(xdr_DbVersionRequest, &r);
       }},
      {"DbVersionReply",
       [](Values& v) {
         DbVersionReply r{};
         r.status = v.value("status");
         r.version1 = v.optional("version1");
         r.version2 = v.optional("version2");
         r.version3 = v.optional("version3");
         r.versionText = v.text("versionText");
         r.versionTextSize = v.optional("versionTextSize");
         return encoded(xdr_DbVersionReply, &r);
       }},
      {"AuditTrailQuery",
       [](Values& v) {
         AuditTrailQuery r{credentials(v), v.optional("auditText1Size"),
                           v.optional("auditText2Size")};
         return encoded(xdr_AuditTrailQuery, &r);
       }},
      {"AuditTrailReply",
       [](Values& v) {
         AuditTrailReply r{};
         r.status = v.value("status");
         r.auditValue1 = v.optional("auditValue1");
         r.auditValue2 = v.optional("auditValue2");
         r.auditText1 = v.text("auditText1");
         r.auditText1Size = v.optional("auditText1Size");
         r.auditText2 = v.text("auditText2");
         r.auditText2Size = v.optional("auditText2Size");
         return encoded(xdr_AuditTrailReply, &r);
       }},
      {"AuditTrailUpdate",
       [](Values& v) {
         AuditTrailUpdate r{credentials(v), v.value("auditValue1"), v.value("auditValue2"),
                            v.optional("replyTextSize")};
         return encoded(xdr_AuditTrailUpdate, &r);
       }},
      {"AuditTrailUpdateReply",
       [](Values& v) {
         AuditTrailUpdateReply r{};
         r.status = v.value("status");
         r.replyTextSize = v.optional("replyTextSize");
         r.replyText = v.text("replyText");
         return encoded(xdr_AuditTrailUpdateReply, &r);
       }},
      {"BpcQuery",
       [](Values& v) {
         BpcQuery r{credentials(v), v.optional("workspaceSize"), v.optional("activeDateSize")};
         return encoded(xdr_BpcQuery, &r);
       }},
      {"BpcReply",
       [](Values& v) {
         BpcReply r{};
         r.status = v.value("status");
         r.workspace = v.text("workspace");
         r.workspaceSize = v.optional("workspaceSize");
         r.workspaceSizeNeeded = v.optional("workspaceSizeNeeded");
         r.activeDate = v.text("activeDate");
         r.activeDateSize = v.optional("activeDateSize");
         return encoded(xdr_BpcReply, &r);
       }},
      {"BpcUpdate",
       [](Values& v) {
         BpcUpdate r{credentials(v), v.text("workspace"), v.length("workspaceLength"),
                     v.text("activeDate"), v.length("activeDateLength")};
         return encoded(xdr_BpcUpdate, &r);
       }},
      {"ClockStatusReply",
       [](Values& v) {
         ValueReply r{v.value("status"), v.optional("clockStatus")};
         return encoded(xdr_ValueReply, &r);
       }},
      {"ListRequest",
       [](Values& v) {
         ListRequest r{v.value("reservedWord"), v.optional("entryCount")};
         return encoded(xdr_ListRequest, &r);
       }},
      {"AclQuery",
       [](Values& v) {
         AclQuery r{credentials(v), v.optional("entryCount")};
         return encoded(xdr_AclQuery, &r);
       }},
      {"RightListReply",
       [](Values& v) { return entry_list_reply<RightEntry>(v, kRightEntries, "right"); }},
      {"RoleListReply",
       [](Values& v) { return entry_list_reply<RoleEntry>(v, kRoleEntries, "role"); }},
      {"RoleExListReply",
       [](Values& v) { return entry_list_reply<RoleEntryEx>(v, kRoleEntriesEx, "roleEx"); }},
      {"AclUpdate", [](Values& v) { return acl_update<RoleEntry>(v, kRoleEntries, "role"); }},
      {"AclUpdateEx",
       [](Values& v) { return acl_update<RoleEntryEx>(v, kRoleEntriesEx, "roleEx"); }},
  };
  return table;
}

TEST(ProgramTable, EveryRecordRoutineLaysOutItsItemsInTheTablesOrder) {
  for (const program::Record& r : program::kRecords) {
    SCOPED_TRACE(r.name);
    auto sample = samples().find(r.name);
    ASSERT_NE(sample, samples().end()) << "no sample of " << r.name << " (" << r.routine << ")";
    Values values(r);
    const Bytes routine = sample->second(values);
    const Bytes table = TableEncoder(r).bytes();
    ASSERT_EQ(routine.size(), table.size());
    for (size_t at = 0; at < table.size(); at += 4) {
      ASSERT_TRUE(std::equal(table.begin() + at, table.begin() + at + 4, routine.begin() + at))
          << "the word at byte " << at << " differs";
    }
  }
}

// The names of the integers a record carries, its pieces' own included.
std::vector<std::string> integer_names(const program::Record& r) {
  std::vector<std::string> names;
  for (uint32_t i = 0; i < program::field_count(r); ++i) {
    const Field& f = r.fields[i];
    switch (f.item) {
      case Item::kInt32:
      case Item::kLength:
      case Item::kInt16:
      case Item::kReserved:
      case Item::kOptionalInt:
        names.push_back(f.name);
        break;
      case Item::kCredentialLengths:
        names.insert(names.end(), {"callerDomainLength", "callerUserLength"});
        break;
      case Item::kCredentialBody:
        names.push_back("reservedWord");
        break;
      case Item::kDefinitionLengths:
        for (const char* t : program::kDefinitionTextNames)
          names.push_back(std::string(t) + "Length");
        break;
      default:
        break;
    }
  }
  return names;
}

// The sample check holds only where the values differ: a routine that
// swapped two items would otherwise pass.
TEST(ProgramTable, SampleValuesTellTheItemsApart) {
  for (const program::Record& r : program::kRecords) {
    SCOPED_TRACE(r.name);
    Values values(r);
    std::map<int32_t, std::string> seen;
    for (const std::string& name : integer_names(r)) {
      auto [at, fresh] = seen.emplace(values.value(name), name);
      EXPECT_TRUE(fresh || at->second == name)
          << name << " and " << at->second << " have the same sample value";
    }
  }
}

// The engine's call list, written from the table's exports, declares each
// remote export as the public header does: the same result, argument types
// and order.
#define TALVANE_SAME_AS_HEADER(name, params, args)                                      \
  static_assert(std::is_same_v<decltype(&::name), int32_t(TALVANE_ADMIN_CALL*) params>, \
                #name " is declared as the program table says");
TALVANE_ENGINE_REMOTE_CALLS(TALVANE_SAME_AS_HEADER)
#undef TALVANE_SAME_AS_HEADER

}  // namespace
