# Database settings and security: database facts, audit trail and clock,
# BPC parameters, rights and roles, the database access control list.
list(APPEND TALVANE_FAMILY_SOURCES
     ${CMAKE_CURRENT_SOURCE_DIR}/security/entry_lists.cpp
     ${CMAKE_CURRENT_SOURCE_DIR}/security/database_info.cpp
     ${CMAKE_CURRENT_SOURCE_DIR}/security/bpc_parameters.cpp
     ${CMAKE_CURRENT_SOURCE_DIR}/security/rights_roles.cpp
     ${CMAKE_CURRENT_SOURCE_DIR}/security/database_acl.cpp)
list(APPEND TALVANE_PROTOCOL_SOURCES
     ${CMAKE_CURRENT_SOURCE_DIR}/protocol/security_records.cpp)
