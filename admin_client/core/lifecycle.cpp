/*
 * Takes and gives back the platform mutex and starts and stops the RPC layer; while
 * platform::loaded() is false, both lock and unlock do nothing.
 */
#include "core/lifecycle.h"

#include "core/call_memory.h"
#include "oncrpc/client.h"
#include "platform/platform.h"
#include "talvane_admin.h"

void talvane_admin_lock() {
  // The outcome of the wait is not examined; the platform mutex does not throw.
  if (talvane::platform::loaded()) talvane::platform::mutex_lock();
}

void talvane_admin_unlock() {
  if (talvane::platform::loaded()) talvane::platform::mutex_unlock();
}

int talvane_admin_rpc_init(int) { return oncrpc::layer_init(0) != 0 ? 1 : 0; }

int talvane_admin_rpc_exit(int) {
  oncrpc::layer_exit();
  return 1;
}

extern "C" int32_t TALVANE_ADMIN_CALL InitializeTalvaneAdmin(void) {
  return talvane_admin_rpc_init(0) == 1 ? TALVANE_ADMIN_OK : TALVANE_ADMIN_E_RPC_INIT;
}

extern "C" int32_t TALVANE_ADMIN_CALL UninitializeTalvaneAdmin(void) {
  talvane_admin_rpc_exit(0);
  talvane_admin_lock();
  // Under the lock because a running export may take or replace the kept block in take_block and
  // release_call_memory.
  talvane::release_kept_memory();
  talvane_admin_unlock();
  return TALVANE_ADMIN_OK;
}
