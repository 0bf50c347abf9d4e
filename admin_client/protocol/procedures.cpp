// Look-ups in the procedure table (procedures.h).
#include "protocol/procedures.h"

#include <cstddef>

namespace talvane {
namespace {

constexpr const ProcedureInfo* kTable = kProcedureTable;

constexpr uint32_t kCount = sizeof(kProcedureTable) / sizeof(kProcedureTable[0]);

// Direct index by number (the numbers run from 1 to 45 with gaps).
constexpr uint32_t kNumbers = 46;

struct Index {
  const ProcedureInfo* byNumber[kNumbers] = {};
  constexpr Index() {
    for (uint32_t i = 0; i < kCount; ++i) byNumber[kTable[i].number] = &kTable[i];
  }
};
constexpr Index kIndex;

// The null-handle texts, by number as the index. A name that
// does not end in "_V1" or whose text would not fit stops the build.
constexpr char kNullHandleTail[] = ":Client Handle=(nil)!";
constexpr size_t kTextRoom = 64;

struct NullHandleTexts {
  char text[kNumbers][kTextRoom] = {};
  constexpr NullHandleTexts() {
    for (uint32_t i = 0; i < kCount; ++i) {
      const char* name = kTable[i].name;
      char* out = text[kTable[i].number];
      size_t length = 0;
      while (name[length] != '\0') ++length;
      if (length < 3 || name[length - 3] != '_' || name[length - 2] != 'V' ||
          name[length - 1] != '1')
        throw "a procedure name ends in _V1";
      length -= 3;
      if (length + sizeof kNullHandleTail > kTextRoom) throw "a null-handle text fits its room";
      size_t at = 0;
      for (; at < length; ++at) out[at] = name[at];
      for (const char* t = kNullHandleTail; *t != '\0'; ++t) out[at++] = *t;
    }
  }
};
constexpr NullHandleTexts kNullHandleTexts;

}  // namespace

const ProcedureInfo* procedure_info(uint32_t number) {
  return number < kNumbers ? kIndex.byNumber[number] : nullptr;
}

const ProcedureInfo* procedure_table(uint32_t* count) {
  *count = kCount;
  return kTable;
}

const char* null_handle_text(const ProcedureInfo& procedure) {
  return procedure.number < kNumbers ? kNullHandleTexts.text[procedure.number] : "";
}

}  // namespace talvane
