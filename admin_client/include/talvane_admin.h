/*
 * talvane_admin.h - client library for the administration service of a
 * Talvane task server (ONC RPC program 300364, version 1, over TCP).
 *
 * Conventions
 * - Plain C. Every export uses the cdecl calling convention and returns a
 *   32-bit signed result code: 0 for success, a negative TALVANE_ADMIN_*
 *   code otherwise (GetTalvaneAdminErrorMessage describes any code).
 *   GetTalvaneAdminErrorMessage has no result; UnmaskTalvaneStatuses
 *   always returns 0.
 * - Every remote export takes `server` (a NUL-terminated host name) first
 *   and `reserved` (never read) second; RefreshRemoteRolesList takes
 *   `server` alone. Each call opens one connection, sends one request and
 *   closes the connection again. Calls of one process are serialised.
 * - In/out sizes and counts are passed by pointer; a null size pointer
 *   tells the server nothing and receives nothing. Texts and lists from the
 *   server are copied into the caller's buffers once the whole reply has
 *   decoded, never past the room the caller gave, and no terminator is
 *   added. A call that fails writes nothing of the caller's (the presets
 *   some readings store before the call aside).
 * - Call InitializeTalvaneAdmin once before the first remote export and
 *   UninitializeTalvaneAdmin once at the end.
 * - Codes every remote export may return besides the server's `status`:
 *   -180 (no connection, time-out, broken connection: try again), -110
 *   (every sixth failed open in a row), -105 (the caller's names unknown),
 *   -120 (names or arguments that cannot be encoded), -128 (the server
 *   refused the call), -121 (a reply that cannot be decoded), -147 (a reply
 *   that holds more than the caller's room), -116 (memory ran out).
 * - Each export's own contract stands above it: what goes in, what comes
 *   out, what is written before the call, and its own codes.
 */
#ifndef TALVANE_ADMIN_H
#define TALVANE_ADMIN_H

#include <stdint.h>

#if defined(_WIN32)
#define TALVANE_ADMIN_CALL __cdecl
#else
#define TALVANE_ADMIN_CALL
#endif

#if defined(TALVANE_ADMIN_BUILDING) && !defined(_WIN32)
#define TALVANE_ADMIN_API __attribute__((visibility("default")))
#else
#define TALVANE_ADMIN_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Result codes: 0, the codes the task server sends (passed through as
 * they arrive; some the library raises too), and the codes the library
 * raises itself. Each has a message (GetTalvaneAdminErrorMessage). The
 * exports return int32_t; these are its values. Each name is also a
 * macro, so that #ifdef finds it. */
