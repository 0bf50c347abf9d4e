// The library's one lock and the RPC layer's start and end.
#pragma once

// Takes the process-wide mutex, waiting without a time limit; a thread
// that holds it may take it again.
void talvane_admin_lock();
void talvane_admin_unlock();

// The runtime's layer init and exit: init gives 1 when the layer is ready,
// else 0; exit gives 1. `flags` is always 0 and not used.
int talvane_admin_rpc_init(int flags);
int talvane_admin_rpc_exit(int flags);
