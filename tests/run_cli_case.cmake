# Runs one end-to-end case of the upcheat binary and compares the result
# byte for byte. A case folder holds:
#   args    the command-line words after the program's name, one per line
#   stdin   what is typed at the console (absent: nothing)
#   in/     files put in the working folder before the run
#   out/    files that differ afterwards (created or changed); every other
#           file of in/ must be left as it was, and no other file may appear
#   stdout, stderr, code   what the run must print and return
# In stdout, @PROGRAM@ stands for the program's name as it was started.
#
# cmake -DUPCHEAT=... -DCASE_DIR=... -DWORK_DIR=... [-DWRAPPER=a|b|c] -P this
# WRAPPER (the emulator) starts the binary, and after it the command in the
# environment's UPCHEAT_CLI_WRAPPER (a|b|c too), such as valgrind.

function(fail message)
  message(FATAL_ERROR "${CASE_DIR}: ${message}")
endfunction()

function(expect_same_file actual expected what)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${actual}" "${expected}"
                  RESULT_VARIABLE differ)
  if(differ)
    file(READ "${actual}" actual_hex HEX)
    file(READ "${expected}" expected_hex HEX)
    fail("${what} differs\n  got:      ${actual_hex}\n  expected: ${expected_hex}")
  endif()
endfunction()

string(REPLACE "|" ";" wrapper "${WRAPPER}|$ENV{UPCHEAT_CLI_WRAPPER}")
list(REMOVE_ITEM wrapper "")
set(files_dir "${WORK_DIR}/files")
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${files_dir}")
if(IS_DIRECTORY "${CASE_DIR}/in")
  file(COPY "${CASE_DIR}/in/" DESTINATION "${files_dir}")
endif()

set(args "")
if(EXISTS "${CASE_DIR}/args")
  file(READ "${CASE_DIR}/args" args_text)
  string(REGEX REPLACE "\n$" "" args_text "${args_text}")
  string(REPLACE ";" "\\;" args_text "${args_text}")
  string(REPLACE "\n" ";" args "${args_text}")
endif()
set(stdin_file "${CASE_DIR}/stdin")
if(NOT EXISTS "${stdin_file}")
  set(stdin_file "${WORK_DIR}/empty_stdin")
  file(WRITE "${stdin_file}" "")
endif()

execute_process(
  COMMAND ${wrapper} "${UPCHEAT}" ${args}
  WORKING_DIRECTORY "${files_dir}"
  INPUT_FILE "${stdin_file}"
  OUTPUT_FILE "${WORK_DIR}/stdout"
  ERROR_FILE "${WORK_DIR}/stderr"
  RESULT_VARIABLE code)

file(READ "${CASE_DIR}/code" expected_code)
string(STRIP "${expected_code}" expected_code)
if(NOT "${code}" STREQUAL "${expected_code}")
  fail("exit code ${code}, expected ${expected_code}")
endif()

file(READ "${CASE_DIR}/stdout" expected_stdout HEX)
file(READ "${WORK_DIR}/stdout" actual_stdout HEX)
string(HEX "@PROGRAM@" placeholder_hex)
set(program "${UPCHEAT}")
if(wrapper MATCHES "^[^;]*wine[^/;]*(;|$)")  # Wine shows the name as a path on drive Z:
  string(REPLACE "/" "\\" program "Z:${program}")
endif()
string(HEX "${program}" program_hex)
string(REPLACE "${placeholder_hex}" "${program_hex}" expected_stdout "${expected_stdout}")
if(NOT actual_stdout STREQUAL expected_stdout)
  fail("stdout differs\n  got:      ${actual_stdout}\n  expected: ${expected_stdout}")
endif()
expect_same_file("${WORK_DIR}/stderr" "${CASE_DIR}/stderr" "stderr")

# The folder must hold exactly the files of in/ overlaid with out/.
set(expected_dir "${WORK_DIR}/expected")
file(MAKE_DIRECTORY "${expected_dir}")
foreach(part in out)
  file(GLOB_RECURSE part_files RELATIVE "${CASE_DIR}/${part}" "${CASE_DIR}/${part}/*")
  foreach(name IN LISTS part_files)
    get_filename_component(parent "${expected_dir}/${name}" DIRECTORY)
    file(MAKE_DIRECTORY "${parent}")
    file(COPY_FILE "${CASE_DIR}/${part}/${name}" "${expected_dir}/${name}")
  endforeach()
endforeach()
file(GLOB_RECURSE actual_files RELATIVE "${files_dir}" "${files_dir}/*")
file(GLOB_RECURSE expected_files RELATIVE "${expected_dir}" "${expected_dir}/*")
list(SORT actual_files)
list(SORT expected_files)
if(NOT actual_files STREQUAL expected_files)
  fail("files left: [${actual_files}], expected: [${expected_files}]")
endif()
foreach(name IN LISTS expected_files)
  expect_same_file("${files_dir}/${name}" "${expected_dir}/${name}" "file ${name}")
endforeach()
