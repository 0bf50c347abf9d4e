// JSON on one line, as the tools write it (the console's --json, the
// exporter's JSON log).
#pragma once

#include <string>

#include "nlohmann/json.hpp"

namespace common {

// The JSON text of `value` (nlohmann::json or ordered_json, its members
// in their own order) on one line; bytes that are not UTF-8 become U+FFFD
// rather than failing the write.
template <class Json>
std::string one_line(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace common
