// Every reply shape of the admin program, decoded as its export's call
// routine does: into caller buffers (each ending at a guard page) whose
// rooms come from the input, then copied out and released the same way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "oncrpc/xdr.h"

namespace fuzzing {

// What the caller hands the export, from the first kSetupBytes of an input:
// two rooms (16 bits each, least significant byte first), then flags.
struct CallerSetup {
  uint32_t room[2];  // bytes of each text, or entries of a list (low 8 bits)
  bool noBuffer[2];  // no buffer given
  bool noSize[2];    // no size given: no room
};
constexpr size_t kSetupBytes = 5;
CallerSetup setup_from(const uint8_t* bytes);

// Decodes one result record from the bytes under test; true when it did.
using Decode = std::function<bool(oncrpc::XdrProc routine, void* record)>;

struct Shape {
  const char* name;
  void (*run)(const CallerSetup& setup, const Decode& decode);
};

const Shape* shapes(size_t* count);
const Shape* find_shape(const char* name);

}  // namespace fuzzing
