# Install rules: the headers (C and the C++ layer), the shared library (soname-versioned on Linux;
# on Windows the DLL, its import library admin_client.lib and the .def), the
# CMake package TalvaneAdmin (target TalvaneAdmin::admin_client), the
# pkg-config file talvane-admin.pc, the tools, their manual pages, the
# console's completion scripts for bash, zsh and fish, and the Python package.
#
# Components: Runtime (the library), Development (headers, import library,
# .def, namelink, CMake and pkg-config files), Tools, Manuals, Exporter
# (talvane-exporter, its manual page and example modules), Monitoring (the
# Prometheus rules and the Grafana dashboard), Python (in the default
# install with -DTALVANE_INSTALL_PYTHON=ON; else only with --component
# Python).

if(NOT TARGET admin_client)
  return()
endif()

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(talvane_package TalvaneAdmin)
set(talvane_package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/${talvane_package})
set(talvane_gen_dir ${CMAKE_BINARY_DIR}/install-gen)

# Consumers find the header under the install prefix; the build tree keeps
# the source folder (admin_client/CMakeLists.txt wraps it in BUILD_INTERFACE).
target_include_directories(admin_client INTERFACE
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)

if(WIN32)
  # The import library a Windows developer expects: admin_client.lib. GNU ld
  # links it as well as a .dll.a, so it is the only one.
  set_target_properties(admin_client PROPERTIES IMPORT_SUFFIX ".lib")
endif()

