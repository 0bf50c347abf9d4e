// The C++ layer compiles under later standards too, with stricter warnings
// than the project's (built as C++20 and, where the compiler has it, C++23).
#include "talvane_admin.hpp"

static_assert(__cplusplus >= 202002L, "built as C++20 or later");

int talvane_hpp_later_std_probe() {
  talvane::admin::StatusWord s = talvane::admin::unmask(9);
  return s.bit0 + s.bit3;
}
