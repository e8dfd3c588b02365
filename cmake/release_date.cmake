# The date that every package carries, so that two builds of one version
# give the same bytes from git or from the unpacked source release, with
# or without SOURCE_DATE_EPOCH, in any time zone: the date of the
# changelog's newest entry, unless the packager sets SOURCE_DATE_EPOCH. cpack reads the file made
# here (CPACK_PROJECT_CONFIG_FILE), with `extra` appended to it.
function(upcheat_cpack_config extra)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  file(STRINGS "${PROJECT_SOURCE_DIR}/doc/changelog" trailer REGEX "^ -- " LIMIT_COUNT 1)
  string(REGEX REPLACE "^ -- [^>]*>  " "" date "${trailer}")
  execute_process(COMMAND date -u -d "${date}" +%s OUTPUT_VARIABLE epoch
                  OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
  if(failed OR NOT epoch MATCHES "^[0-9]+$")
    message(FATAL_ERROR "no date in doc/changelog's first entry: '${trailer}'")
  endif()
  file(GENERATE OUTPUT "${PROJECT_BINARY_DIR}/CPackProjectConfig.cmake" CONTENT
"if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  set(ENV{SOURCE_DATE_EPOCH} ${epoch})
endif()
set(UPCHEAT_PYTHON \"${Python3_EXECUTABLE}\")
${extra}")
  set(CPACK_PROJECT_CONFIG_FILE "${PROJECT_BINARY_DIR}/CPackProjectConfig.cmake"
      PARENT_SCOPE)
endfunction()
