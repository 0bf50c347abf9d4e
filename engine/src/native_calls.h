// The exports a fan-out can call itself, without an operation of the
// caller's: those whose own arguments are integers in and int32 pointers
// out (after the server and the reserved word).
#pragma once

#include <cstddef>
#include <cstdint>

#include "talvane_engine.h"

namespace talvane::engine {

struct NativeCall {
  const char* name;
  size_t inputs;   // integer arguments, in order
  size_t outputs;  // int32 out-arguments, in order
  // Calls the export on `context` for `server`: inputs from `in`, outputs
  // to `out`. Returns its code.
  int32_t (*run)(talvane_engine_context* context, const char* server, const int64_t* in,
                 int32_t* out);
};

// The export named `name` when a fan-out can call it itself, else null.
const NativeCall* native_call(const char* name);

}  // namespace talvane::engine
