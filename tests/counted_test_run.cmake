# Runs the whole test program as one ctest entry, which passes only when
# every test in it ran to its end:
#  - GoogleTest's summary counts as many tests as the same program lists
#    beforehand (--gtest_list_tests, a run of its own that the run under
#    test cannot cut short);
#  - no line says that a test FAILED;
#  - the program removed its premature-exit file: GoogleTest makes it before
#    the first test and removes it after the last, so a program that ended
#    in between, even with status 0, leaves it behind.
#
#   cmake -DPROGRAM=<test program> [-DEMULATOR=<command>]
#         -DEXIT_FILE=<path> -P counted_test_run.cmake
cmake_minimum_required(VERSION 3.25)

foreach(variable PROGRAM EXIT_FILE)
  if(NOT ${variable})
    message(FATAL_ERROR "counted_test_run.cmake needs -D${variable}=...")
  endif()
endforeach()

# The tests that the program holds and would run: every test that it lists
# but those that GoogleTest leaves out as disabled (DISABLED_ at the start
# of the suite's or the test's name, or of a part after a slash).
execute_process(
  COMMAND ${EMULATOR} ${PROGRAM} --gtest_list_tests
  OUTPUT_VARIABLE listing
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --gtest_list_tests failed (${status}):\n"
                      "${listing}")
endif()
string(REPLACE "\r" "" listing "${listing}")
string(REPLACE ";" "," listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(expected 0)
set(suite_disabled FALSE)
foreach(line IN LISTS lines)
  if(line MATCHES "^  ([^ ]+)")
    set(name "${CMAKE_MATCH_1}")
    if(NOT suite_disabled AND NOT name MATCHES "(^|/)DISABLED_")
      math(EXPR expected "${expected} + 1")
    endif()
  elseif(line MATCHES "^([^ ]+)")
    set(suite_disabled FALSE)
    if(CMAKE_MATCH_1 MATCHES "(^|/)DISABLED_")
      set(suite_disabled TRUE)
    endif()
  endif()
endforeach()
if(expected EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} lists no test to run:\n${listing}")
endif()

file(REMOVE "${EXIT_FILE}")
set(ENV{TEST_PREMATURE_EXIT_FILE} "${EXIT_FILE}")
execute_process(
  COMMAND ${EMULATOR} ${PROGRAM}
  OUTPUT_VARIABLE output
  ERROR_VARIABLE output
  ECHO_OUTPUT_VARIABLE ECHO_ERROR_VARIABLE
  RESULT_VARIABLE status)
string(REPLACE "\r" "" output "${output}")

set(problems "")
if(EXISTS "${EXIT_FILE}")
  file(REMOVE "${EXIT_FILE}")
  string(APPEND problems "\n- it ended before its last test: its premature-"
                         "exit file is left behind")
endif()
if(output MATCHES "(^|\n)\\[  FAILED  \\]")
  string(APPEND problems "\n- a test failed")
endif()
if(output MATCHES "(^|\n)\\[==========\\] ([0-9]+) tests? from [0-9]+ test suites? ran\\.")
  set(ran "${CMAKE_MATCH_2}")
  if(NOT ran EQUAL expected)
    string(APPEND problems "\n- ${ran} tests ran of the ${expected} it holds")
  endif()
else()
  string(APPEND problems "\n- no summary line counts the tests that ran "
                         "(${expected} expected)")
endif()
if(NOT output MATCHES "(^|\n)\\[  PASSED  \\] [0-9]+ tests?\\.")
  string(APPEND problems "\n- no summary line counts the tests that passed")
endif()
if(NOT status STREQUAL "0")
  string(APPEND problems "\n- it ended with status ${status}")
endif()

if(problems)
  message(FATAL_ERROR "${PROGRAM} did not run every test to its end:"
                      "${problems}")
endif()
message(STATUS "all ${expected} tests ran")
