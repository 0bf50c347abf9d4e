# Task administration: task control, the task and subsystem lists, task
# definitions.
list(APPEND TALVANE_FAMILY_SOURCES
     ${CMAKE_CURRENT_SOURCE_DIR}/tasks/task_control.cpp
     ${CMAKE_CURRENT_SOURCE_DIR}/tasks/task_lists.cpp
     ${CMAKE_CURRENT_SOURCE_DIR}/tasks/task_definitions.cpp)
list(APPEND TALVANE_PROTOCOL_SOURCES
     ${CMAKE_CURRENT_SOURCE_DIR}/protocol/tasks_records.cpp)
