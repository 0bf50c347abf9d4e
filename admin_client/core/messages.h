// The message of a result code.
#pragma once

#include <cstdint>

// The table text of `code`, or null when the code has no entry.
const char* talvane_admin_message_text(int32_t code);
