# Run by cpack once it has made a zip or a tarball (CPACK_POST_BUILD_SCRIPTS):
# archive_rebuild.py makes it again from the same folder, the same bytes
# from any folder, file system, time zone and user. Needs
# UPCHEAT_PYTHON, given by the project's CPack configuration.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(package MATCHES "\\.zip$")
    set(kind zip)
  elseif(package MATCHES "\\.tar\\.gz$")
    set(kind tar.gz)
  else()
    continue()
  endif()
  execute_process(COMMAND "${UPCHEAT_PYTHON}" "${CMAKE_CURRENT_LIST_DIR}/archive_rebuild.py"
                    ${kind} "${CPACK_TEMPORARY_DIRECTORY}" "${package}"
                    "$ENV{SOURCE_DATE_EPOCH}"
                  COMMAND_ERROR_IS_FATAL ANY)
endforeach()
