// The admin program of the task server.
#pragma once

#include <cstdint>

namespace talvane {

constexpr uint32_t ADMIN_PROGRAM = 300364;  // 0x4954C
constexpr uint32_t ADMIN_VERSION = 1;
constexpr const char* ADMIN_TRANSPORT = "tcp";

// The server version from which the newer procedures may be used.
constexpr int32_t kNewerServerVersion = 2;

}  // namespace talvane
