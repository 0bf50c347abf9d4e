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
 *   server are written straight into the caller's buffers, never past the
 *   room the caller gave, and no terminator is added.
 * - Call InitializeTalvaneAdmin once before the first remote export and
 *   UninitializeTalvaneAdmin once at the end.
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

/* Result codes. Codes raised by the library itself are marked (local);
 * all others arrive from the task server and are passed through. */
#define TALVANE_ADMIN_OK 0
#define TALVANE_ADMIN_E_ENVIRONMENT (-101)
#define TALVANE_ADMIN_E_REGISTRY_OPEN (-102)
#define TALVANE_ADMIN_E_SYSTEM_ACCOUNT_OPEN (-103)
#define TALVANE_ADMIN_E_SYSTEM_ACCOUNT_CREATE (-104)
#define TALVANE_ADMIN_E_NAME_BLANK (-105) /* local */
#define TALVANE_ADMIN_E_SYSTEM_ACCOUNT_UPDATE (-106)
#define TALVANE_ADMIN_E_SERVICE_ACCOUNT_QUERY (-107)
#define TALVANE_ADMIN_E_RPC_INIT (-108) /* local */
#define TALVANE_ADMIN_E_RPC_EXIT (-109)
#define TALVANE_ADMIN_E_TRANSPORT_OPEN (-110) /* local */
#define TALVANE_ADMIN_E_TRANSPORT_CLOSE (-111)
#define TALVANE_ADMIN_E_LEGACY_IDENTITY (-112)
#define TALVANE_ADMIN_E_PROCESS_TOKEN (-113)
#define TALVANE_ADMIN_E_THREAD_TOKEN (-114)
#define TALVANE_ADMIN_E_TOKEN_INFO (-115)
#define TALVANE_ADMIN_E_NO_MEMORY (-116) /* local */
#define TALVANE_ADMIN_E_ACCOUNT_LOOKUP (-117)
#define TALVANE_ADMIN_E_MUTEX_CREATE (-118)
#define TALVANE_ADMIN_E_NOT_SYSTEM_ACCOUNT (-119)
#define TALVANE_ADMIN_E_ENCODE (-120) /* local */
#define TALVANE_ADMIN_E_DECODE (-121) /* local */
#define TALVANE_ADMIN_E_START_IN_PROGRESS (-122)
#define TALVANE_ADMIN_E_SHUTDOWN_IN_PROGRESS (-123)
#define TALVANE_ADMIN_E_ALREADY_LOCKED (-124)
#define TALVANE_ADMIN_E_WRONG_LOCK_ID (-125)
#define TALVANE_ADMIN_E_LOCKED_EXCLUSIVE (-126)
#define TALVANE_ADMIN_E_TASK_NOT_REGISTERED (-127) /* also local */
#define TALVANE_ADMIN_E_SYSTEM (-128)              /* also local */
#define TALVANE_ADMIN_E_ACCESS_DENIED (-129)
#define TALVANE_ADMIN_E_TSK_SAVE_EXIT (-130)
#define TALVANE_ADMIN_E_NO_EXCLUSIVE_LOCK (-131)
#define TALVANE_ADMIN_E_SUBSYSTEM_NOT_REGISTERED (-132)
#define TALVANE_ADMIN_E_TASK_LIST_READ (-133)
#define TALVANE_ADMIN_E_STRING_SIZE (-134)
#define TALVANE_ADMIN_E_TASK_LIST_PACK (-135)
#define TALVANE_ADMIN_E_TASK_LIST_UNPACK (-136)
#define TALVANE_ADMIN_E_SUBSYSTEM_LIST_READ (-137)
#define TALVANE_ADMIN_E_TASK_DISABLED (-138)
#define TALVANE_ADMIN_E_TASK_NOT_RUNNING_LIST (-139)
#define TALVANE_ADMIN_E_TASK_NOT_EXTERNAL (-140)
#define TALVANE_ADMIN_E_STOP_TASK (-141)
#define TALVANE_ADMIN_E_TASK_NOT_RUNNING (-142)
#define TALVANE_ADMIN_E_TASK_NOT_KILLABLE (-143)
#define TALVANE_ADMIN_E_NO_COMMAND_LINE (-144) /* local */
#define TALVANE_ADMIN_E_TASK_EXISTS (-145)
#define TALVANE_ADMIN_E_INSERT_POSITION (-146) /* local */
#define TALVANE_ADMIN_E_BUFFER_TOO_SMALL (-147) /* also local */
#define TALVANE_ADMIN_E_ROLE_NAME_TOO_LONG (-156) /* local */
#define TALVANE_ADMIN_E_REFRESH_UNSUPPORTED (-173) /* local */
#define TALVANE_ADMIN_E_DBCLOCK_STATUS (-179)
#define TALVANE_ADMIN_E_RETRY (-180) /* local */
#define TALVANE_ADMIN_E_FAILOVER_CLUSTER (-185)
#define TALVANE_ADMIN_E_ADMINISTRATOR_VERSION (-186)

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
TALVANE_ADMIN_API int32_t TALVANE_ADMIN_CALL InitializeTalvaneAdmin(void);
TALVANE_ADMIN_API int32_t TALVANE_ADMIN_CALL UninitializeTalvaneAdmin(void);
TALVANE_ADMIN_API void TALVANE_ADMIN_CALL GetTalvaneAdminErrorMessage(int32_t code, char* message,
                                                                      uint32_t* messageSize);

