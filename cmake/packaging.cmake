# Debian packages, made by CPack's DEB generator from a Linux build tree:
#   cmake --build --preset linux && (cd build/linux && cpack -G DEB)
# writes into build/linux/packages/:
#   libadmin-client1              the shared library (Runtime)
#   libadmin-client-dev           headers, CMake and pkg-config files (Development)
#   talvane-admin                 the console and the simulator, their completions
#                                 and manual pages, the Wireshark dissector (Tools, Manuals)
#   talvane-exporter              the exporter, its systemd unit and
#                                 /etc/default/talvane-exporter, the monitoring kit
#                                 (Exporter, ExporterService, Monitoring)
#   python3-talvane-admin         the Python package (Python)
#   ansible-collection-talvane-admin  the Ansible collection (Ansible)
# Everything goes under /usr whatever the build's CMAKE_INSTALL_PREFIX.

if(WIN32 OR CMAKE_CROSSCOMPILING OR NOT TARGET admin_client OR NOT TARGET talvane-admin
   OR NOT TARGET talvane-exporter)
  return()
endif()

set(talvane_packaging ${CMAKE_SOURCE_DIR}/packaging)
set(talvane_deb_release 1)
set(talvane_deb_version ${PROJECT_VERSION}-${talvane_deb_release})
set(TALVANE_DEB_MAINTAINER "admin_client maintainers <maintainers@admin-client.example.org>"
    CACHE STRING "The Maintainer field of the Debian packages")

file(STRINGS ${talvane_packaging}/changelog talvane_changelog_top LIMIT_COUNT 1)
if(NOT talvane_changelog_top MATCHES "\\(${talvane_deb_version}\\)")
  message(FATAL_ERROR "packaging/changelog does not begin with version ${talvane_deb_version}")
endif()

# The service's files are the package's alone: their paths are absolute.
install(FILES ${talvane_packaging}/talvane-exporter.service
    DESTINATION /usr/lib/systemd/system COMPONENT ExporterService EXCLUDE_FROM_ALL)
install(FILES ${talvane_packaging}/talvane-exporter.default
    DESTINATION /etc/default RENAME talvane-exporter COMPONENT ExporterService EXCLUDE_FROM_ALL)

# name|components (comma-separated)|summary
set(talvane_debs
    "lib|Runtime|client library for the administration of Talvane task servers"
    "dev|Development|development files of the admin_client library"
    "console|Tools,Manuals|console and simulator for Talvane task servers"
    "exporter|Exporter,ExporterService,Monitoring|Prometheus exporter for Talvane task servers"
    "python|Python|Python package over the admin_client library"
    "ansible|Ansible|Ansible collection talvane.admin")
set(talvane_deb_lib_name libadmin-client1)
set(talvane_deb_dev_name libadmin-client-dev)
set(talvane_deb_console_name talvane-admin)
set(talvane_deb_exporter_name talvane-exporter)
set(talvane_deb_python_name python3-talvane-admin)
set(talvane_deb_ansible_name ansible-collection-talvane-admin)

