// Result codes and their messages, word for word as the task server and
// its consoles have always shown them.
#include "core/messages.h"

#include <cstdio>
#include <cstring>

#include "talvane_admin.h"

// Maps a result code to its message and returns a string literal, which must be neither freed nor
// written. Null means no message; GetTalvaneAdminErrorMessage then makes one from the number. A
// new enumerator needs a case here, and one outside -256 to 255 needs the range test widened too,
// or the test returns null before the switch sees it.
const char* talvane_admin_message_text(int32_t code) {
  // The enum holds every value from -256 to 255 (its enumerators need nine
  // bits); no other code has a message.
  if (code < -256 || code > 255) return nullptr;
  // No default: a code of the enum without its message here is a
  // compiler warning (an error under -Werror).
  // Each message stays on one line, as it reads.
  // clang-format off
  switch (static_cast<TalvaneAdminStatus>(code)) {
    case TALVANE_ADMIN_OK:
      return "No error.";
    case TALVANE_ADMIN_E_ENVIRONMENT:
      return "Cannot get environment variables ORVEL_GROUP_NAME or TALVANE_VERSION.";
    case TALVANE_ADMIN_E_REGISTRY_OPEN:
      return "Cannot open the registry.";
    case TALVANE_ADMIN_E_SYSTEM_ACCOUNT_OPEN:
      return "Cannot open key TALVANE_SYSTEM_ACCOUNT.";
    case TALVANE_ADMIN_E_SYSTEM_ACCOUNT_CREATE:
      return "Cannot create key TALVANE_SYSTEM_ACCOUNT.";
    // The frame returns this (-105) when either cached name is still null after one refresh; the
    // refresh does not pass on the look-up's own result. A name that is present but empty ends in
    // TALVANE_ADMIN_E_ENCODE instead, since the encoder refuses length 0.
    case TALVANE_ADMIN_E_NAME_BLANK:
      return "Domain or user name is blank.";
    case TALVANE_ADMIN_E_SYSTEM_ACCOUNT_UPDATE:
      return "Cannot update key TALVANE_SYSTEM_ACCOUNT.";
    case TALVANE_ADMIN_E_SERVICE_ACCOUNT_QUERY:
      return "Cannot query the task server service account.";
    case TALVANE_ADMIN_E_RPC_INIT:
      return "Failed to initialize the RPC layer.";
    case TALVANE_ADMIN_E_RPC_EXIT:
      return "Failed to uninitialize the RPC layer.";
    // Six failed opens in a row lead here (-110): the first five return TALVANE_ADMIN_E_RETRY and
    // raise open_failures to 5, the sixth finds 5, returns this code and starts again from 0. An
    // open that succeeds also sets the count to 0.
    case TALVANE_ADMIN_E_TRANSPORT_OPEN:
      return "Failed to open RPC transport.";
    case TALVANE_ADMIN_E_TRANSPORT_CLOSE:
      return "Failed to close RPC transport.";
    case TALVANE_ADMIN_E_LEGACY_IDENTITY:
      return "Failed to get the current domain and user name on Win95.";
    case TALVANE_ADMIN_E_PROCESS_TOKEN:
      return "Failed to open the current process token.";
    case TALVANE_ADMIN_E_THREAD_TOKEN:
      return "Failed to open the current thread token.";
    case TALVANE_ADMIN_E_TOKEN_INFO:
      return "Failed to get the token information of the current thread or process.";
    // Two paths end here (-116): the frame's guard turns std::bad_alloc from call_memory into it,
    // and a decode that got null from reply_memory reports it as kOutOfMemory.
    case TALVANE_ADMIN_E_NO_MEMORY:
      return "Failed to allocate memory.";
    case TALVANE_ADMIN_E_ACCOUNT_LOOKUP:
      return "Failed to look up the account information.";
    case TALVANE_ADMIN_E_MUTEX_CREATE:
      return "Failed to create the mutex for Task Server.";
    case TALVANE_ADMIN_E_NOT_SYSTEM_ACCOUNT:
      return "Current user is not the Talvane System Account.  Access denied.";
    // Covers the request side (-120): arguments that do not encode, and a name whose Base64 text
    // passes 255 characters. A name of 189 bytes makes 252 characters and fits; 190 bytes make 256
    // and do not.
    case TALVANE_ADMIN_E_ENCODE:
      return "failed to encode the input string";
    case TALVANE_ADMIN_E_DECODE:
      return "failed to decode the input string";
    // Once a reply has decoded, call_and_copy returns its status unchanged, so codes in this
    // switch can come from the server too. A status without a case here shows as an unknown error
    // with its number.
    case TALVANE_ADMIN_E_START_IN_PROGRESS:
      return "cannot perform the requested action since Talvane start is in progress";
    case TALVANE_ADMIN_E_SHUTDOWN_IN_PROGRESS:
      return "cannot perform the requested action since Talvane shutdown is in progress";
    case TALVANE_ADMIN_E_ALREADY_LOCKED:
      return "Talvane service is already locked exclusively";
    case TALVANE_ADMIN_E_WRONG_LOCK_ID:
      return "cannot release exclusive lock due to different lock id";
    case TALVANE_ADMIN_E_LOCKED_EXCLUSIVE:
      return "cannot perform the requested action since Talvane service is already locked for exclusive use";
    case TALVANE_ADMIN_E_TASK_NOT_REGISTERED:
      return "task is not in registered task list";
    // The text names the server, but the library also returns this code (-128) for a processor
    // fault or an exception other than std::bad_alloc inside the guard, and for a procedure number
    // without a table entry.
    case TALVANE_ADMIN_E_SYSTEM:
      return "general system error by the task server";
    case TALVANE_ADMIN_E_ACCESS_DENIED:
      return "the users access permission does not allow the operation";
    case TALVANE_ADMIN_E_TSK_SAVE_EXIT:
      return "TSK_SAVE failed to exit";
    case TALVANE_ADMIN_E_NO_EXCLUSIVE_LOCK:
      return "no exclusive lock hold by this process";
    case TALVANE_ADMIN_E_SUBSYSTEM_NOT_REGISTERED:
      return "this SubSystem is not registered";
    case TALVANE_ADMIN_E_TASK_LIST_READ:
      return "cannot read the registered task list";
    case TALVANE_ADMIN_E_STRING_SIZE:
      return "input string size is not big enough";
    case TALVANE_ADMIN_E_TASK_LIST_PACK:
      return "cannot pack the registered task list";
    case TALVANE_ADMIN_E_TASK_LIST_UNPACK:
      return "cannot unpack the registered task list";
    case TALVANE_ADMIN_E_SUBSYSTEM_LIST_READ:
      return "cannot read the subsystem list from registry";
    case TALVANE_ADMIN_E_TASK_DISABLED:
      return "task is disabled";
    case TALVANE_ADMIN_E_TASK_NOT_RUNNING_LIST:
      return "task is not in the running task list";
    case TALVANE_ADMIN_E_TASK_NOT_EXTERNAL:
      return "task is not an valid external task";
    case TALVANE_ADMIN_E_STOP_TASK:
      return "error in stop task request";
    case TALVANE_ADMIN_E_TASK_NOT_RUNNING:
      return "task is not currently running";
    case TALVANE_ADMIN_E_TASK_NOT_KILLABLE:
      return "task cannot be killed";
    case TALVANE_ADMIN_E_NO_COMMAND_LINE:
      return "command line should be defined";
    case TALVANE_ADMIN_E_TASK_EXISTS:
      return "task already exists";
    case TALVANE_ADMIN_E_INSERT_POSITION:
      return "inserting tasks to a given location is not supported yet";
    // A call returns this (-147) when its reply holds more than the room the caller's size or
    // count gave. GetTalvaneAdminErrorMessage does not use it: a short buffer there gets a cut
    // text.
    case TALVANE_ADMIN_E_BUFFER_TOO_SMALL:
      return "input buffer is too small";
    case TALVANE_ADMIN_E_LOCAL_RIGHTS_COINIT:
      return "failed to CoInitializeEx when getting local rights list";
    case TALVANE_ADMIN_E_RIGHT_NAME_TOO_LONG:
      return "one of the RIGHT strings is too long";
    case TALVANE_ADMIN_E_LOCAL_RIGHTS_SERVER:
      return "failed to instantiate ZoTalvaneServer when getting local rights list";
    case TALVANE_ADMIN_E_LOCAL_RIGHTS_DATABASE:
      return "failed to get IZoTalvaneDatabase when getting local rights list";
    case TALVANE_ADMIN_E_LOCAL_RIGHTS_EMPTY:
      return "failed with an empty rights list when getting local rights list";
    case TALVANE_ADMIN_E_LOCAL_ACL_GET_COINIT:
      return "failed to CoInitializeEx when getting local databse ACL";
    case TALVANE_ADMIN_E_LOCAL_ACL_GET_SERVER:
      return "failed to instantiate ZoTalvaneServer when getting local databse ACL";
    case TALVANE_ADMIN_E_LOCAL_ACL_GET_DATABASE:
      return "failed to get IZoTalvaneDatabase  when getting local databse ACL";
    case TALVANE_ADMIN_E_ROLE_NAME_TOO_LONG:
      return "one of the Role Names is too long";
    case TALVANE_ADMIN_E_LOCAL_ACL_SET_COINIT:
      return "failed to CoInitializeEx when setting local databse ACL";
    case TALVANE_ADMIN_E_LOCAL_ACL_SET_SERVER:
      return "failed to instantiate ZoTalvaneServer when setting local databse ACL";
    case TALVANE_ADMIN_E_LOCAL_ACL_SET_DATABASE:
      return "failed to get IZoTalvaneDatabase when setting local databse AC";
    case TALVANE_ADMIN_E_LOCAL_ACL_SET_STREAM:
      return "failed to get IPersistStreamInitPtr when setting local databse ACL";
    case TALVANE_ADMIN_E_USER_WITHOUT_ROLES:
      return "current user does not belong to any roles";
    case TALVANE_ADMIN_E_NO_CHANGE_SECURITY_RIGHT:
      return "current user has to have Change DB Security right";
    case TALVANE_ADMIN_E_OWNER_WITHOUT_ROLES:
      return "the task server owner does not belong to any roles";
    case TALVANE_ADMIN_E_OWNER_WITHOUT_BYPASS:
      return "the owner of task server needs to have Bypass Right";
    case TALVANE_ADMIN_E_LOCAL_ROLES_COINIT:
      return "failed to CoInitializeEx when getting local roles list";
    case TALVANE_ADMIN_E_LOCAL_ROLES_ADMIN:
      return "failed to instantiate ZoSecurityAdmin when getting local roles list";
    case TALVANE_ADMIN_E_LOCAL_ROLES_EMPTY:
      return "failed with an empty roles list when getting local roles list";
    case TALVANE_ADMIN_E_LOCAL_ROLES_TRUSTEES:
      return "failed at GetTrusteeList when getting local roles list";
    case TALVANE_ADMIN_E_REFRESH_COINIT:
      return "failed to CoInitializeEx when refreshing roles list";
    case TALVANE_ADMIN_E_REFRESH_AUTHORIZATION:
      return "failed to instantiate PexAuthorization when refreshing roles list";
    case TALVANE_ADMIN_E_REFRESH_CACHE_INIT:
      return "failed to init cache when refreshing roles list";
    case TALVANE_ADMIN_E_REFRESH_FAILED:
      return "failed to refresh when refreshing roles list";
    case TALVANE_ADMIN_E_REFRESH_UNSUPPORTED:
      return "roles list refresh is not supported in this server";
    case TALVANE_ADMIN_E_LOCAL_ROLES_COUNT:
      return "failed to get number of roles from cache when getting local roles list";
    case TALVANE_ADMIN_E_BPC_WORKSPACE_READ:
      return "cannot read the BPC workspace string from the registry";
    case TALVANE_ADMIN_E_BPC_ACTIVE_DATE_READ:
      return "cannot read the BPC active date string from the registry";
    case TALVANE_ADMIN_E_BPC_WORKSPACE_UPDATE:
      return "cannot update the BPC workspace string in the registry";
    case TALVANE_ADMIN_E_BPC_ACTIVE_DATE_UPDATE:
      return "cannot update the BPC active date string in the registry";
    case TALVANE_ADMIN_E_DBCLOCK_STATUS:
      return "Cannot get status of TSK_DBCLOCK.";
    // The frame returns this (-180) for a call that timed out or broke and for the first five
    // failed opens in a row. A request is sent once, so the caller decides whether to repeat it;
    // after a timeout the server may already have carried it out.
    case TALVANE_ADMIN_E_RETRY:
      return "do retry";
    // The longest text here: 180 characters, so a buffer of 181 bytes takes any message of this
    // switch whole.
    case TALVANE_ADMIN_E_FAILOVER_CLUSTER:
      return "The start or stop action is not available from this application because the server currently belongs to a failover cluster.  Instead, please use the Brenmoor Cluster Administrator.";
    case TALVANE_ADMIN_E_ADMINISTRATOR_VERSION:
      return "Need Talvane Administrator V8.4 or later for this operation.";
  }
  // clang-format on
  return nullptr;
}

