// The procedure table of the admin program, the rows of program_table.h:
// each procedure's number, diagnostic name (names never go on the wire),
// credentials flag, long timeout and whether it writes; the null-handle
// text is derived from the name.
#pragma once

#include <cstdint>

#include "procedure_numbers.h"  // the kProc constants, written from the program table
#include "program_table.h"

namespace talvane {

using ProcedureInfo = program::Procedure;

// The columns of the table, by name.
using program::kCredentialsNone;
using program::kCredentialsSent;
using program::kNoLongTimeout;
using program::kReads;
using program::kWrites;

// The table, in number order: number, constant, name, credentials, long
// timeout, whether it writes, call and reply records.
inline constexpr const auto& kProcedureTable = program::kProcedures;

// The entry of a procedure of the table, or null for any other number.
const ProcedureInfo* procedure_info(uint32_t number);

// The entry of a procedure the program defines (at compile time).
constexpr const ProcedureInfo& procedure_entry(Procedure procedure) {
  for (const ProcedureInfo& p : kProcedureTable) {
    if (p.number == procedure) return p;
  }
  return kProcedureTable[0];  // not reached for a Procedure of the table
}

// Every entry, in number order.
const ProcedureInfo* procedure_table(uint32_t* count);

// What a call on a null handle traces: the name less its "_V1", then
// ":Client Handle=(nil)!". The texts are built at compile time, so no
// call builds a string.
const char* null_handle_text(const ProcedureInfo& procedure);

}  // namespace talvane
