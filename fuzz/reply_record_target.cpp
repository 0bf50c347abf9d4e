// Whole reply records through the client's reply reader, fed from memory:
// record marking (fragments of any length, arriving in reads of any size),
// the reply header, rejections, records of other xids, and then one reply
// shape's result into guarded caller buffers. Input: one byte choosing the
// shape (the byte modulo the number of shapes) and the size of each read
// (the quotient; 0 reads all there is), five bytes of caller setup, then
// the byte stream the server sends. The call's xid is 0.
#include <cstdint>
#include <cstdlib>

#include "byte_source.h"
#include "client_internal.h"
#include "record_reader.h"
#include "reply_shapes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static uint8_t buffer[oncrpc::RecordReader::kBufferSize];
  if (size < 1 + fuzzing::kSetupBytes) return 0;
  size_t count = 0;
  const fuzzing::Shape* all = fuzzing::shapes(&count);
  const fuzzing::Shape& shape = all[data[0] % count];
  const size_t chunk = data[0] / count;
  const fuzzing::CallerSetup setup = fuzzing::setup_from(data + 1);
  const uint8_t* stream = data + 1 + fuzzing::kSetupBytes;
  const size_t length = size - 1 - fuzzing::kSetupBytes;

  shape.run(setup, [&](oncrpc::XdrProc routine, void* record) {
    oncrpc::MemorySource source(stream, length, chunk);
    oncrpc::RecordReader in;
    in.open(&source, buffer, sizeof buffer);
    uint32_t note = oncrpc::kNoteNone;
    return oncrpc::receive_reply(in, 0, routine, record, &note) == oncrpc::kCallSuccess;
  });
  return 0;
}
