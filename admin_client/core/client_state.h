// The routines that hold the process-wide client state (the current
// handle, the call timeout, the count of failed opens), used under the
// mutex by the frame and its one call of a procedure. A null handle means
// the current one.
#pragma once

#include <cstdint>

#include "oncrpc/client.h"

oncrpc::Client* talvane_admin_open_transport(const char* server, uint32_t program,
                                             uint32_t programVersion);
void talvane_admin_close_transport(oncrpc::Client* handle);
int talvane_admin_set_timeout(oncrpc::Client* handle, int32_t seconds, int32_t microseconds);
int talvane_admin_free_result(oncrpc::Client* handle, oncrpc::XdrProc routine, void* result);

namespace talvane::testing {
// The frame's state as it stands (read it between exports).
oncrpc::Timeout call_timeout();
// What talvane_admin_set_timeout applies to the handle is divided by
// `divisor` (1: as stored); the stored timeout stays as it was given.
void divide_handle_timeouts(int32_t divisor);
int32_t open_failures();
}  // namespace talvane::testing