typedef enum TalvaneAdminStatus {
  TALVANE_ADMIN_OK = 0,

  /* Sent by the task server (-112 to -117 are also the identity look-up's
   * own, which an export reports as -105). */
  TALVANE_ADMIN_E_ENVIRONMENT = -101,
  TALVANE_ADMIN_E_REGISTRY_OPEN = -102,
  TALVANE_ADMIN_E_SYSTEM_ACCOUNT_OPEN = -103,
  TALVANE_ADMIN_E_SYSTEM_ACCOUNT_CREATE = -104,
  TALVANE_ADMIN_E_SYSTEM_ACCOUNT_UPDATE = -106,
  TALVANE_ADMIN_E_SERVICE_ACCOUNT_QUERY = -107,
  TALVANE_ADMIN_E_RPC_EXIT = -109,
  TALVANE_ADMIN_E_TRANSPORT_CLOSE = -111,
  TALVANE_ADMIN_E_LEGACY_IDENTITY = -112,
  TALVANE_ADMIN_E_PROCESS_TOKEN = -113,
  TALVANE_ADMIN_E_THREAD_TOKEN = -114,
  TALVANE_ADMIN_E_TOKEN_INFO = -115,
  TALVANE_ADMIN_E_ACCOUNT_LOOKUP = -117,
  TALVANE_ADMIN_E_MUTEX_CREATE = -118,
  TALVANE_ADMIN_E_NOT_SYSTEM_ACCOUNT = -119,
  TALVANE_ADMIN_E_START_IN_PROGRESS = -122,
  TALVANE_ADMIN_E_SHUTDOWN_IN_PROGRESS = -123,
  TALVANE_ADMIN_E_ALREADY_LOCKED = -124,
  TALVANE_ADMIN_E_WRONG_LOCK_ID = -125,
  TALVANE_ADMIN_E_LOCKED_EXCLUSIVE = -126,
  TALVANE_ADMIN_E_TASK_NOT_REGISTERED = -127, /* also raised by the library */
  TALVANE_ADMIN_E_SYSTEM = -128,              /* also raised by the library */
  TALVANE_ADMIN_E_ACCESS_DENIED = -129,
  TALVANE_ADMIN_E_TSK_SAVE_EXIT = -130,
  TALVANE_ADMIN_E_NO_EXCLUSIVE_LOCK = -131,
  TALVANE_ADMIN_E_SUBSYSTEM_NOT_REGISTERED = -132,
  TALVANE_ADMIN_E_TASK_LIST_READ = -133,
  TALVANE_ADMIN_E_STRING_SIZE = -134,
  TALVANE_ADMIN_E_TASK_LIST_PACK = -135,
  TALVANE_ADMIN_E_TASK_LIST_UNPACK = -136,
  TALVANE_ADMIN_E_SUBSYSTEM_LIST_READ = -137,
  TALVANE_ADMIN_E_TASK_DISABLED = -138,
  TALVANE_ADMIN_E_TASK_NOT_RUNNING_LIST = -139,
  TALVANE_ADMIN_E_TASK_NOT_EXTERNAL = -140,
  TALVANE_ADMIN_E_STOP_TASK = -141,
  TALVANE_ADMIN_E_TASK_NOT_RUNNING = -142,
  TALVANE_ADMIN_E_TASK_NOT_KILLABLE = -143,
  TALVANE_ADMIN_E_TASK_EXISTS = -145,
  TALVANE_ADMIN_E_BUFFER_TOO_SMALL = -147, /* also raised by the library */
  TALVANE_ADMIN_E_LOCAL_RIGHTS_COINIT = -148,
  TALVANE_ADMIN_E_RIGHT_NAME_TOO_LONG = -149,
  TALVANE_ADMIN_E_LOCAL_RIGHTS_SERVER = -150,
  TALVANE_ADMIN_E_LOCAL_RIGHTS_DATABASE = -151,
  TALVANE_ADMIN_E_LOCAL_RIGHTS_EMPTY = -152,
  TALVANE_ADMIN_E_LOCAL_ACL_GET_COINIT = -153,
  TALVANE_ADMIN_E_LOCAL_ACL_GET_SERVER = -154,
  TALVANE_ADMIN_E_LOCAL_ACL_GET_DATABASE = -155,
  TALVANE_ADMIN_E_LOCAL_ACL_SET_COINIT = -157,
  TALVANE_ADMIN_E_LOCAL_ACL_SET_SERVER = -158,
  TALVANE_ADMIN_E_LOCAL_ACL_SET_DATABASE = -159,
  TALVANE_ADMIN_E_LOCAL_ACL_SET_STREAM = -160,
  TALVANE_ADMIN_E_USER_WITHOUT_ROLES = -161,
  TALVANE_ADMIN_E_NO_CHANGE_SECURITY_RIGHT = -162,
  TALVANE_ADMIN_E_OWNER_WITHOUT_ROLES = -163,
  TALVANE_ADMIN_E_OWNER_WITHOUT_BYPASS = -164,
  TALVANE_ADMIN_E_LOCAL_ROLES_COINIT = -165,
  TALVANE_ADMIN_E_LOCAL_ROLES_ADMIN = -166,
  TALVANE_ADMIN_E_LOCAL_ROLES_EMPTY = -167,
  TALVANE_ADMIN_E_LOCAL_ROLES_TRUSTEES = -168,
  TALVANE_ADMIN_E_REFRESH_COINIT = -169,
  TALVANE_ADMIN_E_REFRESH_AUTHORIZATION = -170,
  TALVANE_ADMIN_E_REFRESH_CACHE_INIT = -171,
  TALVANE_ADMIN_E_REFRESH_FAILED = -172,
  TALVANE_ADMIN_E_LOCAL_ROLES_COUNT = -174,
  TALVANE_ADMIN_E_BPC_WORKSPACE_READ = -175,
  TALVANE_ADMIN_E_BPC_ACTIVE_DATE_READ = -176,
  TALVANE_ADMIN_E_BPC_WORKSPACE_UPDATE = -177,
  TALVANE_ADMIN_E_BPC_ACTIVE_DATE_UPDATE = -178,
  TALVANE_ADMIN_E_DBCLOCK_STATUS = -179,
  TALVANE_ADMIN_E_FAILOVER_CLUSTER = -185,
  TALVANE_ADMIN_E_ADMINISTRATOR_VERSION = -186,

  /* Raised by the library itself. */
  TALVANE_ADMIN_E_NAME_BLANK = -105,
  TALVANE_ADMIN_E_RPC_INIT = -108,
  TALVANE_ADMIN_E_TRANSPORT_OPEN = -110,
  TALVANE_ADMIN_E_NO_MEMORY = -116,
  TALVANE_ADMIN_E_ENCODE = -120,
  TALVANE_ADMIN_E_DECODE = -121,
  TALVANE_ADMIN_E_NO_COMMAND_LINE = -144,
  TALVANE_ADMIN_E_INSERT_POSITION = -146,
  TALVANE_ADMIN_E_ROLE_NAME_TOO_LONG = -156,
  TALVANE_ADMIN_E_REFRESH_UNSUPPORTED = -173,
  TALVANE_ADMIN_E_RETRY = -180,
} TalvaneAdminStatus;