# The engine (its C header) and the C++ layer over it (admin_client_cpp/:
# the header, C++17 or later).
target_include_directories(talvane_engine INTERFACE
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
if(WIN32)
  set_target_properties(talvane_engine PROPERTIES IMPORT_SUFFIX ".lib")
endif()
install(TARGETS admin_client talvane_engine admin_client_cpp
    EXPORT TalvaneAdminTargets
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Runtime
            NAMELINK_COMPONENT Development
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Development)
install(FILES ${CMAKE_SOURCE_DIR}/admin_client/include/talvane_admin.h
              ${CMAKE_SOURCE_DIR}/admin_client/include/talvane_admin.hpp
              ${CMAKE_SOURCE_DIR}/admin_client/include/talvane_admin_exports.hpp
              ${CMAKE_SOURCE_DIR}/engine/include/talvane_engine.h
              ${CMAKE_SOURCE_DIR}/engine/include/talvane_engine_calls.h
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT Development)
if(WIN32)
  # Beside the import library, for toolchains that make their own from it.
  install(FILES ${CMAKE_SOURCE_DIR}/admin_client/admin_client.def
      DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Development)
endif()

# CMake package: targets, config and version files.
install(EXPORT TalvaneAdminTargets
    NAMESPACE TalvaneAdmin::
    DESTINATION ${talvane_package_dir} COMPONENT Development)
file(WRITE ${talvane_gen_dir}/${talvane_package}Config.cmake.in
    "# TalvaneAdmin: the admin_client library as TalvaneAdmin::admin_client,\n"
    "# the engine as TalvaneAdmin::talvane_engine, and the C++ layer over it\n"
    "# (talvane_admin.hpp) as TalvaneAdmin::admin_client_cpp.\n"
    "@PACKAGE_INIT@\n"
    "include(\"\${CMAKE_CURRENT_LIST_DIR}/TalvaneAdminTargets.cmake\")\n"
    "check_required_components(TalvaneAdmin)\n")
configure_package_config_file(
    ${talvane_gen_dir}/${talvane_package}Config.cmake.in
    ${talvane_gen_dir}/${talvane_package}Config.cmake
    INSTALL_DESTINATION ${talvane_package_dir})
write_basic_package_version_file(
    ${talvane_gen_dir}/${talvane_package}ConfigVersion.cmake
    VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES
    ${talvane_gen_dir}/${talvane_package}Config.cmake
    ${talvane_gen_dir}/${talvane_package}ConfigVersion.cmake
    DESTINATION ${talvane_package_dir} COMPONENT Development)

# pkg-config file. Relative libdir and includedir are written under
# ${prefix}, absolute ones as given. The prefix is the one of the install
# step (cmake --install --prefix), so the file is written then.
foreach(kind LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${kind}}")
    set(talvane_pc_${kind} "${CMAKE_INSTALL_${kind}}")
  else()
    set(talvane_pc_${kind} "\${prefix}/${CMAKE_INSTALL_${kind}}")
  endif()
endforeach()
file(WRITE ${talvane_gen_dir}/talvane-admin.pc.in
    "prefix=@TALVANE_PC_PREFIX@\n"
    "exec_prefix=\${prefix}\n"
    "libdir=${talvane_pc_LIBDIR}\n"
    "includedir=${talvane_pc_INCLUDEDIR}\n"
    "\n"
    "Name: talvane-admin\n"
    "Description: Client library for the administration service of a Talvane task server\n"
    "Version: ${PROJECT_VERSION}\n"
    "Libs: -L\${libdir} -ladmin_client\n"
    "Cflags: -I\${includedir}\n")
install(CODE "
  set(TALVANE_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
  configure_file(\"${talvane_gen_dir}/talvane-admin.pc.in\"
                 \"${talvane_gen_dir}/talvane-admin.pc\" @ONLY)"
    COMPONENT Development)
install(FILES ${talvane_gen_dir}/talvane-admin.pc
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT Development)

# The tools, and on Linux their manual pages.
if(TARGET talvane-admin)
  if(NOT WIN32)
    # The installed console finds the installed library wherever the prefix is.
    file(RELATIVE_PATH talvane_bin_to_lib ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
    set_target_properties(talvane-admin PROPERTIES INSTALL_RPATH "$ORIGIN/${talvane_bin_to_lib}")
    # The build-tree run path is laid out for the install one at link time:
    # a binary linked before it was set is linked again.
    file(CONFIGURE OUTPUT ${talvane_gen_dir}/talvane-admin.rpath CONTENT "$ORIGIN/${talvane_bin_to_lib}\n")
    set_property(TARGET talvane-admin APPEND PROPERTY LINK_DEPENDS ${talvane_gen_dir}/talvane-admin.rpath)
  endif()
  install(TARGETS talvane-admin RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Tools)
  if(NOT WIN32)
    install(FILES ${CMAKE_SOURCE_DIR}/doc/talvane-admin.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT Manuals)
  endif()
  if(TARGET talvane-admin-completion)
    # Made from the command table by the console itself (tools/admin).
    install(FILES ${CMAKE_BINARY_DIR}/completion/talvane-admin
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions COMPONENT Tools)
    install(FILES ${CMAKE_BINARY_DIR}/completion/_talvane-admin
        DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/site-functions COMPONENT Tools)
    install(FILES ${CMAKE_BINARY_DIR}/completion/talvane-admin.fish
        DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d COMPONENT Tools)
  endif()
endif()
if(TARGET talvane-tasksrv-sim)
  install(TARGETS talvane-tasksrv-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Tools)
  install(FILES ${CMAKE_SOURCE_DIR}/doc/talvane-tasksrv-sim.1
      DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT Manuals)
endif()

# The Python package, with a copy of the library and of the engine beside it
# (the first place it looks after TALVANE_ADMIN_LIBRARY and
# TALVANE_ENGINE_LIBRARY).
option(TALVANE_INSTALL_PYTHON "Install the Python package talvane_admin" OFF)
set(TALVANE_PYTHON_INSTALL_DIR "lib/python3/dist-packages" CACHE STRING
    "Where under the prefix the Python package goes")
if(TALVANE_INSTALL_PYTHON)
  set(talvane_python_all "")
else()
  set(talvane_python_all EXCLUDE_FROM_ALL)
endif()
install(DIRECTORY ${CMAKE_SOURCE_DIR}/python/talvane_admin
    DESTINATION ${TALVANE_PYTHON_INSTALL_DIR} COMPONENT Python ${talvane_python_all}
    FILES_MATCHING PATTERN "*.py" PATTERN "py.typed" PATTERN "__pycache__" EXCLUDE)
if(WIN32)
  install(FILES $<TARGET_FILE:admin_client> $<TARGET_FILE:talvane_engine>
      DESTINATION ${TALVANE_PYTHON_INSTALL_DIR}/talvane_admin COMPONENT Python ${talvane_python_all})
else()
  install(FILES $<TARGET_FILE:admin_client>
      DESTINATION ${TALVANE_PYTHON_INSTALL_DIR}/talvane_admin RENAME libadmin_client.so
      COMPONENT Python ${talvane_python_all})
  install(FILES $<TARGET_FILE:talvane_engine>
      DESTINATION ${TALVANE_PYTHON_INSTALL_DIR}/talvane_admin RENAME libtalvane_engine.so
      COMPONENT Python ${talvane_python_all})
endif()

# The Wireshark dissector of the admin and control programs; users copy or
# link it into Wireshark's plugin folder (see doc/dissector.md).
install(FILES ${CMAKE_SOURCE_DIR}/tools/wireshark/talvane_admin.lua
    DESTINATION ${CMAKE_INSTALL_DATADIR}/talvane-admin/wireshark COMPONENT Tools)

# The monitoring kit: Prometheus rules (settings, recording, alerting) and
# the Grafana dashboard of talvane-exporter's metrics.
if(NOT WIN32)
  install(DIRECTORY ${CMAKE_SOURCE_DIR}/monitoring/
      DESTINATION ${CMAKE_INSTALL_DATADIR}/talvane-admin/monitoring COMPONENT Monitoring)
endif()

# The CMake package from the build tree as from an install: the same
# targets (export()) and a config file beside them, so that
# -DCMAKE_PREFIX_PATH=<build folder> finds TalvaneAdmin.
export(EXPORT TalvaneAdminTargets NAMESPACE TalvaneAdmin::
    FILE ${CMAKE_BINARY_DIR}/TalvaneAdminTargets.cmake)
file(WRITE ${CMAKE_BINARY_DIR}/${talvane_package}Config.cmake
    "# TalvaneAdmin from the build tree (see install-gen/ for the installed one).\n"
    "include(\"\${CMAKE_CURRENT_LIST_DIR}/TalvaneAdminTargets.cmake\")\n")
file(COPY_FILE ${talvane_gen_dir}/${talvane_package}ConfigVersion.cmake
    ${CMAKE_BINARY_DIR}/${talvane_package}ConfigVersion.cmake ONLY_IF_DIFFERENT)

# The platform wheel: the Python package with the library and the engine
# beside it, built
# with Debian's pip, setuptools and wheel, offline, into wheel/ (pip install
# wheel/talvane_admin-*.whl works with no variable set). Not in cross or
# sanitizer builds.
if(NOT WIN32 AND NOT CMAKE_CROSSCOMPILING AND NOT CMAKE_C_FLAGS MATCHES "-fsanitize"
   AND NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize")
  find_program(TALVANE_WHEEL_PYTHON python3 HINTS /usr/bin NO_DEFAULT_PATH)
  if(TALVANE_WHEEL_PYTHON)
    execute_process(COMMAND ${TALVANE_WHEEL_PYTHON} -c "import setuptools, wheel, pip"
        RESULT_VARIABLE talvane_wheel_tools OUTPUT_QUIET ERROR_QUIET)
  endif()
  if(TALVANE_WHEEL_PYTHON AND talvane_wheel_tools EQUAL 0)
    set(talvane_wheel_stage ${CMAKE_BINARY_DIR}/wheel-stage)
    set(talvane_wheel_dir ${CMAKE_BINARY_DIR}/wheel)
    file(GLOB talvane_python_sources CONFIGURE_DEPENDS
        ${CMAKE_SOURCE_DIR}/python/*.toml ${CMAKE_SOURCE_DIR}/python/*.py
        ${CMAKE_SOURCE_DIR}/python/*.md ${CMAKE_SOURCE_DIR}/python/talvane_admin/*.py
        ${CMAKE_SOURCE_DIR}/python/talvane_admin/py.typed)
    add_custom_command(OUTPUT ${talvane_wheel_dir}/stamp
        COMMAND ${CMAKE_COMMAND} -E rm -rf ${talvane_wheel_stage} ${talvane_wheel_dir}
        COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_SOURCE_DIR}/python ${talvane_wheel_stage}
        COMMAND ${CMAKE_COMMAND} -E rm -rf ${talvane_wheel_stage}/talvane_admin/__pycache__
        COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:admin_client>
                ${talvane_wheel_stage}/talvane_admin/libadmin_client.so
        COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:talvane_engine>
                ${talvane_wheel_stage}/talvane_admin/libtalvane_engine.so
        COMMAND ${TALVANE_WHEEL_PYTHON} -m pip wheel --quiet --no-build-isolation --no-deps
                --no-index --no-cache-dir -w ${talvane_wheel_dir} ${talvane_wheel_stage}
        COMMAND ${CMAKE_COMMAND} -E touch ${talvane_wheel_dir}/stamp
        DEPENDS admin_client talvane_engine ${talvane_python_sources}
        COMMENT "Building the platform wheel of talvane_admin" VERBATIM)
    add_custom_target(python_wheel ALL DEPENDS ${talvane_wheel_dir}/stamp)
  endif()
endif()
