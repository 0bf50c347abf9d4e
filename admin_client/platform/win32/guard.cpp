// Fault guard: a vectored exception handler that, for a thread with an
// armed guard, resumes the thread in a stub that longjmps back to the
// innermost guard. Other threads' exceptions pass on untouched.

#include <windows.h>

#include <csetjmp>
#include <cstdint>

#include "../guarded_run.h"
#include "../platform.h"
#include "internal.h"

#if !defined(__i386__)
#error "the fault guard resumes through Eip: 32-bit x86 only"
#endif

namespace talvane::platform {
namespace {

struct Guard {
  jmp_buf env;
  Guard* outer;
};

// The innermost armed guard of each thread lives in a TLS slot rather than
// in a thread_local: MinGW's thread_local allocates on a thread's first
// use, which must not happen inside the exception handler.
DWORD guard_index = TLS_OUT_OF_INDEXES;
PVOID handler = nullptr;

__attribute__((used)) void (*const keep_entry)() = &win32::entry_anchor;

constexpr DWORD kDirectionFlag = 0x400;

Guard* armed_guard() {
  DWORD lastError = GetLastError();
  Guard* guard = static_cast<Guard*>(TlsGetValue(guard_index));
  SetLastError(lastError);
  return guard;
}

void arm(Guard* guard) { TlsSetValue(guard_index, guard); }

// Entered in place of the faulting instruction, on the faulting stack.
[[noreturn]] __attribute__((force_align_arg_pointer, noinline)) void recover() {
  longjmp(armed_guard()->env, 1);
}

LONG CALLBACK on_exception(EXCEPTION_POINTERS* exception) {
  switch (exception->ExceptionRecord->ExceptionCode) {
    case EXCEPTION_ACCESS_VIOLATION:
    case EXCEPTION_IN_PAGE_ERROR:
    case EXCEPTION_ILLEGAL_INSTRUCTION:
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
      break;
    default:
      return EXCEPTION_CONTINUE_SEARCH;
  }
  if (guard_index == TLS_OUT_OF_INDEXES || armed_guard() == nullptr) {
    return EXCEPTION_CONTINUE_SEARCH;
  }
  CONTEXT* context = exception->ContextRecord;
  context->Eip = static_cast<DWORD>(reinterpret_cast<uintptr_t>(&recover));
  context->EFlags &= ~kDirectionFlag;
  return EXCEPTION_CONTINUE_EXECUTION;
}

}  // namespace

namespace win32 {

bool install_fault_guard() {
  if (guard_index == TLS_OUT_OF_INDEXES) {
    guard_index = TlsAlloc();
    if (guard_index == TLS_OUT_OF_INDEXES) {
      return false;
    }
  }
  if (handler == nullptr) {
    handler = AddVectoredExceptionHandler(1, on_exception);
  }
  return handler != nullptr;
}

void remove_fault_guard() {
  if (handler != nullptr) {
    RemoveVectoredExceptionHandler(handler);
    handler = nullptr;
  }
  if (guard_index != TLS_OUT_OF_INDEXES) {
    TlsFree(guard_index);
    guard_index = TLS_OUT_OF_INDEXES;
  }
}

}  // namespace win32

// Before load and after unload there is no handler: fn runs unguarded.
bool run_guarded(void (*fn)(void*), void* context) {
  if (guard_index == TLS_OUT_OF_INDEXES) {
    fn(context);
    return true;
  }
  Guard guard;
  guard.outer = armed_guard();
  if (setjmp(guard.env) != 0) {
    arm(guard.outer);
    return false;
  }
  return run_armed(guard, arm, fn, context);
}

}  // namespace talvane::platform