#define TALVANE_ADMIN_OK TALVANE_ADMIN_OK
#define TALVANE_ADMIN_E_ENVIRONMENT TALVANE_ADMIN_E_ENVIRONMENT
#define TALVANE_ADMIN_E_REGISTRY_OPEN TALVANE_ADMIN_E_REGISTRY_OPEN
#define TALVANE_ADMIN_E_SYSTEM_ACCOUNT_OPEN TALVANE_ADMIN_E_SYSTEM_ACCOUNT_OPEN
#define TALVANE_ADMIN_E_SYSTEM_ACCOUNT_CREATE TALVANE_ADMIN_E_SYSTEM_ACCOUNT_CREATE
#define TALVANE_ADMIN_E_NAME_BLANK TALVANE_ADMIN_E_NAME_BLANK
#define TALVANE_ADMIN_E_SYSTEM_ACCOUNT_UPDATE TALVANE_ADMIN_E_SYSTEM_ACCOUNT_UPDATE
#define TALVANE_ADMIN_E_SERVICE_ACCOUNT_QUERY TALVANE_ADMIN_E_SERVICE_ACCOUNT_QUERY
#define TALVANE_ADMIN_E_RPC_INIT TALVANE_ADMIN_E_RPC_INIT
#define TALVANE_ADMIN_E_RPC_EXIT TALVANE_ADMIN_E_RPC_EXIT
#define TALVANE_ADMIN_E_TRANSPORT_OPEN TALVANE_ADMIN_E_TRANSPORT_OPEN
#define TALVANE_ADMIN_E_TRANSPORT_CLOSE TALVANE_ADMIN_E_TRANSPORT_CLOSE
#define TALVANE_ADMIN_E_LEGACY_IDENTITY TALVANE_ADMIN_E_LEGACY_IDENTITY
#define TALVANE_ADMIN_E_PROCESS_TOKEN TALVANE_ADMIN_E_PROCESS_TOKEN
#define TALVANE_ADMIN_E_THREAD_TOKEN TALVANE_ADMIN_E_THREAD_TOKEN
#define TALVANE_ADMIN_E_TOKEN_INFO TALVANE_ADMIN_E_TOKEN_INFO
#define TALVANE_ADMIN_E_NO_MEMORY TALVANE_ADMIN_E_NO_MEMORY
#define TALVANE_ADMIN_E_ACCOUNT_LOOKUP TALVANE_ADMIN_E_ACCOUNT_LOOKUP
#define TALVANE_ADMIN_E_MUTEX_CREATE TALVANE_ADMIN_E_MUTEX_CREATE
#define TALVANE_ADMIN_E_NOT_SYSTEM_ACCOUNT TALVANE_ADMIN_E_NOT_SYSTEM_ACCOUNT
#define TALVANE_ADMIN_E_ENCODE TALVANE_ADMIN_E_ENCODE
#define TALVANE_ADMIN_E_DECODE TALVANE_ADMIN_E_DECODE
#define TALVANE_ADMIN_E_START_IN_PROGRESS TALVANE_ADMIN_E_START_IN_PROGRESS
#define TALVANE_ADMIN_E_SHUTDOWN_IN_PROGRESS TALVANE_ADMIN_E_SHUTDOWN_IN_PROGRESS
#define TALVANE_ADMIN_E_ALREADY_LOCKED TALVANE_ADMIN_E_ALREADY_LOCKED
#define TALVANE_ADMIN_E_WRONG_LOCK_ID TALVANE_ADMIN_E_WRONG_LOCK_ID
#define TALVANE_ADMIN_E_LOCKED_EXCLUSIVE TALVANE_ADMIN_E_LOCKED_EXCLUSIVE
#define TALVANE_ADMIN_E_TASK_NOT_REGISTERED TALVANE_ADMIN_E_TASK_NOT_REGISTERED
#define TALVANE_ADMIN_E_SYSTEM TALVANE_ADMIN_E_SYSTEM
#define TALVANE_ADMIN_E_ACCESS_DENIED TALVANE_ADMIN_E_ACCESS_DENIED
#define TALVANE_ADMIN_E_TSK_SAVE_EXIT TALVANE_ADMIN_E_TSK_SAVE_EXIT
#define TALVANE_ADMIN_E_NO_EXCLUSIVE_LOCK TALVANE_ADMIN_E_NO_EXCLUSIVE_LOCK
#define TALVANE_ADMIN_E_SUBSYSTEM_NOT_REGISTERED TALVANE_ADMIN_E_SUBSYSTEM_NOT_REGISTERED
#define TALVANE_ADMIN_E_TASK_LIST_READ TALVANE_ADMIN_E_TASK_LIST_READ
#define TALVANE_ADMIN_E_STRING_SIZE TALVANE_ADMIN_E_STRING_SIZE
#define TALVANE_ADMIN_E_TASK_LIST_PACK TALVANE_ADMIN_E_TASK_LIST_PACK
#define TALVANE_ADMIN_E_TASK_LIST_UNPACK TALVANE_ADMIN_E_TASK_LIST_UNPACK
#define TALVANE_ADMIN_E_SUBSYSTEM_LIST_READ TALVANE_ADMIN_E_SUBSYSTEM_LIST_READ
#define TALVANE_ADMIN_E_TASK_DISABLED TALVANE_ADMIN_E_TASK_DISABLED
#define TALVANE_ADMIN_E_TASK_NOT_RUNNING_LIST TALVANE_ADMIN_E_TASK_NOT_RUNNING_LIST
#define TALVANE_ADMIN_E_TASK_NOT_EXTERNAL TALVANE_ADMIN_E_TASK_NOT_EXTERNAL
#define TALVANE_ADMIN_E_STOP_TASK TALVANE_ADMIN_E_STOP_TASK
#define TALVANE_ADMIN_E_TASK_NOT_RUNNING TALVANE_ADMIN_E_TASK_NOT_RUNNING
#define TALVANE_ADMIN_E_TASK_NOT_KILLABLE TALVANE_ADMIN_E_TASK_NOT_KILLABLE
#define TALVANE_ADMIN_E_NO_COMMAND_LINE TALVANE_ADMIN_E_NO_COMMAND_LINE
#define TALVANE_ADMIN_E_TASK_EXISTS TALVANE_ADMIN_E_TASK_EXISTS
#define TALVANE_ADMIN_E_INSERT_POSITION TALVANE_ADMIN_E_INSERT_POSITION
#define TALVANE_ADMIN_E_BUFFER_TOO_SMALL TALVANE_ADMIN_E_BUFFER_TOO_SMALL
#define TALVANE_ADMIN_E_LOCAL_RIGHTS_COINIT TALVANE_ADMIN_E_LOCAL_RIGHTS_COINIT
#define TALVANE_ADMIN_E_RIGHT_NAME_TOO_LONG TALVANE_ADMIN_E_RIGHT_NAME_TOO_LONG
#define TALVANE_ADMIN_E_LOCAL_RIGHTS_SERVER TALVANE_ADMIN_E_LOCAL_RIGHTS_SERVER
#define TALVANE_ADMIN_E_LOCAL_RIGHTS_DATABASE TALVANE_ADMIN_E_LOCAL_RIGHTS_DATABASE
#define TALVANE_ADMIN_E_LOCAL_RIGHTS_EMPTY TALVANE_ADMIN_E_LOCAL_RIGHTS_EMPTY
#define TALVANE_ADMIN_E_LOCAL_ACL_GET_COINIT TALVANE_ADMIN_E_LOCAL_ACL_GET_COINIT
#define TALVANE_ADMIN_E_LOCAL_ACL_GET_SERVER TALVANE_ADMIN_E_LOCAL_ACL_GET_SERVER
#define TALVANE_ADMIN_E_LOCAL_ACL_GET_DATABASE TALVANE_ADMIN_E_LOCAL_ACL_GET_DATABASE
#define TALVANE_ADMIN_E_ROLE_NAME_TOO_LONG TALVANE_ADMIN_E_ROLE_NAME_TOO_LONG
#define TALVANE_ADMIN_E_LOCAL_ACL_SET_COINIT TALVANE_ADMIN_E_LOCAL_ACL_SET_COINIT
#define TALVANE_ADMIN_E_LOCAL_ACL_SET_SERVER TALVANE_ADMIN_E_LOCAL_ACL_SET_SERVER
#define TALVANE_ADMIN_E_LOCAL_ACL_SET_DATABASE TALVANE_ADMIN_E_LOCAL_ACL_SET_DATABASE
#define TALVANE_ADMIN_E_LOCAL_ACL_SET_STREAM TALVANE_ADMIN_E_LOCAL_ACL_SET_STREAM
#define TALVANE_ADMIN_E_USER_WITHOUT_ROLES TALVANE_ADMIN_E_USER_WITHOUT_ROLES
#define TALVANE_ADMIN_E_NO_CHANGE_SECURITY_RIGHT TALVANE_ADMIN_E_NO_CHANGE_SECURITY_RIGHT
#define TALVANE_ADMIN_E_OWNER_WITHOUT_ROLES TALVANE_ADMIN_E_OWNER_WITHOUT_ROLES
#define TALVANE_ADMIN_E_OWNER_WITHOUT_BYPASS TALVANE_ADMIN_E_OWNER_WITHOUT_BYPASS
#define TALVANE_ADMIN_E_LOCAL_ROLES_COINIT TALVANE_ADMIN_E_LOCAL_ROLES_COINIT
#define TALVANE_ADMIN_E_LOCAL_ROLES_ADMIN TALVANE_ADMIN_E_LOCAL_ROLES_ADMIN
#define TALVANE_ADMIN_E_LOCAL_ROLES_EMPTY TALVANE_ADMIN_E_LOCAL_ROLES_EMPTY
#define TALVANE_ADMIN_E_LOCAL_ROLES_TRUSTEES TALVANE_ADMIN_E_LOCAL_ROLES_TRUSTEES
#define TALVANE_ADMIN_E_REFRESH_COINIT TALVANE_ADMIN_E_REFRESH_COINIT
#define TALVANE_ADMIN_E_REFRESH_AUTHORIZATION TALVANE_ADMIN_E_REFRESH_AUTHORIZATION
#define TALVANE_ADMIN_E_REFRESH_CACHE_INIT TALVANE_ADMIN_E_REFRESH_CACHE_INIT
#define TALVANE_ADMIN_E_REFRESH_FAILED TALVANE_ADMIN_E_REFRESH_FAILED
#define TALVANE_ADMIN_E_REFRESH_UNSUPPORTED TALVANE_ADMIN_E_REFRESH_UNSUPPORTED
#define TALVANE_ADMIN_E_LOCAL_ROLES_COUNT TALVANE_ADMIN_E_LOCAL_ROLES_COUNT
#define TALVANE_ADMIN_E_BPC_WORKSPACE_READ TALVANE_ADMIN_E_BPC_WORKSPACE_READ
#define TALVANE_ADMIN_E_BPC_ACTIVE_DATE_READ TALVANE_ADMIN_E_BPC_ACTIVE_DATE_READ
#define TALVANE_ADMIN_E_BPC_WORKSPACE_UPDATE TALVANE_ADMIN_E_BPC_WORKSPACE_UPDATE
#define TALVANE_ADMIN_E_BPC_ACTIVE_DATE_UPDATE TALVANE_ADMIN_E_BPC_ACTIVE_DATE_UPDATE
#define TALVANE_ADMIN_E_DBCLOCK_STATUS TALVANE_ADMIN_E_DBCLOCK_STATUS
#define TALVANE_ADMIN_E_RETRY TALVANE_ADMIN_E_RETRY
#define TALVANE_ADMIN_E_FAILOVER_CLUSTER TALVANE_ADMIN_E_FAILOVER_CLUSTER
#define TALVANE_ADMIN_E_ADMINISTRATOR_VERSION TALVANE_ADMIN_E_ADMINISTRATOR_VERSION

