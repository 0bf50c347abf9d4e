// Look-ups in the procedure table (procedures.h).
#include "protocol/procedures.h"

namespace talvane {
namespace {

constexpr const ProcedureInfo* kTable = kProcedureTable;

constexpr uint32_t kCount = sizeof(kProcedureTable) / sizeof(kProcedureTable[0]);

// Direct index by number (the numbers run from 1 to 45 with gaps).
struct Index {
  const ProcedureInfo* byNumber[46] = {};
  constexpr Index() {
    for (uint32_t i = 0; i < kCount; ++i) byNumber[kTable[i].number] = &kTable[i];
  }
};
constexpr Index kIndex;

}  // namespace

const ProcedureInfo* procedure_info(uint32_t number) {
  return number < 46 ? kIndex.byNumber[number] : nullptr;
}

const ProcedureInfo* procedure_table(uint32_t* count) {
  *count = kCount;
  return kTable;
}

}  // namespace talvane
