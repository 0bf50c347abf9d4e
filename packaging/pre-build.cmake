# CPack runs this after installing each package's files into its staging
# folder and before packing them: what Debian asks of a binary package
# that an install into a prefix does not do.
file(GLOB talvane_stages LIST_DIRECTORIES true "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
foreach(stage IN LISTS talvane_stages)
  # Manual pages and changelogs compressed as Debian has them (gzip -9n:
  # no name, no time stamp).
  file(GLOB_RECURSE pages "${stage}/usr/share/man/*.[1-9]" "${stage}/usr/share/doc/*/changelog.Debian")
  foreach(page IN LISTS pages)
    execute_process(COMMAND gzip -9nf "${page}" RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "gzip ${page} failed")
    endif()
  endforeach()
  # The Python package loads the library of libadmin-client1 rather than
  # a copy of its own.
  file(GLOB copies "${stage}/usr/lib/python3/dist-packages/talvane_admin/libadmin_client.so*")
  if(copies)
    file(REMOVE ${copies})
  endif()
  # The console finds the library where the library's package puts it.
  if(EXISTS "${stage}/usr/bin/talvane-admin")
    file(RPATH_REMOVE FILE "${stage}/usr/bin/talvane-admin")
  endif()
endforeach()
