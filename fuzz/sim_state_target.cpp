// The simulator's state file from arbitrary bytes: parsed and loaded over
// a fresh state as --state does at start. Whatever loads must write back
// to a text that loads to the same state again.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "sim.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  sim::reset_all();
  try {
    sim::load_all(sim::parse_state_text(text));
  } catch (const sim::StateError&) {
    return 0;
  }
  std::string written = sim::state_text(sim::save_all());
  sim::reset_all();
  sim::load_all(sim::parse_state_text(written));  // must not throw
  if (sim::state_text(sim::save_all()) != written) std::abort();
  return 0;
}
