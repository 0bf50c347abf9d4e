// The task server's RPC server version (procedure 33).
#pragma once

#include <cstdint>

// Ask the server over the current handle. The plain query clears bit 28 of
// the word, the raw one keeps it. A query the retry verdict gives up on
// stores 1; a reply without a version stores 1 too. A null `version`
// stores nothing.
void talvane_admin_server_version(int32_t* version);
void talvane_admin_server_version_raw(int32_t* version);
