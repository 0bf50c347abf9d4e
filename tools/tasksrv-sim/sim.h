// What a family's handlers see of the task server simulator: the admin
// program on loopback, with state that the procedures change and faults
// that tests can ask for.
#pragma once

#include "exchange.h"
#include "host.h"
#include "log.h"
#include "registry.h"
#include "state_file.h"
#include "state_json.h"
