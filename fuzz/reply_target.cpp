// One reply shape's result record decoded from arbitrary bytes, as its
// export does, into caller buffers that end at a guard page. The shape is
// the target's TALVANE_FUZZ_SHAPE. Input: five bytes of caller setup
// (rooms and which buffers and sizes are missing), then the result bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "reply_shapes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const fuzzing::Shape* shape = fuzzing::find_shape(TALVANE_FUZZ_SHAPE);
  if (shape == nullptr) {
    std::fprintf(stderr, "no reply shape %s\n", TALVANE_FUZZ_SHAPE);
    std::abort();
  }
  if (size < fuzzing::kSetupBytes) return 0;
  const fuzzing::CallerSetup setup = fuzzing::setup_from(data);
  const uint8_t* bytes = data + fuzzing::kSetupBytes;
  const size_t length = size - fuzzing::kSetupBytes;
  shape->run(setup, [&](oncrpc::XdrProc routine, void* record) {
    oncrpc::XdrStream xs;
    oncrpc::xdr_memory_decoder(&xs, bytes, length);
    return routine(&xs, record) != 0;
  });
  return 0;
}
