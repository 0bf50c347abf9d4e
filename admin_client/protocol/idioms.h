// Former name of protocol/record_items.h, kept for the simulator's sources
// until they include the new name.
#pragma once

#include "protocol/record_items.h"
