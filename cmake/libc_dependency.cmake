# Read by cpack for a cross-built Debian package: sets its Depends to the
# libc6 that provides the newest glibc symbol version the program uses.
# Needs UPCHEAT_OBJDUMP (the target's objdump) and UPCHEAT_PROGRAM.
if(CPACK_GENERATOR STREQUAL "DEB")
  execute_process(COMMAND "${UPCHEAT_OBJDUMP}" -p "${UPCHEAT_PROGRAM}"
                  OUTPUT_VARIABLE headers RESULT_VARIABLE failed)
  string(REGEX MATCHALL "GLIBC_[0-9]+\\.[0-9]+(\\.[0-9]+)?" versions "${headers}")
  if(failed OR NOT versions)
    message(FATAL_ERROR "no glibc version found in ${UPCHEAT_PROGRAM}")
  endif()
  set(newest 0)
  foreach(version IN LISTS versions)
    string(REPLACE "GLIBC_" "" version "${version}")
    if(version VERSION_GREATER newest)
      set(newest ${version})
    endif()
  endforeach()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= ${newest})")
endif()