/* Fixed list entries, laid out exactly as on the caller's side of the
 * interface (no padding). */
typedef struct RightEntry {
  char name[32];
  int32_t value;
} RightEntry;

typedef struct RoleEntry {
  char name[32];
  int32_t value1;
  int32_t value2;
} RoleEntry;

typedef struct RoleEntryEx {
  char name[64];
  int32_t value1;
  int32_t value2;
} RoleEntryEx;

#ifdef __cplusplus
static_assert(sizeof(RightEntry) == 36, "RightEntry is 36 bytes");
static_assert(sizeof(RoleEntry) == 40, "RoleEntry is 40 bytes");
static_assert(sizeof(RoleEntryEx) == 72, "RoleEntryEx is 72 bytes");
#else
_Static_assert(sizeof(RightEntry) == 36, "RightEntry is 36 bytes");
_Static_assert(sizeof(RoleEntry) == 40, "RoleEntry is 40 bytes");
_Static_assert(sizeof(RoleEntryEx) == 72, "RoleEntryEx is 72 bytes");
#endif

/* Life cycle and messages */
/* Brings the RPC layer up: 0, or -108. */
TALVANE_ADMIN_API int32_t TALVANE_ADMIN_CALL InitializeTalvaneAdmin(void);
/* Brings it down and gives back the memory kept between calls: always 0. */
TALVANE_ADMIN_API int32_t TALVANE_ADMIN_CALL UninitializeTalvaneAdmin(void);
/* The English message of any code into `message`, NUL-terminated and cut
 * to *messageSize - 1 bytes; when it fits whole, *messageSize receives the
 * bytes written with the NUL. A null pointer or a size of 0 writes nothing. */