set(talvane_deb_lib_text
    "The client library of the administration service of Talvane task servers
(ONC RPC over TCP): the server's status and state, its database, tasks,
accounts, rights, roles and access control list.")
set(talvane_deb_dev_text
    "Headers of the C library and of its C++ layer, the C++ layer's diagnosis
part, the CMake package TalvaneAdmin and the pkg-config file talvane-admin.")
set(talvane_deb_console_text
    "talvane-admin, the console of the administration service for one server
or a fleet, with completions for bash and zsh; talvane-tasksrv-sim, a
simulator of task servers for tests and demonstrations; a Wireshark
dissector of the protocol.")
set(talvane_deb_exporter_text
    "talvane-exporter, a multi-target Prometheus exporter that probes task
servers, with a systemd service that runs it as an unprivileged user
(flags in /etc/default/talvane-exporter), and the monitoring kit: alerting
and recording rules and a Grafana dashboard under
/usr/share/talvane-admin/monitoring.")
set(talvane_deb_python_text
    "The Python package talvane_admin: the library's calls over ctypes, the
read policy, the diagnosis and the fleet runner.")
set(talvane_deb_ansible_text
    "Modules that read and keep in step the task servers of Talvane database
hosts, over the talvane_admin Python package.")

set(talvane_deb_lib "libadmin-client1 (= ${talvane_deb_version})")
set(talvane_deb_lib_depends "")
set(talvane_deb_dev_depends "${talvane_deb_lib}")
set(talvane_deb_console_depends "${talvane_deb_lib}")
set(talvane_deb_exporter_depends "${talvane_deb_lib}")
set(talvane_deb_python_depends "python3:any, ${talvane_deb_lib}")
set(talvane_deb_ansible_depends "ansible-core, python3-talvane-admin (= ${talvane_deb_version})")
set(talvane_deb_lib_section libs)
set(talvane_deb_dev_section libdevel)
set(talvane_deb_console_section admin)
set(talvane_deb_exporter_section net)
set(talvane_deb_python_section python)
set(talvane_deb_ansible_section admin)

set(talvane_deb_components "")
foreach(entry IN LISTS talvane_debs)
  string(REGEX REPLACE "[|,]" ";" fields "${entry}")
  list(POP_BACK fields summary)
  list(POP_FRONT fields group)
  set(components ${fields})
  string(TOUPPER ${group} G)
  set(name ${talvane_deb_${group}_name})
  foreach(c IN LISTS components)
    string(TOUPPER ${c} C)
    set(CPACK_COMPONENT_${C}_GROUP ${group})
    list(APPEND talvane_deb_components ${c})
  endforeach()
  list(GET components 0 first)
  # Debian's copyright and changelog in every package.
  install(FILES ${talvane_packaging}/copyright DESTINATION /usr/share/doc/${name}
      COMPONENT ${first} EXCLUDE_FROM_ALL)
  install(FILES ${talvane_packaging}/changelog DESTINATION /usr/share/doc/${name}
      RENAME changelog.Debian COMPONENT ${first} EXCLUDE_FROM_ALL)
  set(CPACK_DEBIAN_${G}_PACKAGE_NAME ${name})
  set(CPACK_DEBIAN_${G}_DESCRIPTION "${summary}\n${talvane_deb_${group}_text}")
  set(CPACK_DEBIAN_${G}_PACKAGE_DEPENDS "${talvane_deb_${group}_depends}")
  set(CPACK_DEBIAN_${G}_PACKAGE_SECTION ${talvane_deb_${group}_section})
endforeach()
set(CPACK_DEBIAN_PYTHON_PACKAGE_ARCHITECTURE all)
set(CPACK_DEBIAN_ANSIBLE_PACKAGE_ARCHITECTURE all)
set(CPACK_DEBIAN_PYTHON_PACKAGE_CONTROL_EXTRA
    ${talvane_packaging}/deb/python/postinst ${talvane_packaging}/deb/python/prerm)
set(CPACK_DEBIAN_ANSIBLE_PACKAGE_CONTROL_EXTRA ${talvane_packaging}/deb/ansible/prerm)
set(CPACK_DEBIAN_LIB_PACKAGE_CONTROL_EXTRA ${talvane_packaging}/deb/lib/triggers)
set(CPACK_DEBIAN_EXPORTER_PACKAGE_CONTROL_EXTRA
    ${talvane_packaging}/deb/exporter/conffiles ${talvane_packaging}/deb/exporter/postinst
    ${talvane_packaging}/deb/exporter/prerm ${talvane_packaging}/deb/exporter/postrm)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME admin-client)
set(CPACK_PACKAGE_VENDOR "admin_client maintainers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${TALVANE_DEB_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TALVANE_DEB_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_RELEASE ${talvane_deb_release})
set(CPACK_DEBIAN_PACKAGE_SOURCE admin-client)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ONE_PER_GROUP)
set(CPACK_COMPONENTS_ALL ${talvane_deb_components})
set(CPACK_SET_DESTDIR ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The tools' own libraries (the library and the engine) are found in the
# build tree; their dependency on its package is given above.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/admin_client
    ${CMAKE_BINARY_DIR}/engine)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PRE_BUILD_SCRIPTS ${talvane_packaging}/pre-build.cmake)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
include(CPack)