// Copies the message of a code into the caller's buffer. *messageSize counts bytes with the NUL
// both ways: the room on entry, the bytes used on return. With a null pointer nothing is written,
// and there is no result to tell the caller so.
extern "C" void TALVANE_ADMIN_CALL GetTalvaneAdminErrorMessage(int32_t code, char* message,
                                                               uint32_t* messageSize) {
  if (messageSize == nullptr || message == nullptr) return;
  uint32_t room = *messageSize;
  if (room == 0) return;  // no room: nothing is written
  char work[2048];
  const char* text = talvane_admin_message_text(code);
  // A code outside the range and one inside it without a case both land here: -300 gives "unknown
  // error = -300".
  if (text == nullptr) {
    std::snprintf(work, sizeof work, "unknown error = %d", static_cast<int>(code));
    text = work;
  }
  size_t length = std::strlen(text);
  // Strictly less, so that the NUL fits: "No error." has 9 characters and needs a room of 10.
  if (length < room) {
    std::memcpy(message, text, length + 1);
    *messageSize = static_cast<uint32_t>(length + 1);
  } else {
    // The length is at least room here, so the source holds room - 1 characters. *messageSize
    // stays as given, which is the count of bytes written: room 9 gives "No error" and a NUL.
    std::memcpy(message, text, room - 1);
    message[room - 1] = '\0';
  }
}
