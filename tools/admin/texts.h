// Server texts: UTF-8 checks, the JSON form that keeps every byte, and
// the escaped form for a terminal.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "common/escape.h"

namespace console {

using Json = nlohmann::ordered_json;

// Stores the bytes of a server's text under `key`: as they are when they
// are UTF-8; otherwise `key` holds them with each byte that is not part of
// a UTF-8 character replaced by U+FFFD, and `key`Hex holds the exact bytes
// in hexadecimal.
void put_text(Json& object, const std::string& key, const std::string& bytes);

// Whether `bytes` is UTF-8.
bool is_utf8(const std::string& bytes);

// A server's text for the terminal (tools/common).
using common::safe;

}  // namespace console
