// The packed status word, the database status and state, and the local
// split of a packed status word.
#include "core/call.h"
#include "protocol/common_records.h"
#include "service/service_calls.h"
#include "talvane_admin.h"

using namespace talvane;

// A 0 in statusWord does not by itself prove that a value came, because reading_export stores 0
// there before the call.
extern "C" int32_t TALVANE_ADMIN_CALL CheckRemoteAllStatuses(const char* server, int32_t,
                                                             int32_t* statusWord) {
  return service::reading_export(server, kProcCheckAllStatuses, statusWord);
}

extern "C" int32_t TALVANE_ADMIN_CALL CheckRemoteTalvaneStatus(const char* server, int32_t,
                                                               int32_t* databaseStatus) {
  return service::reading_export(server, kProcCheckTalvaneStatus, databaseStatus);
}

extern "C" int32_t TALVANE_ADMIN_CALL GetRemoteTalvaneState(const char* server, int32_t,
                                                            int32_t* state) {
  return service::reading_export(server, kProcGetTalvaneState, state);
}

// Unlike the three readings, the state goes in by value, and nothing comes back but the return
// code. The unnamed second argument is not used.
extern "C" int32_t TALVANE_ADMIN_CALL SetRemoteTalvaneState(const char* server, int32_t,
                                                            int32_t state) {
  return value_export(server, kProcSetTalvaneState, state);
}

// Bit 0, bits 1 and 2, bit 3; bits 4 to 31 carry nothing. A null pointer
// receives nothing.
extern "C" int32_t TALVANE_ADMIN_CALL UnmaskTalvaneStatuses(int32_t statusWord,
                                                            int32_t* statusBits1To2,
                                                            int32_t* statusBit0,
                                                            int32_t* statusBit3) {
  // The outputs are not in bit order: bits 1 and 2 come first in the parameter list, then bit 0,
  // then bit 3. For 13, binary 1101, bit 3 gives 1, bit 0 gives 1, and bits 1 and 2 give (13 >> 1)
  // & 3 = 2. The unsigned copy keeps the sign of a negative word out of the shifts.
  uint32_t word = static_cast<uint32_t>(statusWord);
  if (statusBit3 != nullptr) *statusBit3 = static_cast<int32_t>((word >> 3) & 1u);
  if (statusBit0 != nullptr) *statusBit0 = static_cast<int32_t>(word & 1u);
  if (statusBits1To2 != nullptr) *statusBits1To2 = static_cast<int32_t>((word >> 1) & 3u);
  return 0;
}