TALVANE_ADMIN_API void TALVANE_ADMIN_CALL GetTalvaneAdminErrorMessage(int32_t code, char* message,
                                                                      uint32_t* messageSize);

/* Server version */
/* *version receives the server's RPC version, bit 28 cleared (the Ex twin
 * keeps it); 1 (the oldest server) when the reply carries none or the
 * query fails, and the export still returns 0. */
TALVANE_ADMIN_API int32_t TALVANE_ADMIN_CALL GetRemoteTskServerRPCServerVersion(const char* server,
                                                                                int32_t reserved,
                                                                                int32_t* version);
TALVANE_ADMIN_API int32_t TALVANE_ADMIN_CALL
GetRemoteTskServerRPCServerVersionEx(const char* server, int32_t reserved, int32_t* version);

/* System and service accounts */
/* The names into domainName and userName, each in/out size: in, the
 * buffer's room (sent); out, the length the server reports, which may pass
 * the room; only bytes beyond the room fail the call (-147). */
TALVANE_ADMIN_API int32_t TALVANE_ADMIN_CALL GetRemoteTalvaneSystemAccountFromRegistry(
    const char* server, int32_t reserved, char* domainName, int32_t* domainNameSize, char* userName,
    int32_t* userNameSize);
/* Sends the two names as the bytes and counts given. */
TALVANE_ADMIN_API int32_t TALVANE_ADMIN_CALL PutRemoteTalvaneSystemAccountToRegistry(
    const char* server, int32_t reserved, const char* domainName, int32_t domainNameLength,
    const char* userName, int32_t userNameLength);
