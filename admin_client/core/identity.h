// The calling thread's domain and user names, looked up once per thread.
#pragma once

#include <cstdint>

// The thread's cached name, filling the cache first while it is empty;
// null when no name could be found.
const char* talvane_admin_domain_name();
const char* talvane_admin_user_name();

// Both names for one request: one refresh when either is missing, then
// both read; either may be null. The frame takes the names through this
// alone, since a refresh frees the values a getter had handed out.
void talvane_admin_caller_names(const char** domain, const char** user);

// Looks both names up and makes heap copies of them the thread's cache
// (both null when the look-up fails). Returns 0.
int32_t talvane_admin_refresh_identity();
