# talvane_header_libraries: the header-only libraries the tools use
# (nlohmann-json and CLI11, from Debian's nlohmann-json3-dev and
# libcli11-dev), through an include folder of the build's own that holds
# just them. A cross build thereby takes these headers from the host
# packages without seeing the host's other headers.
if(TARGET talvane_header_libraries)
  return()
endif()

set(talvane_header_dir ${CMAKE_BINARY_DIR}/header-libraries)
foreach(entry "nlohmann|nlohmann/json.hpp" "CLI|CLI/CLI.hpp")
  string(REPLACE "|" ";" entry "${entry}")
  list(GET entry 0 folder)
  list(GET entry 1 header)
  string(MAKE_C_IDENTIFIER "TALVANE_${folder}_INCLUDE" var)
  # The host's packages, also in a cross build.
  find_path(${var} ${header} NO_CMAKE_FIND_ROOT_PATH)
  if(NOT ${var})
    message(FATAL_ERROR "${header} not found: install nlohmann-json3-dev and libcli11-dev "
                        "(scripts/setup.sh does)")
  endif()
  file(MAKE_DIRECTORY ${talvane_header_dir})
  file(CREATE_LINK ${${var}}/${folder} ${talvane_header_dir}/${folder} SYMBOLIC)
endforeach()

add_library(talvane_header_libraries INTERFACE)
target_include_directories(talvane_header_libraries SYSTEM INTERFACE ${talvane_header_dir})
