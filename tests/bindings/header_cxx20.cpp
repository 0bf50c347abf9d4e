// The C++ layer compiles under a later standard too (built as C++20).
#include "talvane_admin.hpp"

static_assert(__cplusplus >= 202002L, "built as C++20");

int talvane_hpp_cxx20_probe() {
  talvane::admin::StatusWord s = talvane::admin::unmask(9);
  return s.bit0 + s.bit3;
}