/* As GetRemoteTalvaneSystemAccountFromRegistry, for the task server's
 * own account. */
TALVANE_ADMIN_API int32_t TALVANE_ADMIN_CALL
GetRemoteTaskServerAccount(const char* server, int32_t reserved, char* domainName,
                           int32_t* domainNameSize, char* userName, int32_t* userNameSize);

/* Database start and stop */
/* Start and stop of the database (also from a failover cluster), with a
 * call timeout of 3600 s: `option` goes to the server, its status comes
 * back. */
TALVANE_ADMIN_API int32_t TALVANE_ADMIN_CALL StartRemoteTalvane(const char* server,
                                                                int32_t reserved, int32_t option);
TALVANE_ADMIN_API int32_t TALVANE_ADMIN_CALL StopRemoteTalvane(const char* server, int32_t reserved,
                                                               int32_t option);
TALVANE_ADMIN_API int32_t TALVANE_ADMIN_CALL StartRemoteTalvaneFromCluster(const char* server,
                                                                           int32_t reserved,
                                                                           int32_t option);
TALVANE_ADMIN_API int32_t TALVANE_ADMIN_CALL StopRemoteTalvaneFromCluster(const char* server,
                                                                          int32_t reserved,
                                                                          int32_t option);
/* *isInCluster: 0 before the call, then the server's answer. */
TALVANE_ADMIN_API int32_t TALVANE_ADMIN_CALL GetRemoteIsInFailoverCluster(const char* server,
                                                                          int32_t reserved,
                                                                          int32_t* isInCluster);

/* Status and state */
/* The three readings store 0 in their out integer before the call, then
 * the server's value; UnmaskTalvaneStatuses splits a status word locally
 * (bits 1 to 2, bit 0, bit 3) and always returns 0. */
TALVANE_ADMIN_API int32_t TALVANE_ADMIN_CALL CheckRemoteAllStatuses(const char* server,
                                                                    int32_t reserved,
                                                                    int32_t* statusWord);
TALVANE_ADMIN_API int32_t TALVANE_ADMIN_CALL CheckRemoteTalvaneStatus(const char* server,
                                                                      int32_t reserved,
                                                                      int32_t* databaseStatus);
TALVANE_ADMIN_API int32_t TALVANE_ADMIN_CALL GetRemoteTalvaneState(const char* server,
                                                                   int32_t reserved,
                                                                   int32_t* state);
/* Sends the new state; the server's status comes back. */
TALVANE_ADMIN_API int32_t TALVANE_ADMIN_CALL SetRemoteTalvaneState(const char* server,
                                                                   int32_t reserved, int32_t state);
TALVANE_ADMIN_API int32_t TALVANE_ADMIN_CALL UnmaskTalvaneStatuses(int32_t statusWord,
                                                                   int32_t* statusBits1To2,
                                                                   int32_t* statusBit0,
                                                                   int32_t* statusBit3);

/* Exclusive use. A take (getExclusive nonzero) stores 0 in *lockId before
   the call, then the lock id the server gives; a take with a null lockId
   returns -120 before anything is sent. A give sends *lockId (none for a
   null lockId). */
TALVANE_ADMIN_API int32_t TALVANE_ADMIN_CALL GetGiveRemoteTaskServExclUse(const char* server,
                                                                          int32_t reserved,
                                                                          int16_t getExclusive,
                                                                          int32_t* lockId);

/* Task control */
/* Task control, with a call timeout of 3600 s: the option, short option
 * and name (bytes and count as given) go to the server, its status comes
 * back. */
TALVANE_ADMIN_API int32_t TALVANE_ADMIN_CALL StopRemoteExternalTasks(const char* server,
                                                                     int32_t reserved,
                                                                     int32_t option);
TALVANE_ADMIN_API int32_t TALVANE_ADMIN_CALL RequestRemotePrograms2Unmap(const char* server,
                                                                         int32_t reserved,
                                                                         int32_t option);
