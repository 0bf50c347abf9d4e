// The simulator's side of the wire: call records read by the runtime's
// server half from arbitrary bytes in memory, and each admin request's
// argument record decoded (the server direction of the project's own
// records) and released, as the simulator's handlers do.
#include <cstdint>

#include "byte_source.h"
#include "protocol/common_records.h"
#include "protocol/program.h"
#include "protocol/security_records.h"
#include "protocol/service_records.h"
#include "protocol/tasks_records.h"
#include "record_reader.h"
#include "server_internal.h"

namespace {

using namespace talvane;

// The record is taken by value and defaults to a zeroed one, so its pointers start out null. A
// caller passes its own record when a field must be set before decoding.
template <auto Routine, class Record>
void decode(oncrpc::XdrStream* xs, Record record = Record{}) {
  // The result is ignored on purpose of the release below: a decode that stopped halfway may
  // already have allocated items, so the record is freed either way.
  Routine(xs, &record);
  oncrpc::xdr_free(xdr_as_proc<Routine>, &record);
}

// Maps a procedure number to its argument record; several procedures share one record type. Each
// case returns, so none falls through into another record's decode.
void decode_request(uint32_t procedure, oncrpc::XdrStream* xs) {
  switch (procedure) {
    case 1:
    case 3:
      return decode<xdr_AccountQuery, AccountQuery>(xs);
    case 2:
      return decode<xdr_AccountUpdate, AccountUpdate>(xs);
    case 4:
    case 5:
    case 8:
    case 9:
    case 17:
    case 27:
    case 43:
    case 44:
      return decode<xdr_ValueRequest, ValueRequest>(xs);
    case 6:
      return decode<xdr_ExclusiveUseRequest, ExclusiveUseRequest>(xs);
    case 7:
    case 25:
    case 26:
    case 45:
      return decode<xdr_CallerCredentials, CallerCredentials>(xs);
    case 10:
    case 13:
    case 14:
      return decode<xdr_NamedActionRequest, NamedActionRequest>(xs);
    case 11:
      return decode<xdr_TaskListRequest, TaskListRequest>(xs);
    case 12:
      return decode<xdr_SubsystemListRequest, SubsystemListRequest>(xs);
    case 18:
      return decode<xdr_DbVersionRequest, DbVersionRequest>(xs);
    case 19:
      return decode<xdr_AuditTrailQuery, AuditTrailQuery>(xs);
    case 20:
      return decode<xdr_AuditTrailUpdate, AuditTrailUpdate>(xs);
    case 21:
    case 24:
      return decode<xdr_TaskDefinitionRequest, TaskDefinitionRequest>(xs);
    case 22:
      return decode<xdr_TaskInsertRequest, TaskInsertRequest>(xs);
    case 23:
      return decode<xdr_TaskRemoveRequest, TaskRemoveRequest>(xs);
    case 28:
    case 31:
    case 34:
    case 37:
      return decode<xdr_ListRequest, ListRequest>(xs);
    case 29:
    case 35:
      return decode<xdr_AclQuery, AclQuery>(xs);
    // The kind has to be in place before the decode, so this record cannot start from the zeroed
    // default. Procedures 30 and 36 share a routine and differ only in the kind.
    case 30: {
      AclUpdate r{};
      r.kind = &kRoleEntries;
      return decode<xdr_AclUpdate>(xs, r);
    }
    case 36: {
      AclUpdate r{};
      r.kind = &kRoleEntriesEx;
      return decode<xdr_AclUpdate>(xs, r);
    }
    case 38:
      return decode<xdr_BpcQuery, BpcQuery>(xs);
    case 39:
      return decode<xdr_BpcUpdate, BpcUpdate>(xs);
    // Takes the numbers not listed above, such as 0, 15 or 46, so any procedure value from the
    // input still decodes some record.
    default:
      return decode<xdr_ReservedWordRequest, ReservedWordRequest>(xs);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static uint8_t buffer[oncrpc::RecordReader::kBufferSize];
  oncrpc::MemorySource source(data, size);
  oncrpc::RecordReader in;
  in.open(&source, buffer, sizeof buffer);
  oncrpc::CallHeader header;
  // One input may hold several call records; the loop ends at the first header that cannot be
  // read.
  while (oncrpc::read_call(in, &header)) {
    // Calls to other programs are not decoded, but their records are still skipped, so a later
    // call in the same input is reached.
    if (header.program == talvane::ADMIN_PROGRAM) decode_request(header.procedure, in.stream());
    // A decode may stop early or leave bytes over. Skipping the rest puts the reader at the next
    // record, where read_call expects to start.
    in.skip_record();
  }
  return 0;
}
