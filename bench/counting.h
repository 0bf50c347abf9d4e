// Heap accounting of the calling thread (see counting.cpp).
#pragma once

#include <cstdint>

extern "C" {

struct heap_counts {
  int64_t allocations;  // malloc, calloc, realloc and the aligned kinds
  int64_t held;         // bytes held now, net of frees, since the start
  int64_t peak;         // the most `held` reached
};

void heap_counting_start(void);
heap_counts heap_counting_stop(void);

}  // extern "C"
