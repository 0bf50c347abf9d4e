/* The remote exports, their parameters and their arguments, as
 * X(name, (parameters), (arguments)).
 * Written by talvane-program-gen from admin_client/protocol/program_table.h; do not edit. */
#ifndef TALVANE_ENGINE_CALLS_H
#define TALVANE_ENGINE_CALLS_H

/* clang-format off */
#define TALVANE_ENGINE_REMOTE_CALLS(X) \
  X(GetRemoteTskServerRPCServerVersion, (const char* server, int32_t reserved, int32_t* version), (server, reserved, version)) \
  X(GetRemoteTskServerRPCServerVersionEx, (const char* server, int32_t reserved, int32_t* version), (server, reserved, version)) \
  X(GetRemoteTalvaneSystemAccountFromRegistry, (const char* server, int32_t reserved, char* domainName, int32_t* domainNameSize, char* userName, int32_t* userNameSize), (server, reserved, domainName, domainNameSize, userName, userNameSize)) \
  X(PutRemoteTalvaneSystemAccountToRegistry, (const char* server, int32_t reserved, const char* domainName, int32_t domainNameLength, const char* userName, int32_t userNameLength), (server, reserved, domainName, domainNameLength, userName, userNameLength)) \
  X(GetRemoteTaskServerAccount, (const char* server, int32_t reserved, char* domainName, int32_t* domainNameSize, char* userName, int32_t* userNameSize), (server, reserved, domainName, domainNameSize, userName, userNameSize)) \
  X(StartRemoteTalvane, (const char* server, int32_t reserved, int32_t option), (server, reserved, option)) \
  X(StopRemoteTalvane, (const char* server, int32_t reserved, int32_t option), (server, reserved, option)) \
  X(StartRemoteTalvaneFromCluster, (const char* server, int32_t reserved, int32_t option), (server, reserved, option)) \
  X(StopRemoteTalvaneFromCluster, (const char* server, int32_t reserved, int32_t option), (server, reserved, option)) \
  X(GetRemoteIsInFailoverCluster, (const char* server, int32_t reserved, int32_t* isInCluster), (server, reserved, isInCluster)) \
  X(CheckRemoteAllStatuses, (const char* server, int32_t reserved, int32_t* statusWord), (server, reserved, statusWord)) \
  X(CheckRemoteTalvaneStatus, (const char* server, int32_t reserved, int32_t* databaseStatus), (server, reserved, databaseStatus)) \
  X(GetRemoteTalvaneState, (const char* server, int32_t reserved, int32_t* state), (server, reserved, state)) \
  X(SetRemoteTalvaneState, (const char* server, int32_t reserved, int32_t state), (server, reserved, state)) \
  X(GetGiveRemoteTaskServExclUse, (const char* server, int32_t reserved, int16_t getExclusive, int32_t* lockId), (server, reserved, getExclusive, lockId)) \
  X(StopRemoteExternalTasks, (const char* server, int32_t reserved, int32_t option), (server, reserved, option)) \
  X(RequestRemotePrograms2Unmap, (const char* server, int32_t reserved, int32_t option), (server, reserved, option)) \
  X(StopRemoteSubSystem, (const char* server, int32_t reserved, int32_t option, int16_t shortOption, const char* subsystemName, uint32_t subsystemNameLength), (server, reserved, option, shortOption, subsystemName, subsystemNameLength)) \
  X(StartRemoteTaskByName, (const char* server, int32_t reserved, int32_t option, int16_t shortOption, const char* taskName, uint32_t taskNameLength), (server, reserved, option, shortOption, taskName, taskNameLength)) \
  X(StopRemoteTaskByName, (const char* server, int32_t reserved, int32_t option, int16_t shortOption, const char* taskName, uint32_t taskNameLength), (server, reserved, option, shortOption, taskName, taskNameLength)) \
  X(GetRemoteTaskList, (const char* server, int32_t reserved, int32_t option, int16_t shortOption, char* listBuffer, int32_t* listSize), (server, reserved, option, shortOption, listBuffer, listSize)) \
  X(GetRemoteSubSysList, (const char* server, int32_t reserved, int32_t option, char* listBuffer, int32_t* listSize), (server, reserved, option, listBuffer, listSize)) \
  X(StartRemoteTask, (const char* server, int32_t reserved, int32_t option, int16_t shortOption, const char* taskName, uint32_t taskNameLength, const char* commandLine, uint32_t commandLineLength, const char* extraText1, uint32_t extraText1Length, const char* extraText2, uint32_t extraText2Length, const char* extraText3, uint32_t extraText3Length, const char* extraText4, uint32_t extraText4Length, const char* extraText5, uint32_t extraText5Length), (server, reserved, option, shortOption, taskName, taskNameLength, commandLine, commandLineLength, extraText1, extraText1Length, extraText2, extraText2Length, extraText3, extraText3Length, extraText4, extraText4Length, extraText5, extraText5Length)) \
  X(AddRemoteTaskToList, (const char* server, int32_t reserved, int32_t option, int16_t shortOption, int32_t insertPosition, const char* taskName, uint32_t taskNameLength, const char* commandLine, uint32_t commandLineLength, const char* extraText1, uint32_t extraText1Length, const char* extraText2, uint32_t extraText2Length, const char* extraText3, uint32_t extraText3Length, const char* extraText4, uint32_t extraText4Length, const char* extraText5, uint32_t extraText5Length), (server, reserved, option, shortOption, insertPosition, taskName, taskNameLength, commandLine, commandLineLength, extraText1, extraText1Length, extraText2, extraText2Length, extraText3, extraText3Length, extraText4, extraText4Length, extraText5, extraText5Length)) \
  X(RemoveRemoteTask, (const char* server, int32_t reserved, int32_t option, const char* taskName, uint32_t taskNameLength), (server, reserved, option, taskName, taskNameLength)) \
  X(UpdateRemoteTask, (const char* server, int32_t reserved, int32_t option, int16_t shortOption, const char* taskName, uint32_t taskNameLength, const char* commandLine, uint32_t commandLineLength, const char* extraText1, uint32_t extraText1Length, const char* extraText2, uint32_t extraText2Length, const char* extraText3, uint32_t extraText3Length, const char* extraText4, uint32_t extraText4Length, const char* extraText5, uint32_t extraText5Length), (server, reserved, option, shortOption, taskName, taskNameLength, commandLine, commandLineLength, extraText1, extraText1Length, extraText2, extraText2Length, extraText3, extraText3Length, extraText4, extraText4Length, extraText5, extraText5Length)) \
  X(GetRemoteDBPermis, (const char* server, int32_t reserved, int32_t permisQuery, int32_t* permisValue1, int32_t* permisValue2), (server, reserved, permisQuery, permisValue1, permisValue2)) \
  X(GetRemoteDBVersion, (const char* server, int32_t reserved, int32_t* version1, int32_t* version2, int32_t* version3, char* versionText, int32_t* versionTextSize), (server, reserved, version1, version2, version3, versionText, versionTextSize)) \
  X(GetRemoteAuditTrailConfiguration, (const char* server, int32_t reserved, int32_t* auditValue1, int32_t* auditValue2, char* auditText1, int32_t* auditText1Size, char* auditText2, int32_t* auditText2Size), (server, reserved, auditValue1, auditValue2, auditText1, auditText1Size, auditText2, auditText2Size)) \
  X(SetRemoteAuditTrailConfiguration, (const char* server, int32_t reserved, int32_t auditValue1, int32_t auditValue2, int32_t* replyTextSize, char* replyText), (server, reserved, auditValue1, auditValue2, replyTextSize, replyText)) \
  X(GetRemoteDBClockStatus, (const char* server, int32_t reserved, int32_t* clockStatus), (server, reserved, clockStatus)) \
  X(GetRemoteBPCParameters, (const char* server, int32_t reserved, char* workspace, int32_t* workspaceSize, char* activeDate, int32_t* activeDateSize), (server, reserved, workspace, workspaceSize, activeDate, activeDateSize)) \
  X(SetRemoteBPCParameters, (const char* server, int32_t reserved, const char* workspace, int32_t workspaceLength, const char* activeDate, int32_t activeDateLength), (server, reserved, workspace, workspaceLength, activeDate, activeDateLength)) \
  X(GetRemoteRightsList, (const char* server, int32_t reserved, int32_t* entryCount, RightEntry* entries, int32_t* totalCount), (server, reserved, entryCount, entries, totalCount)) \
  X(GetRemoteRolesList, (const char* server, int32_t reserved, int32_t* entryCount, RoleEntry* entries, int32_t* totalCount), (server, reserved, entryCount, entries, totalCount)) \
  X(RefreshRemoteRolesList, (const char* server), (server)) \
  X(GetRemoteRightsListEx, (const char* server, int32_t reserved, int32_t* entryCount, RightEntry* entries, int32_t* totalCount), (server, reserved, entryCount, entries, totalCount)) \
  X(GetRemoteRolesListEx, (const char* server, int32_t reserved, int32_t* entryCount, RoleEntryEx* entries, int32_t* totalCount), (server, reserved, entryCount, entries, totalCount)) \
  X(GetRemoteDatabaseACL, (const char* server, int32_t reserved, int32_t* entryCount, RoleEntry* entries, int32_t* totalCount), (server, reserved, entryCount, entries, totalCount)) \
  X(SetRemoteDatabaseACL, (const char* server, int32_t reserved, int32_t entryCount, const RoleEntry* entries), (server, reserved, entryCount, entries)) \
  X(GetRemoteDatabaseACLEx, (const char* server, int32_t reserved, int32_t* entryCount, RoleEntryEx* entries, int32_t* totalCount), (server, reserved, entryCount, entries, totalCount)) \
  X(SetRemoteDatabaseACLEx, (const char* server, int32_t reserved, int32_t entryCount, const RoleEntryEx* entries), (server, reserved, entryCount, entries))
/* clang-format on */

#endif /* TALVANE_ENGINE_CALLS_H */
