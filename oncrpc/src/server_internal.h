// Server pieces shared with the tests and the fuzz targets.
#pragma once

#include "oncrpc/server.h"
#include "record_reader.h"

namespace oncrpc {

// The next call record's header from `in` (deadline set): RPC version 2,
// credentials and verifier skipped. Afterwards in.stream() decodes the
// arguments. False at the end of the bytes or on a malformed record.
bool read_call(RecordReader& in, CallHeader* header);

}  // namespace oncrpc
