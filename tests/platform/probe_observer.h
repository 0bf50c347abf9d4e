// What the Windows unload probe hands its observer DLL: entry points of the
// probe DLL, read at process detach.
#pragma once

#include <cstdint>

struct ProbeWatch {
  uint32_t (*freed)();
  int (*loaded)();
  uint32_t (*notifications)(int reason);
  uint32_t freed_before_exit;
};

extern "C" void probe_observe(const ProbeWatch* what);
