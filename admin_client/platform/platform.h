// The platform layer: the only code that includes windows.h or the POSIX
// identity and signal headers. win32/ holds the real Windows calls, posix/
// a small layer of the same behaviour.
#pragma once

#include <cstdint>

namespace talvane::platform {

// Entry routine state (made at load, released at unload): the two
// per-thread identity slots and the process-wide recursive mutex.
bool loaded();  // true between load and unload

// The process-wide mutex. A thread that holds it may take it again.
void mutex_lock();
void mutex_unlock();

// The calling thread's identity cache: null or a heap block (malloc) that
// the entry routine frees with free() when the thread ends, and for the
// unloading thread at unload. Before load and after unload there are no
// slots: the getters answer null and the setters store nothing (the value
// then stays the caller's). A setter does not free the value it replaces.
char* domain_slot();
char* user_slot();
void set_domain_slot(char* value);
void set_user_slot(char* value);

// Runs fn(context) so that a processor fault inside it (bad memory access,
// arithmetic trap) returns here instead of ending the process. Only the
// calling thread is guarded; faults of other threads go to the handler that
// was there before. Returns true when fn ran to its end, false after a
// caught fault. Guards nest.
//
// A caught fault leaves fn's frames without running anything of them
// (siglongjmp on POSIX; on Windows the thread is redirected to a stub
// that does the same). So between run_guarded and any instruction that
// may fault there may live nothing with a destructor that matters and no
// allocation owned only by a skipped frame: no std::string, vector or
// unique_ptr, no lock held, no heap block known only to a local. Memory a
// guarded routine needs belongs to its caller outside the guard (the
// frame's call memory and held reply, core/call.h), which releases it
// after run_guarded returns either way. Exceptions are caught inside fn
// and never cross this boundary.
bool run_guarded(void (*fn)(void*), void* context);

}  // namespace talvane::platform

// Identity look-ups. The buffers hold 256 bytes; lengths receive the
// name's length plus 1. Return 0 or a code from -112 to -117, with both
// names empty and both lengths 1 on failure.
int32_t talvane_admin_lookup_identity(char* domain, int32_t* domainLength, char* user,
                                      int32_t* userLength);
int32_t talvane_admin_legacy_identity(char* domain, int32_t* domainLength, char* user,
                                      int32_t* userLength);

namespace talvane::platform::testing {
// Makes the next thread-token opens of this process fail with `error`
// (0 restores the real call). Windows only; a no-op elsewhere.
void force_thread_token_error(uint32_t error);

// How many slot values the entry routine has freed in this process (at
// thread end and at unload).
uint32_t freed_slot_values();

// How many times the entry routine has run for `reason` (1 process attach,
// 2 thread attach, 3 thread detach, 0 process detach). The POSIX layer has
// no per-thread notifications: it counts its load as 1 and its unload as 0.
uint32_t entry_notifications(int reason);
}  // namespace talvane::platform::testing
