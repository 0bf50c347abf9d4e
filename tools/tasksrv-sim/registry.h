// The procedures the families serve and the resets of their state: each
// *_handlers.cpp file registers its own at start-up.
#pragma once

#include <cstdint>

namespace sim {

class Exchange;

using Handler = void (*)(Exchange& exchange);
// A reply of a procedure's own shape that carries only a status, for
// refusals. Procedures whose reply is a bare StatusReply need none.
using Refusal = void (*)(Exchange& exchange, int32_t status);

// Whether a procedure's handler may change the state. After a write,
// answered or refused, the state is saved (with --state) before the state
// lock is let go; a reading changes nothing.
enum class Access { kReads, kWrites };

// Handlers register themselves, saying whether they write:
//   const bool registered =
//       sim::add_handler(talvane::kProcCheckAllStatuses, sim::Access::kReads, handle_x, refuse_x);
bool add_handler(uint32_t procedure, Access access, Handler handler, Refusal refusal = nullptr);
Handler find_handler(uint32_t procedure);
Refusal find_refusal(uint32_t procedure);
bool writes(uint32_t procedure);

// Each family's reset, run by the control program's RESET and at start.
bool add_reset(void (*reset)());
void reset_all();

}  // namespace sim
