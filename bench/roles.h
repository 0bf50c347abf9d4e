// The 10,000-entry roles list every list benchmark uses, its reply as the
// project's record routine encodes it, and the floor's conversion of one
// entry from the wire. Free of sockets and processes, so that the Windows
// cross build's list_decode takes it as it is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "oncrpc/big_endian.h"
#include "talvane_admin.h"

namespace bench {

constexpr uint32_t kRoleCount = 10000;

// `count` roles entries, and the result record of procedure 37 that
// carries them, encoded by the project's own record routine (what follows
// the reply's accept state), as the simulator sends it.
std::vector<RoleEntryEx> make_roles(uint32_t count);
std::vector<uint8_t> roles_reply(const std::vector<RoleEntryEx>& entries);

// One RoleEntryEx from its 264 bytes on the wire (64 character units, two
// integers). Each name byte is the last of its unit on the wire, the high
// byte of the unit loaded as a word; the loop is written so that the
// compiler vectorises it in the build's own flags (-O2's cost model as
// well as -O3's): the unit loaded as a word, not as a byte at a stride of
// four, and the record not overlapping the bytes.
constexpr size_t kRoleEntryExWire = 64 * 4 + 8;
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "the floor reads units as little-endian words");
inline void role_from_wire(const uint8_t* __restrict p, RoleEntryEx* __restrict e) {
  for (int k = 0; k < 64; ++k) {
    uint32_t unit;
    std::memcpy(&unit, p + k * 4, 4);
    e->name[k] = static_cast<char>(unit >> 24);
  }
  e->value1 = static_cast<int32_t>(oncrpc::load_be32(p + 256));
  e->value2 = static_cast<int32_t>(oncrpc::load_be32(p + 260));
}

}  // namespace bench
