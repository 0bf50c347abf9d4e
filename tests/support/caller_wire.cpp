/*
 * Builds the expected credential bytes independently of the library's own encoder, so that a test
 * can compare the two. The names are encoded first, then lengths and body are derived from the
 * same strings.
 */
#include "caller_wire.h"

#include "core/identity.h"

namespace testsupport {

std::string base64(const std::string& in) {
  static const char a[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  // Adding to i, not subtracting from the size, keeps empty input from wrapping.
  for (; i + 2 < in.size(); i += 3) {
    unsigned v = static_cast<unsigned char>(in[i]) << 16 |
                 static_cast<unsigned char>(in[i + 1]) << 8 | static_cast<unsigned char>(in[i + 2]);
    out += {a[v >> 18], a[(v >> 12) & 63], a[(v >> 6) & 63], a[v & 63]};
  }
  // For "test", the loop gives "dGVz" and the leftover "t" gives "dA==".
  if (in.size() - i == 1) {
    unsigned v = static_cast<unsigned char>(in[i]) << 16;
    out += {a[v >> 18], a[(v >> 12) & 63], '=', '='};
  } else if (in.size() - i == 2) {
    unsigned v = static_cast<unsigned char>(in[i]) << 16 | static_cast<unsigned char>(in[i + 1])
                                                               << 8;
    out += {a[v >> 18], a[(v >> 12) & 63], a[(v >> 6) & 63], '='};
  }
  return out;
}

CallerWire caller_wire() {
  std::string domain = base64(talvane_admin_domain_name());
  std::string user = base64(talvane_admin_user_name());
  CallerWire w;
  // Lengths include the closing NUL: "dGVzdA==" counts as 9, matching the body.
  w.lengths =
      words({static_cast<uint32_t>(domain.size() + 1), static_cast<uint32_t>(user.size() + 1)});
  w.body =
      words({0}) + counted(domain + std::string(1, '\0')) + counted(user + std::string(1, '\0'));
  return w;
}

}  // namespace testsupport
