# Database service administration: accounts, start and stop, status and
# state, exclusive use.
list(APPEND TALVANE_FAMILY_SOURCES
     ${CMAKE_CURRENT_SOURCE_DIR}/service/service_calls.cpp
     ${CMAKE_CURRENT_SOURCE_DIR}/service/accounts.cpp
     ${CMAKE_CURRENT_SOURCE_DIR}/service/start_stop.cpp
     ${CMAKE_CURRENT_SOURCE_DIR}/service/status_state.cpp
     ${CMAKE_CURRENT_SOURCE_DIR}/service/exclusive_use.cpp)
list(APPEND TALVANE_PROTOCOL_SOURCES
     ${CMAKE_CURRENT_SOURCE_DIR}/protocol/service_records.cpp)
