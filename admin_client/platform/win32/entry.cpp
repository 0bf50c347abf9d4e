// The entry routine's four reasons, the two identity slots and the
// process-wide mutex.
//
// In the static library the entry routine runs from a TLS callback before
// the C runtime starts, so every object here is initialised at compile time.

#include <windows.h>

#include <cstdlib>

#include "../entry_counts.h"
#include "../platform.h"
#include "internal.h"

namespace talvane::platform {
namespace {

// TLS_OUT_OF_INDEXES marks a slot that is not allocated. The helpers below test for it, so before
// attach and after detach a read gives null and a store does nothing.
DWORD domain_index = TLS_OUT_OF_INDEXES;
DWORD user_index = TLS_OUT_OF_INDEXES;
HANDLE admin_mutex = nullptr;

// Nothing reads this pointer; the attribute keeps it in the object file, and with it the reference
// to entry_anchor.
__attribute__((used)) void (*const keep_entry)() = &win32::entry_anchor;

char* slot_value(DWORD index) {
  return index == TLS_OUT_OF_INDEXES ? nullptr : static_cast<char*>(TlsGetValue(index));
}

void set_slot_value(DWORD index, char* value) {
  if (index != TLS_OUT_OF_INDEXES) {
    TlsSetValue(index, value);
  }
}

// Works on the calling thread's value and releases it with std::free, so a stored pointer must
// come from malloc or its kin. The slot is cleared afterwards, so a second pass finds null and
// neither frees nor counts again.
void free_slot_value(DWORD index) {
  char* value = slot_value(index);
  if (value != nullptr) {
    std::free(value);
    TlsSetValue(index, nullptr);
    count_freed_value();
  }
}

void release_slot(DWORD& index) {
  if (index != TLS_OUT_OF_INDEXES) {
    TlsFree(index);
    index = TLS_OUT_OF_INDEXES;
  }
}

// Takes the slots, then the mutex, then the fault guard, and stops at the first that fails. The
// static library's TLS callback drops this result; there a missing slot or mutex still shows
// through loaded().
BOOL process_attach() {
  domain_index = TlsAlloc();
  if (domain_index == TLS_OUT_OF_INDEXES) {
    return FALSE;
  }
  user_index = TlsAlloc();
  if (user_index == TLS_OUT_OF_INDEXES) {
    return FALSE;
  }
  TlsSetValue(domain_index, nullptr);
  TlsSetValue(user_index, nullptr);
  if (admin_mutex == nullptr) {
    admin_mutex = CreateMutexA(nullptr, FALSE, nullptr);
    if (admin_mutex == nullptr) {
      return FALSE;
    }
  }
  return win32::install_fault_guard() ? TRUE : FALSE;
}

void process_detach() {
  // The values must go before the indexes: once release_slot has reset an index, slot_value
  // returns null and the block could no longer be found.
  free_slot_value(domain_index);
  free_slot_value(user_index);
  release_slot(domain_index);
  release_slot(user_index);
  if (admin_mutex != nullptr) {
    CloseHandle(admin_mutex);
    admin_mutex = nullptr;
  }
  win32::remove_fault_guard();
}

}  // namespace

namespace win32 {

BOOL on_entry(HINSTANCE, DWORD reason, LPVOID) {
  count_entry(static_cast<int>(reason));
  switch (reason) {
    case DLL_PROCESS_ATTACH:
      return process_attach();
    case DLL_THREAD_ATTACH:
      set_slot_value(domain_index, nullptr);
      set_slot_value(user_index, nullptr);
      return TRUE;
    // Arrives on the exiting thread itself, so the values freed are that thread's own.
    case DLL_THREAD_DETACH:
      free_slot_value(domain_index);
      free_slot_value(user_index);
      return TRUE;
    case DLL_PROCESS_DETACH:
      process_detach();
      return TRUE;
    default:
      return TRUE;
  }
}

}  // namespace win32

bool loaded() {
  return domain_index != TLS_OUT_OF_INDEXES && user_index != TLS_OUT_OF_INDEXES &&
         admin_mutex != nullptr;
}

// A Windows mutex: the thread that holds it may take it again.
void mutex_lock() {
  if (admin_mutex != nullptr) {
    WaitForSingleObject(admin_mutex, INFINITE);
  }
}

void mutex_unlock() {
  if (admin_mutex != nullptr) {
    ReleaseMutex(admin_mutex);
  }
}

char* domain_slot() { return slot_value(domain_index); }
char* user_slot() { return slot_value(user_index); }
// Storing overwrites the pointer without freeing the old value, which the caller must release
// first if it owns one.
void set_domain_slot(char* value) { set_slot_value(domain_index, value); }
void set_user_slot(char* value) { set_slot_value(user_index, value); }

}  // namespace talvane::platform