/* Server version */
TALVANE_ADMIN_API int32_t TALVANE_ADMIN_CALL GetRemoteTskServerRPCServerVersion(const char* server,
                                                                                int32_t reserved,
                                                                                int32_t* version);
TALVANE_ADMIN_API int32_t TALVANE_ADMIN_CALL
GetRemoteTskServerRPCServerVersionEx(const char* server, int32_t reserved, int32_t* version);

/* System and service accounts */
TALVANE_ADMIN_API int32_t TALVANE_ADMIN_CALL GetRemoteTalvaneSystemAccountFromRegistry(
    const char* server, int32_t reserved, char* domainName, int32_t* domainNameSize, char* userName,
    int32_t* userNameSize);
TALVANE_ADMIN_API int32_t TALVANE_ADMIN_CALL PutRemoteTalvaneSystemAccountToRegistry(
    const char* server, int32_t reserved, const char* domainName, int32_t domainNameLength,
    const char* userName, int32_t userNameLength);
TALVANE_ADMIN_API int32_t TALVANE_ADMIN_CALL GetRemoteTaskServerAccount(
    const char* server, int32_t reserved, char* domainName, int32_t* domainNameSize, char* userName,
    int32_t* userNameSize);

/* Database start and stop */
TALVANE_ADMIN_API int32_t TALVANE_ADMIN_CALL StartRemoteTalvane(const char* server, int32_t reserved,
                                                                int32_t option);
TALVANE_ADMIN_API int32_t TALVANE_ADMIN_CALL StopRemoteTalvane(const char* server, int32_t reserved,
                                                               int32_t option);
TALVANE_ADMIN_API int32_t TALVANE_ADMIN_CALL StartRemoteTalvaneFromCluster(const char* server,
                                                                           int32_t reserved,
                                                                           int32_t option);
TALVANE_ADMIN_API int32_t TALVANE_ADMIN_CALL StopRemoteTalvaneFromCluster(const char* server,
                                                                          int32_t reserved,
                                                                          int32_t option);
TALVANE_ADMIN_API int32_t TALVANE_ADMIN_CALL GetRemoteIsInFailoverCluster(const char* server,
                                                                          int32_t reserved,
                                                                          int32_t* isInCluster);

/* Status and state */
TALVANE_ADMIN_API int32_t TALVANE_ADMIN_CALL CheckRemoteAllStatuses(const char* server,
                                                                    int32_t reserved,
                                                                    int32_t* statusWord);
TALVANE_ADMIN_API int32_t TALVANE_ADMIN_CALL CheckRemoteTalvaneStatus(const char* server,
                                                                      int32_t reserved,
                                                                      int32_t* databaseStatus);
TALVANE_ADMIN_API int32_t TALVANE_ADMIN_CALL GetRemoteTalvaneState(const char* server,
                                                                   int32_t reserved,
                                                                   int32_t* state);
TALVANE_ADMIN_API int32_t TALVANE_ADMIN_CALL SetRemoteTalvaneState(const char* server,
                                                                   int32_t reserved, int32_t state);
TALVANE_ADMIN_API int32_t TALVANE_ADMIN_CALL UnmaskTalvaneStatuses(int32_t statusWord,
                                                                   int32_t* statusBits1To2,
                                                                   int32_t* statusBit0,
                                                                   int32_t* statusBit3);

/* Exclusive use. A take (getExclusive nonzero) needs lockId: a take with a
   null lockId returns -120 before anything is sent. A give with a null
   lockId sends no lock id. */
TALVANE_ADMIN_API int32_t TALVANE_ADMIN_CALL GetGiveRemoteTaskServExclUse(const char* server,
                                                                          int32_t reserved,
                                                                          int16_t getExclusive,
                                                                          int32_t* lockId);

/* Task control */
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
                                                                   int32_t reserved,
                                                                   int32_t option,
                                                                   int16_t shortOption,
                                                                   const char* taskName,
                                                                   uint32_t taskNameLength);
TALVANE_ADMIN_API int32_t TALVANE_ADMIN_CALL StopRemoteTaskByName(const char* server,
                                                                  int32_t reserved, int32_t option,
                                                                  int16_t shortOption,
                                                                  const char* taskName,
                                                                  uint32_t taskNameLength);