TALVANE_ADMIN_API int32_t TALVANE_ADMIN_CALL StopRemoteSubSystem(const char* server,
                                                                 int32_t reserved, int32_t option,
                                                                 int16_t shortOption,
                                                                 const char* subsystemName,
                                                                 uint32_t subsystemNameLength);
TALVANE_ADMIN_API int32_t TALVANE_ADMIN_CALL StartRemoteTaskByName(const char* server,
                                                                   int32_t reserved, int32_t option,
                                                                   int16_t shortOption,
                                                                   const char* taskName,
                                                                   uint32_t taskNameLength);
TALVANE_ADMIN_API int32_t TALVANE_ADMIN_CALL StopRemoteTaskByName(const char* server,
                                                                  int32_t reserved, int32_t option,
                                                                  int16_t shortOption,
                                                                  const char* taskName,
                                                                  uint32_t taskNameLength);

/* Task and subsystem lists */
/* The packed list into listBuffer. *listSize in: the buffer's room (sent);
 * out: the size the server reports, also above the room (the server's -134
 * then says the room is too small); bytes beyond the room fail -147. */
TALVANE_ADMIN_API int32_t TALVANE_ADMIN_CALL GetRemoteTaskList(const char* server, int32_t reserved,
                                                               int32_t option, int16_t shortOption,
                                                               char* listBuffer, int32_t* listSize);
TALVANE_ADMIN_API int32_t TALVANE_ADMIN_CALL GetRemoteSubSysList(const char* server,
                                                                 int32_t reserved, int32_t option,
                                                                 char* listBuffer,
                                                                 int32_t* listSize);

/* Task definitions: each text is a pointer and the count of its bytes to
 * send, the terminating NUL included. Checked before anything is sent: an
 * empty commandLine -144 (Start, Add, Update), an insertPosition other than
 * -1 -146 (Add), an empty taskName -127 (Remove, Update). StartRemoteTask
 * has a call timeout of 3600 s. */
TALVANE_ADMIN_API int32_t TALVANE_ADMIN_CALL
StartRemoteTask(const char* server, int32_t reserved, int32_t option, int16_t shortOption,
                const char* taskName, uint32_t taskNameLength, const char* commandLine,
                uint32_t commandLineLength, const char* extraText1, uint32_t extraText1Length,
                const char* extraText2, uint32_t extraText2Length, const char* extraText3,
                uint32_t extraText3Length, const char* extraText4, uint32_t extraText4Length,
                const char* extraText5, uint32_t extraText5Length);
TALVANE_ADMIN_API int32_t TALVANE_ADMIN_CALL
AddRemoteTaskToList(const char* server, int32_t reserved, int32_t option, int16_t shortOption,
                    int32_t insertPosition, const char* taskName, uint32_t taskNameLength,
                    const char* commandLine, uint32_t commandLineLength, const char* extraText1,
                    uint32_t extraText1Length, const char* extraText2, uint32_t extraText2Length,
                    const char* extraText3, uint32_t extraText3Length, const char* extraText4,
                    uint32_t extraText4Length, const char* extraText5, uint32_t extraText5Length);
TALVANE_ADMIN_API int32_t TALVANE_ADMIN_CALL RemoveRemoteTask(const char* server, int32_t reserved,
                                                              int32_t option, const char* taskName,
                                                              uint32_t taskNameLength);
TALVANE_ADMIN_API int32_t TALVANE_ADMIN_CALL
UpdateRemoteTask(const char* server, int32_t reserved, int32_t option, int16_t shortOption,
                 const char* taskName, uint32_t taskNameLength, const char* commandLine,
                 uint32_t commandLineLength, const char* extraText1, uint32_t extraText1Length,
                 const char* extraText2, uint32_t extraText2Length, const char* extraText3,
                 uint32_t extraText3Length, const char* extraText4, uint32_t extraText4Length,
                 const char* extraText5, uint32_t extraText5Length);

/* Database information, audit trail and clock */
/* *permisValue1 and *permisValue2: 0 before the call, then the server's. */
TALVANE_ADMIN_API int32_t TALVANE_ADMIN_CALL GetRemoteDBPermis(const char* server, int32_t reserved,
                                                               int32_t permisQuery,
                                                               int32_t* permisValue1,
                                                               int32_t* permisValue2);
/* *version1 -1 and *version2, *version3 0 before the call, then the
 * server's; the text into versionText, *versionTextSize in: its room
 * (sent), out: the length reported. A length above the room fails -147. */
TALVANE_ADMIN_API int32_t TALVANE_ADMIN_CALL
GetRemoteDBVersion(const char* server, int32_t reserved, int32_t* version1, int32_t* version2,
                   int32_t* version3, char* versionText, int32_t* versionTextSize);
/* The two integers (either pointer may be null) and two texts, each size
 * in: the room (sent), out: the length reported; a length above a room
 * fails -147. */
