/*
 * Checks how GetTalvaneAdminErrorMessage turns a numeric code into text in a buffer the caller
 * owns. The size argument goes in as the room available and comes back as the bytes used, the NUL
 * included, so it has to be set again before a call that needs a different room. A helper makes
 * one call on a prefilled buffer and returns a string; the table, fallback and truncation tests go
 * through it. The last two tests call the function directly, because they look at bytes that such
 * a string would not show.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "talvane_admin.h"

namespace {

// Runs one lookup and returns the text up to the first NUL, leaving the updated size with the
// caller. On entry *size must be from 1 to 600: with 0 nothing is written, and the string
// constructor would search past the end of the buffer for a NUL.
std::string message(int32_t code, uint32_t* size) {
  char buffer[600];
  // With the buffer full of x, the terminator has to come from the call itself; a zero byte left
  // on the stack could otherwise pass for it.
  std::memset(buffer, 'x', sizeof buffer);
  GetTalvaneAdminErrorMessage(code, buffer, size);
  return std::string(buffer);
}

// One row of the table. The texts are compared byte for byte, so case, double spaces and spelling
// all count. The codes run from -101 to -180 without a gap, then jump to -185 and -186; a row
// added for -181 or -184 also means taking that code out of the fallback test.
struct Expected {
  int32_t code;
  const char* text;
};

// Typed from the table the consoles show; not generated from the library.
const Expected kTable[] = {
    {0, "No error."},
    {-101, "Cannot get environment variables ORVEL_GROUP_NAME or TALVANE_VERSION."},
    {-102, "Cannot open the registry."},
    {-103, "Cannot open key TALVANE_SYSTEM_ACCOUNT."},
    {-104, "Cannot create key TALVANE_SYSTEM_ACCOUNT."},
    {-105, "Domain or user name is blank."},
    {-106, "Cannot update key TALVANE_SYSTEM_ACCOUNT."},
    {-107, "Cannot query the task server service account."},
    {-108, "Failed to initialize the RPC layer."},
    {-109, "Failed to uninitialize the RPC layer."},
    {-110, "Failed to open RPC transport."},
    {-111, "Failed to close RPC transport."},
    {-112, "Failed to get the current domain and user name on Win95."},
    {-113, "Failed to open the current process token."},
    {-114, "Failed to open the current thread token."},
    {-115, "Failed to get the token information of the current thread or process."},
    {-116, "Failed to allocate memory."},
    {-117, "Failed to look up the account information."},
    {-118, "Failed to create the mutex for Task Server."},
    {-119, "Current user is not the Talvane System Account.  Access denied."},
    {-120, "failed to encode the input string"},
    {-121, "failed to decode the input string"},
    {-122, "cannot perform the requested action since Talvane start is in progress"},
    {-123, "cannot perform the requested action since Talvane shutdown is in progress"},
    {-124, "Talvane service is already locked exclusively"},
    {-125, "cannot release exclusive lock due to different lock id"},
    {-126,
     "cannot perform the requested action since Talvane service is already locked for exclusive "
     "use"},
    {-127, "task is not in registered task list"},
    {-128, "general system error by the task server"},
    {-129, "the users access permission does not allow the operation"},
    {-130, "TSK_SAVE failed to exit"},
    {-131, "no exclusive lock hold by this process"},
    {-132, "this SubSystem is not registered"},
    {-133, "cannot read the registered task list"},
    {-134, "input string size is not big enough"},
    {-135, "cannot pack the registered task list"},
    {-136, "cannot unpack the registered task list"},
    {-137, "cannot read the subsystem list from registry"},
    {-138, "task is disabled"},
    {-139, "task is not in the running task list"},
    {-140, "task is not an valid external task"},
    {-141, "error in stop task request"},
    {-142, "task is not currently running"},
    {-143, "task cannot be killed"},
    {-144, "command line should be defined"},
    {-145, "task already exists"},
    {-146, "inserting tasks to a given location is not supported yet"},
    {-147, "input buffer is too small"},
    {-148, "failed to CoInitializeEx when getting local rights list"},
    {-149, "one of the RIGHT strings is too long"},
    {-150, "failed to instantiate ZoTalvaneServer when getting local rights list"},
    {-151, "failed to get IZoTalvaneDatabase when getting local rights list"},
    {-152, "failed with an empty rights list when getting local rights list"},
    {-153, "failed to CoInitializeEx when getting local databse ACL"},
    {-154, "failed to instantiate ZoTalvaneServer when getting local databse ACL"},
    {-155, "failed to get IZoTalvaneDatabase  when getting local databse ACL"},
    {-156, "one of the Role Names is too long"},
    {-157, "failed to CoInitializeEx when setting local databse ACL"},
    {-158, "failed to instantiate ZoTalvaneServer when setting local databse ACL"},
    {-159, "failed to get IZoTalvaneDatabase when setting local databse AC"},
    {-160, "failed to get IPersistStreamInitPtr when setting local databse ACL"},
    {-161, "current user does not belong to any roles"},
    {-162, "current user has to have Change DB Security right"},
    {-163, "the task server owner does not belong to any roles"},
    {-164, "the owner of task server needs to have Bypass Right"},
    {-165, "failed to CoInitializeEx when getting local roles list"},
    {-166, "failed to instantiate ZoSecurityAdmin when getting local roles list"},
    {-167, "failed with an empty roles list when getting local roles list"},
    {-168, "failed at GetTrusteeList when getting local roles list"},
    {-169, "failed to CoInitializeEx when refreshing roles list"},
    {-170, "failed to instantiate PexAuthorization when refreshing roles list"},
    {-171, "failed to init cache when refreshing roles list"},
    {-172, "failed to refresh when refreshing roles list"},
    {-173, "roles list refresh is not supported in this server"},
    {-174, "failed to get number of roles from cache when getting local roles list"},
    {-175, "cannot read the BPC workspace string from the registry"},
    {-176, "cannot read the BPC active date string from the registry"},
    {-177, "cannot update the BPC workspace string in the registry"},
    {-178, "cannot update the BPC active date string in the registry"},
    {-179, "Cannot get status of TSK_DBCLOCK."},
    {-180, "do retry"},
    {-185,
     "The start or stop action is not available from this application because the server "
     "currently belongs to a failover cluster.  Instead, please use the Brenmoor Cluster "
     "Administrator."},
    {-186, "Need Talvane Administrator V8.4 or later for this operation."},
};

TEST(Messages, EveryCodeOfTheTable) {
  for (const Expected& e : kTable) {
    // Set afresh for each row because the call overwrites it. After "No error." it holds 10, and
    // the next text would be cut to nine characters.
    uint32_t size = 600;
    EXPECT_EQ(message(e.code, &size), e.text) << "code " << e.code;
    EXPECT_EQ(size, std::strlen(e.text) + 1) << "code " << e.code;
  }
}

TEST(Messages, CodesOutsideTheTableGetTheFallback) {
  // The codes sit at the edges of the table: -100 just before -101, -187 just after -186, and -181
  // and -184 at both ends of the gap. INT32_MIN has no positive counterpart in 32 bits, so
  // formatting that first flips the sign would fail on it.
  for (int32_t code : {-187, 5, 1, -100, -181, -184, INT32_MIN, INT32_MAX}) {
    uint32_t size = 600;
    EXPECT_EQ(message(code, &size), "unknown error = " + std::to_string(code));
  }
}

TEST(Messages, TruncationKeepsTheSize) {
  // More room than needed: 100 goes in, and 10 comes back for nine characters and the NUL.
  uint32_t size = 100;
  EXPECT_EQ(message(0, &size), "No error.");
  EXPECT_EQ(size, 10u);

  size = 9;  // exactly the message and its NUL
  EXPECT_EQ(message(-180, &size), "do retry");
  EXPECT_EQ(size, 9u);

  // One byte short of the full text: seven characters and the NUL fit. The size comes back as 8,
  // the bytes written and not the 9 the whole message needs, so a caller cannot learn the missing
  // length from it.
  size = 8;
  EXPECT_EQ(message(-180, &size), "do retr");
  EXPECT_EQ(size, 8u);

  // Room for the terminator alone gives an empty string, and the NUL still counts as one byte.
  size = 1;
  EXPECT_EQ(message(-110, &size), "");
  EXPECT_EQ(size, 1u);
}

TEST(Messages, ZeroSizeWritesNothing) {
  char buffer[4] = {'a', 'b', 'c', 'd'};
  // With no room at all not even a NUL may be written. The array has none of its own, which is why
  // the check below builds its string with an explicit length of 4.
  uint32_t size = 0;
  GetTalvaneAdminErrorMessage(-110, buffer, &size);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(std::string(buffer, 4), "abcd");
}

TEST(Messages, NeverPastTheGivenSize) {
  // The real buffer is larger than the size passed, so a write up to 11 bytes too long lands in
  // memory the test owns and can inspect. With a size of 5, "The " takes indexes 0 to 3 and the
  // NUL index 4; from 5 on the x must survive.
  char buffer[16];
  std::memset(buffer, 'x', sizeof buffer);
  uint32_t size = 5;
  GetTalvaneAdminErrorMessage(-185, buffer, &size);
  EXPECT_EQ(std::string(buffer), "The ");
  for (size_t i = 5; i < sizeof buffer; ++i) EXPECT_EQ(buffer[i], 'x');
}

}  // namespace