/* Task and subsystem lists */
TALVANE_ADMIN_API int32_t TALVANE_ADMIN_CALL GetRemoteTaskList(const char* server,
                                                               int32_t reserved, int32_t option,
                                                               int16_t shortOption,
                                                               char* listBuffer, int32_t* listSize);
TALVANE_ADMIN_API int32_t TALVANE_ADMIN_CALL GetRemoteSubSysList(const char* server,
                                                                 int32_t reserved, int32_t option,
                                                                 char* listBuffer,
                                                                 int32_t* listSize);

/* Task definitions: each text is a pointer and the count of its bytes to
 * send, the terminating NUL included. */
TALVANE_ADMIN_API int32_t TALVANE_ADMIN_CALL StartRemoteTask(
    const char* server, int32_t reserved, int32_t option, int16_t shortOption,
    const char* taskName, uint32_t taskNameLength, const char* commandLine,
    uint32_t commandLineLength, const char* extraText1, uint32_t extraText1Length,
    const char* extraText2, uint32_t extraText2Length, const char* extraText3,
    uint32_t extraText3Length, const char* extraText4, uint32_t extraText4Length,
    const char* extraText5, uint32_t extraText5Length);
TALVANE_ADMIN_API int32_t TALVANE_ADMIN_CALL AddRemoteTaskToList(
    const char* server, int32_t reserved, int32_t option, int16_t shortOption,
    int32_t insertPosition, const char* taskName, uint32_t taskNameLength,
    const char* commandLine, uint32_t commandLineLength, const char* extraText1,
    uint32_t extraText1Length, const char* extraText2, uint32_t extraText2Length,
    const char* extraText3, uint32_t extraText3Length, const char* extraText4,
    uint32_t extraText4Length, const char* extraText5, uint32_t extraText5Length);
TALVANE_ADMIN_API int32_t TALVANE_ADMIN_CALL RemoveRemoteTask(const char* server, int32_t reserved,
                                                              int32_t option, const char* taskName,
                                                              uint32_t taskNameLength);
TALVANE_ADMIN_API int32_t TALVANE_ADMIN_CALL UpdateRemoteTask(
    const char* server, int32_t reserved, int32_t option, int16_t shortOption,
    const char* taskName, uint32_t taskNameLength, const char* commandLine,
    uint32_t commandLineLength, const char* extraText1, uint32_t extraText1Length,
    const char* extraText2, uint32_t extraText2Length, const char* extraText3,
    uint32_t extraText3Length, const char* extraText4, uint32_t extraText4Length,
    const char* extraText5, uint32_t extraText5Length);

/* Database information, audit trail and clock */
TALVANE_ADMIN_API int32_t TALVANE_ADMIN_CALL GetRemoteDBPermis(const char* server,
                                                               int32_t reserved,
                                                               int32_t permisQuery,
                                                               int32_t* permisValue1,
                                                               int32_t* permisValue2);
TALVANE_ADMIN_API int32_t TALVANE_ADMIN_CALL GetRemoteDBVersion(const char* server,
                                                                int32_t reserved,
                                                                int32_t* version1,
                                                                int32_t* version2,
                                                                int32_t* version3,
                                                                char* versionText,
                                                                int32_t* versionTextSize);
TALVANE_ADMIN_API int32_t TALVANE_ADMIN_CALL GetRemoteAuditTrailConfiguration(
    const char* server, int32_t reserved, int32_t* auditValue1, int32_t* auditValue2,
    char* auditText1, int32_t* auditText1Size, char* auditText2, int32_t* auditText2Size);
TALVANE_ADMIN_API int32_t TALVANE_ADMIN_CALL SetRemoteAuditTrailConfiguration(
    const char* server, int32_t reserved, int32_t auditValue1, int32_t auditValue2,
    int32_t* replyTextSize, char* replyText);
TALVANE_ADMIN_API int32_t TALVANE_ADMIN_CALL GetRemoteDBClockStatus(const char* server,
                                                                    int32_t reserved,
                                                                    int32_t* clockStatus);

/* BPC parameters */
TALVANE_ADMIN_API int32_t TALVANE_ADMIN_CALL GetRemoteBPCParameters(const char* server,
                                                                    int32_t reserved,
                                                                    char* workspace,
                                                                    int32_t* workspaceSize,
                                                                    char* activeDate,
                                                                    int32_t* activeDateSize);
TALVANE_ADMIN_API int32_t TALVANE_ADMIN_CALL SetRemoteBPCParameters(const char* server,
                                                                    int32_t reserved,
                                                                    const char* workspace,
                                                                    int32_t workspaceLength,
                                                                    const char* activeDate,
                                                                    int32_t activeDateLength);

/* Rights and roles */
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
TALVANE_ADMIN_API int32_t TALVANE_ADMIN_CALL RefreshRemoteRolesList(const char* server);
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
