// Server texts: UTF-8 checks, the JSON form that keeps every byte, and
// the escaped form for a terminal.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace console {

using Json = nlohmann::ordered_json;

// Stores the bytes of a server's text under `key`: as they are when they
// are UTF-8; otherwise `key` holds them with each byte that is not part of
// a UTF-8 character replaced by U+FFFD, and `key`Hex holds the exact bytes
// in hexadecimal.
void put_text(Json& object, const std::string& key, const std::string& bytes);

// Whether `bytes` is UTF-8.
bool is_utf8(const std::string& bytes);

// A server's text for the terminal: control characters (C0, DEL, C1) and
// bytes that are not UTF-8 written as \t, \n, \r or \xHH, \u0085 and so on.
std::string safe(const std::string& bytes);

}  // namespace console
