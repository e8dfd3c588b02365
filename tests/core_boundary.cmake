# Compiles a file that includes one header, with the core's include folders
# alone (INCLUDES, separated by |): CORE_HEADER must compile, and each of
# PROGRAM_HEADERS must fail as a header that is not found, so that the
# core can never include the program.
#
#   cmake -DCOMPILER=CXX -DINCLUDES=DIR|... -DCORE_HEADER=H
#         -DPROGRAM_HEADERS=H|... -DWORK_DIR=DIR -P core_boundary.cmake

string(REPLACE "|" ";" includes "${INCLUDES}")
list(TRANSFORM includes PREPEND "-I")
string(REPLACE "|" ";" program_headers "${PROGRAM_HEADERS}")
file(MAKE_DIRECTORY "${WORK_DIR}")

# The compiler's exit code and messages for a file that includes `header`.
function(compile header code_var messages_var)
  set(source "${WORK_DIR}/includes.cc")
  file(WRITE "${source}" "#include \"${header}\"\n")
  execute_process(COMMAND "${COMPILER}" -std=c++17 -fsyntax-only ${includes} "${source}"
    RESULT_VARIABLE code ERROR_VARIABLE messages OUTPUT_VARIABLE messages)
  set(${code_var} "${code}" PARENT_SCOPE)
  set(${messages_var} "${messages}" PARENT_SCOPE)
endfunction()

compile("${CORE_HEADER}" code messages)
if(NOT code EQUAL 0)
  message(FATAL_ERROR "the core's own header ${CORE_HEADER} does not compile:\n${messages}")
endif()
if(program_headers STREQUAL "")
  message(FATAL_ERROR "no program header given")
endif()
foreach(header IN LISTS program_headers)
  compile("${header}" code messages)
  string(REPLACE "." "\\." pattern "${header}")
  if(code EQUAL 0 OR NOT messages MATCHES "${pattern}'?:? ?(: No such file|file not found)")
    message(FATAL_ERROR "the core can include the program's ${header}:\n${messages}")
  endif()
  message(STATUS "not found from the core: ${header}")
endforeach()
