// The task server's RPC server version (procedure 33).
#pragma once

#include <cstdint>

// Ask the server over the current handle. The plain query clears bit 28 of
// the word, the raw one keeps it. A query whose call fails (any outcome
// but memory running out) stores 1; a reply without a version stores 1
// too. A null `version` stores nothing. Returns 0, or -116 when memory ran
// out on our side: no answer at all, and nothing stored.
int32_t talvane_admin_server_version(int32_t* version);
int32_t talvane_admin_server_version_raw(int32_t* version);