TALVANE_ADMIN_API int32_t TALVANE_ADMIN_CALL GetRemoteAuditTrailConfiguration(
    const char* server, int32_t reserved, int32_t* auditValue1, int32_t* auditValue2,
    char* auditText1, int32_t* auditText1Size, char* auditText2, int32_t* auditText2Size);
/* Sends the two integers, with a call timeout of 600 s; the server's reply
 * text into replyText as for the readings (the size comes first here). */
TALVANE_ADMIN_API int32_t TALVANE_ADMIN_CALL
SetRemoteAuditTrailConfiguration(const char* server, int32_t reserved, int32_t auditValue1,
                                 int32_t auditValue2, int32_t* replyTextSize, char* replyText);
/* *clockStatus: -1 before the call, then the server's. */
TALVANE_ADMIN_API int32_t TALVANE_ADMIN_CALL GetRemoteDBClockStatus(const char* server,
                                                                    int32_t reserved,
                                                                    int32_t* clockStatus);

/* BPC parameters */
/* The two texts as for GetRemoteDBVersion; when the server answers -147,
 * *workspaceSize receives the size the workspace needs. */
TALVANE_ADMIN_API int32_t TALVANE_ADMIN_CALL
GetRemoteBPCParameters(const char* server, int32_t reserved, char* workspace,
                       int32_t* workspaceSize, char* activeDate, int32_t* activeDateSize);
/* Sends the two texts as given; a negative length, or a positive one
 * without bytes, returns -120 before anything is sent. */
TALVANE_ADMIN_API int32_t TALVANE_ADMIN_CALL
SetRemoteBPCParameters(const char* server, int32_t reserved, const char* workspace,
                       int32_t workspaceLength, const char* activeDate, int32_t activeDateLength);

/* Rights and roles */
/* The lists. *entryCount in: how many entries `entries` holds (sent); out:
 * the reply's count, which must not pass it (else -147, nothing written).
 * *totalCount receives the server's second count. Null pointers send and
 * receive nothing (the Ex twins and GetRemoteDatabaseACLEx take none).
 * The roles and ACL calls have a call timeout of 300 s. */
TALVANE_ADMIN_API int32_t TALVANE_ADMIN_CALL GetRemoteRightsList(const char* server,
                                                                 int32_t reserved,
                                                                 int32_t* entryCount,
                                                                 RightEntry* entries,
                                                                 int32_t* totalCount);
TALVANE_ADMIN_API int32_t TALVANE_ADMIN_CALL GetRemoteRolesList(const char* server,
                                                                int32_t reserved,
                                                                int32_t* entryCount,
                                                                RoleEntry* entries,
                                                                int32_t* totalCount);
/* -173 from a server below version 2, with nothing more sent. */
TALVANE_ADMIN_API int32_t TALVANE_ADMIN_CALL RefreshRemoteRolesList(const char* server);
/* On a server below version 2 the older list is asked, and its first
 * *totalCount entries are copied (names cut at 31 bytes) only when that
 * count passes neither *entryCount nor the entries received. */
TALVANE_ADMIN_API int32_t TALVANE_ADMIN_CALL GetRemoteRightsListEx(const char* server,
                                                                   int32_t reserved,
                                                                   int32_t* entryCount,
                                                                   RightEntry* entries,
                                                                   int32_t* totalCount);
TALVANE_ADMIN_API int32_t TALVANE_ADMIN_CALL GetRemoteRolesListEx(const char* server,
                                                                  int32_t reserved,
                                                                  int32_t* entryCount,
                                                                  RoleEntryEx* entries,
                                                                  int32_t* totalCount);

/* Database access control list */
TALVANE_ADMIN_API int32_t TALVANE_ADMIN_CALL GetRemoteDatabaseACL(const char* server,
                                                                  int32_t reserved,
                                                                  int32_t* entryCount,
                                                                  RoleEntry* entries,
                                                                  int32_t* totalCount);
/* Sends entryCount entries; a negative count, or a positive one without
 * entries, returns -120 before anything is sent. The Ex twin on a server
 * below version 2 sends 32-byte names: a name of 32 bytes or more -156. */
TALVANE_ADMIN_API int32_t TALVANE_ADMIN_CALL SetRemoteDatabaseACL(const char* server,
                                                                  int32_t reserved,
                                                                  int32_t entryCount,
                                                                  const RoleEntry* entries);
TALVANE_ADMIN_API int32_t TALVANE_ADMIN_CALL GetRemoteDatabaseACLEx(const char* server,
                                                                    int32_t reserved,
                                                                    int32_t* entryCount,
                                                                    RoleEntryEx* entries,
                                                                    int32_t* totalCount);
TALVANE_ADMIN_API int32_t TALVANE_ADMIN_CALL SetRemoteDatabaseACLEx(const char* server,
                                                                    int32_t reserved,
                                                                    int32_t entryCount,
                                                                    const RoleEntryEx* entries);

#ifdef __cplusplus
}
#endif

#endif /* TALVANE_ADMIN_H */
