# Platform layer sources, included by the library targets and tests/platform.
#   TALVANE_PLATFORM_SOURCES       every build of the library
#   TALVANE_PLATFORM_DLL_ENTRY     the Windows DLL only (DllMain)
#   TALVANE_PLATFORM_STATIC_ENTRY  the Windows static library only (TLS callback)
#   TALVANE_PLATFORM_LIBRARIES     system libraries the layer calls into
set(talvane_platform_dir ${CMAKE_CURRENT_LIST_DIR})

if(WIN32)
  set(TALVANE_PLATFORM_SOURCES
      ${talvane_platform_dir}/entry_counts.cpp
      ${talvane_platform_dir}/win32/entry.cpp
      ${talvane_platform_dir}/win32/guard.cpp
      ${talvane_platform_dir}/win32/identity.cpp)
  set(TALVANE_PLATFORM_DLL_ENTRY ${talvane_platform_dir}/win32/dll_entry.cpp)
  set(TALVANE_PLATFORM_STATIC_ENTRY ${talvane_platform_dir}/win32/static_entry.cpp)
  set(TALVANE_PLATFORM_LIBRARIES advapi32)
else()
  set(TALVANE_PLATFORM_SOURCES
      ${talvane_platform_dir}/entry_counts.cpp
      ${talvane_platform_dir}/posix/entry.cpp
      ${talvane_platform_dir}/posix/guard.cpp
      ${talvane_platform_dir}/posix/identity.cpp)
  set(TALVANE_PLATFORM_DLL_ENTRY "")
  set(TALVANE_PLATFORM_STATIC_ENTRY "")
  set(TALVANE_PLATFORM_LIBRARIES "")
endif()
