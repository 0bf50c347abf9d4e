// The read policy and the value rules: the numbers and words every layer
// takes from here.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "talvane_engine.h"

namespace {

struct ReadKind {
  int32_t first;  // the room of the first attempt
  int32_t limit;  // the room a read grows to by itself
  int32_t most;   // the most room a caller may ask
};

constexpr ReadKind kReads[] = {
    {256, 1 << 20, 1 << 24},   // a text: bytes
    {4096, 1 << 24, 1 << 26},  // a task or subsystem list: bytes
    {64, 1 << 16, 1 << 20},    // entries of a list
    {4096, 4096, 1 << 20},     // the reply text of a write: asked once
};

const ReadKind* kind_of(int32_t kind) {
  if (kind < 0 || kind >= static_cast<int32_t>(sizeof kReads / sizeof kReads[0])) return nullptr;
  return &kReads[kind];
}

void put_text(char* to, uint32_t size, const char* text) {
  if (to == nullptr || size == 0) return;
  std::snprintf(to, size, "%s", text);
}

}  // namespace

extern "C" {

int32_t TALVANE_ENGINE_CALL talvane_engine_read_first(int32_t kind) {
  const ReadKind* k = kind_of(kind);
  return k != nullptr ? k->first : 0;
}

int32_t TALVANE_ENGINE_CALL talvane_engine_read_limit(int32_t kind) {
  const ReadKind* k = kind_of(kind);
  return k != nullptr ? k->limit : 0;
}

int32_t TALVANE_ENGINE_CALL talvane_engine_read_most(int32_t kind) {
  const ReadKind* k = kind_of(kind);
  return k != nullptr ? k->most : 0;
}

int32_t TALVANE_ENGINE_CALL talvane_engine_read_limit_code(void) {
  return TALVANE_ADMIN_E_BUFFER_TOO_SMALL;
}

int32_t TALVANE_ENGINE_CALL talvane_engine_read_asks_again(int32_t code) {
  return code == TALVANE_ADMIN_E_BUFFER_TOO_SMALL || code == TALVANE_ADMIN_E_STRING_SIZE ? 1 : 0;
}

int32_t TALVANE_ENGINE_CALL talvane_engine_read_grown(int32_t room, int32_t reported,
                                                      int32_t limit) {
  if (room < 1) room = 1;
  if (room >= limit) return 0;
  // At least twice the room, so a server that asks for one byte more
  // each time costs a few attempts, not one a byte.
  const int64_t twice = int64_t{room} * 2;
  const int64_t want = std::max<int64_t>(twice, reported);
  return static_cast<int32_t>(std::min<int64_t>(want, limit));
}

int32_t TALVANE_ENGINE_CALL talvane_engine_read(int32_t kind, int32_t first, int32_t limit,
                                                talvane_engine_attempt attempt, void* user,
                                                int32_t* fitted, int32_t* needed,
                                                int32_t* partial) {
  int32_t fittedRoom = 0;
  int32_t neededRoom = 0;
  int32_t partialRead = 0;
  int32_t code = TALVANE_ADMIN_E_ENCODE;
  const ReadKind* k = kind_of(kind);
  if (k != nullptr && attempt != nullptr) {
    const int32_t most = limit > 0 ? std::min(limit, k->most) : k->limit;
    int32_t room = std::max(std::min(first > 0 ? first : k->first, most), 1);
    for (;;) {
      int32_t reported = 0;
      int32_t over = 0;
      code = attempt(user, room, &reported, &over);
      fittedRoom = room;
      if (code == TALVANE_ADMIN_OK && over == 0) break;
      if (code != TALVANE_ADMIN_OK && talvane_engine_read_asks_again(code) == 0) break;
      const int32_t next = talvane_engine_read_grown(room, reported, most);
      if (next == 0) {
        partialRead = code == TALVANE_ADMIN_OK ? 1 : 0;
        neededRoom = reported > room ? reported : 0;
        code = TALVANE_ADMIN_E_BUFFER_TOO_SMALL;
        break;
      }
      room = next;
    }
  }
  if (fitted != nullptr) *fitted = fittedRoom;
  if (needed != nullptr) *needed = neededRoom;
  if (partial != nullptr) *partial = partialRead;
  return code;
}

int32_t TALVANE_ENGINE_CALL talvane_engine_read_advice(int32_t kind, int32_t needed) {
  const ReadKind* k = kind_of(kind);
  if (k == nullptr || needed <= 0 || needed > k->most) return 0;
  return needed;
}

int32_t TALVANE_ENGINE_CALL talvane_engine_int_range(int32_t type, int64_t* least, int64_t* most) {
  int64_t lo;
  int64_t hi;
  switch (type) {
    case TALVANE_ENGINE_INT32:
      lo = INT32_MIN;
      hi = INT32_MAX;
      break;
    case TALVANE_ENGINE_INT16:
      lo = INT16_MIN;
      hi = INT16_MAX;
      break;
    case TALVANE_ENGINE_UINT32:
      lo = 0;
      hi = UINT32_MAX;
      break;
    default:
      return 0;
  }
  if (least != nullptr) *least = lo;
  if (most != nullptr) *most = hi;
  return 1;
}

int32_t TALVANE_ENGINE_CALL talvane_engine_check_int(const char* name, int32_t type, int64_t value,
                                                     char* message, uint32_t messageSize) {
  int64_t least = 0;
  int64_t most = 0;
  char text[160];
  if (talvane_engine_int_range(type, &least, &most) == 0) {
    std::snprintf(text, sizeof text, "%s: unknown integer type %d",
                  name != nullptr ? name : "value", static_cast<int>(type));
    put_text(message, messageSize, text);
    return -1;
  }
  if (value >= least && value <= most) {
    put_text(message, messageSize, "");
    return 0;
  }
  std::snprintf(text, sizeof text, "%s: %lld is not in the range %lld to %lld",
                name != nullptr ? name : "value", static_cast<long long>(value),
                static_cast<long long>(least), static_cast<long long>(most));
  put_text(message, messageSize, text);
  return -1;
}

int32_t TALVANE_ENGINE_CALL talvane_engine_name_most(int32_t kind) {
  switch (kind) {
    case TALVANE_ENGINE_NAME_RIGHT:
      return static_cast<int32_t>(sizeof(RightEntry{}.name));
    case TALVANE_ENGINE_NAME_ROLE:
      return static_cast<int32_t>(sizeof(RoleEntry{}.name));
    case TALVANE_ENGINE_NAME_ROLE_EX:
      return static_cast<int32_t>(sizeof(RoleEntryEx{}.name)) - 1;
    case TALVANE_ENGINE_NAME_TEXT:
      return INT32_MAX - 1;
    default:
      return 0;
  }
}

int32_t TALVANE_ENGINE_CALL talvane_engine_check_name(const char* what, int32_t kind,
                                                      const char* name, size_t length,
                                                      char* message, uint32_t messageSize) {
  const char* label = what != nullptr ? what : "name";
  const int32_t most = talvane_engine_name_most(kind);
  char text[200];
  if (most == 0) {
    std::snprintf(text, sizeof text, "%s: unknown kind of name %d", label, static_cast<int>(kind));
    put_text(message, messageSize, text);
    return TALVANE_ADMIN_E_ENCODE;
  }
  if (name != nullptr && std::memchr(name, '\0', length) != nullptr) {
    std::snprintf(text, sizeof text, "%s holds a NUL byte", label);
    put_text(message, messageSize, text);
    return TALVANE_ADMIN_E_ENCODE;
  }
  if (length > static_cast<size_t>(most)) {
    std::snprintf(text, sizeof text, "%s is %zu bytes long, more than the %d it may hold", label,
                  length, static_cast<int>(most));
    put_text(message, messageSize, text);
    return TALVANE_ADMIN_E_ROLE_NAME_TOO_LONG;
  }
  put_text(message, messageSize, "");
  return TALVANE_ADMIN_OK;
}

int32_t TALVANE_ENGINE_CALL talvane_engine_list_is_text(const char* bytes, size_t length) {
  const auto* at = reinterpret_cast<const unsigned char*>(bytes);
  size_t i = 0;
  while (i < length) {
    const unsigned char c = at[i];
    if (c < 0x80) {
      if ((c < 0x20 && c != '\t' && c != '\0' && c != '\n' && c != '\r') || c == 0x7F) return 0;
      ++i;
      continue;
    }
    // One UTF-8 sequence: its length from the lead byte, its continuation
    // bytes, no overlong form, no surrogate, nothing past U+10FFFF.
    size_t n = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c <= 0xDF ? 2 : 0;
    if (c > 0xF4) n = 0;
    if (n == 0 || n > length - i) return 0;
    uint32_t code = c & (n == 2 ? 0x1F : n == 3 ? 0x0F : 0x07);
    for (size_t j = 1; j < n; ++j) {
      if ((at[i + j] & 0xC0) != 0x80) return 0;
      code = (code << 6) | (at[i + j] & 0x3F);
    }
    static const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < least[n] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    // C1 control characters are control bytes too.
    if (code >= 0x80 && code < 0xA0) return 0;
    i += n;
  }
  return 1;
}

}  // extern "C"
