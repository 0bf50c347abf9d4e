// What run_guarded does on every platform once its recovery point is set
// (sigsetjmp or setjmp, which must stand in run_guarded's own frame): arm
// the thread's guard, run fn, and put the outer guard back however fn
// ends. A fault jumps from inside fn back to the recovery point, past
// this frame, which holds nothing to destroy.
#pragma once

namespace talvane::platform {

template <class Guard>
bool run_armed(Guard& guard, void (*arm)(Guard*), void (*fn)(void*), void* context) {
  arm(&guard);
  try {
    fn(context);
  } catch (...) {
    arm(guard.outer);
    throw;
  }
  arm(guard.outer);
  return true;
}

}  // namespace talvane::platform
