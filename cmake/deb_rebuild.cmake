# Run by cpack once it has made a .deb (CPACK_POST_BUILD_SCRIPTS): makes the
# package again with dpkg-deb from its own parts, so that nothing of the
# packager's machine shows in it. CPack's .deb carries the umask in its
# members' modes and the file system's block size in Installed-Size;
# dpkg-deb sorts the members, owns them by root and dates them by
# SOURCE_DATE_EPOCH, and Installed-Size is counted here as dpkg counts it
# (each file's size in KiB rounded up, 1 for anything else).
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  if(NOT deb MATCHES "\\.deb$")
    continue()
  endif()
  set(parts "${deb}.parts")
  file(REMOVE_RECURSE "${parts}")
  execute_process(COMMAND dpkg-deb -R "${deb}" "${parts}" COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND chmod -R u+rwX,go+rX,go-w "${parts}" COMMAND_ERROR_IS_FATAL ANY)
  file(GLOB_RECURSE entries LIST_DIRECTORIES true "${parts}/*")
  set(kib 0)
  foreach(entry IN LISTS entries)
    if(entry MATCHES "/DEBIAN(/|$)")
      continue()
    endif()
    if(IS_DIRECTORY "${entry}" OR IS_SYMLINK "${entry}")
      math(EXPR kib "${kib} + 1")
    else()
      file(SIZE "${entry}" size)
      math(EXPR kib "${kib} + (${size} + 1023) / 1024")
    endif()
  endforeach()
  file(READ "${parts}/DEBIAN/control" control)
  string(REGEX REPLACE "Installed-Size: [0-9]+" "Installed-Size: ${kib}" control "${control}")
  file(WRITE "${parts}/DEBIAN/control" "${control}")
  execute_process(COMMAND dpkg-deb --root-owner-group -b "${parts}" "${deb}"
                  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE "${parts}")
endforeach()
