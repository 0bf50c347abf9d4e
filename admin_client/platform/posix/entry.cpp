// Load and unload routines, the two identity slots and the process-wide
// mutex. The slots are pthread keys whose destructors free a thread's
// values when it ends; the unload routine frees the unloading thread's.

#include <pthread.h>

#include <atomic>
#include <cstdlib>

#include "../entry_counts.h"
#include "../platform.h"
#include "internal.h"

namespace talvane::platform {
namespace {

pthread_key_t domain_key;
pthread_key_t user_key;
bool keys_made = false;

pthread_mutex_t admin_mutex;
bool mutex_made = false;

std::atomic<bool> is_loaded{false};

void free_value(void* value) {
  if (value != nullptr) {
    std::free(value);
    count_freed_value();
  }
}

void free_thread_value(pthread_key_t key) {
  void* value = pthread_getspecific(key);
  if (value != nullptr) {
    pthread_setspecific(key, nullptr);
    free_value(value);
  }
}

char* slot_value(pthread_key_t key) {
  return keys_made ? static_cast<char*>(pthread_getspecific(key)) : nullptr;
}

void set_slot_value(pthread_key_t key, char* value) {
  if (keys_made) {
    pthread_setspecific(key, value);
  }
}

bool make_keys() {
  if (pthread_key_create(&domain_key, free_value) != 0) {
    return false;
  }
  if (pthread_key_create(&user_key, free_value) != 0) {
    pthread_key_delete(domain_key);
    return false;
  }
  return true;
}

bool make_mutex() {
  pthread_mutexattr_t attr;
  if (pthread_mutexattr_init(&attr) != 0) {
    return false;
  }
  bool made = pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE) == 0 &&
              pthread_mutex_init(&admin_mutex, &attr) == 0;
  pthread_mutexattr_destroy(&attr);
  return made;
}

__attribute__((constructor)) void on_load() {
  count_entry(1);  // as a process attach
  keys_made = make_keys();
  mutex_made = make_mutex();
  posix::install_fault_handlers();
  is_loaded.store(keys_made && mutex_made);
}

// The mutex is left in place: threads still running at exit may hold it.
__attribute__((destructor)) void on_unload() {
  count_entry(0);  // as a process detach
  is_loaded.store(false);
  posix::restore_fault_handlers();
  if (keys_made) {
    free_thread_value(domain_key);
    free_thread_value(user_key);
    keys_made = false;
    pthread_key_delete(domain_key);
    pthread_key_delete(user_key);
  }
}

}  // namespace

namespace posix {
const char entry_anchor = 0;
}  // namespace posix

bool loaded() { return is_loaded.load(); }

void mutex_lock() {
  if (mutex_made) {
    pthread_mutex_lock(&admin_mutex);
  }
}

void mutex_unlock() {
  if (mutex_made) {
    pthread_mutex_unlock(&admin_mutex);
  }
}

char* domain_slot() { return slot_value(domain_key); }
char* user_slot() { return slot_value(user_key); }
void set_domain_slot(char* value) { set_slot_value(domain_key, value); }
void set_user_slot(char* value) { set_slot_value(user_key, value); }

}  // namespace talvane::platform
