# Run by CTest before it runs the tests (see varnok_suite_tests in tests/CMakeLists.txt): lists the
# cases of a test program and registers one test per suite, "<prefix><Suite>", that runs the
# suite's cases in one process. The list is made again only when the program is newer than it.
#
# In:  TEST_EXECUTABLE, TEST_PREFIX, TEST_WORKING_DIR, CTEST_FILE, TEST_PROPERTIES (key;value list)
set(listing)
execute_process(COMMAND "${TEST_EXECUTABLE}" --gtest_list_tests
                WORKING_DIRECTORY "${TEST_WORKING_DIR}" TIMEOUT 120
                OUTPUT_VARIABLE listing RESULT_VARIABLE listed ERROR_VARIABLE listing_errors)
if(NOT listed EQUAL 0)
  # A program that cannot list its cases is itself a failing test, named so it shows.
  file(WRITE "${CTEST_FILE}"
       "add_test([==[${TEST_PREFIX}LISTING_FAILED]==] \"${TEST_EXECUTABLE}\" --gtest_list_tests)\n")
  return()
endif()

string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(script "")
set(suite "")
set(suite_has_case FALSE)
macro(flush_suite)
  if(suite AND suite_has_case)
    set(name "${TEST_PREFIX}${suite}")
    string(APPEND script
           "add_test([==[${name}]==] \"${TEST_EXECUTABLE}\" [==[--gtest_filter=${suite}.*]==])\n"
           "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY [==[${TEST_WORKING_DIR}]==] ${TEST_PROPERTIES})\n")
  endif()
endmacro()
foreach(line IN LISTS lines)
  # Typed and value-parameterised names carry a comment after "#".
  string(REGEX REPLACE " *#.*$" "" line "${line}")
  if(line STREQUAL "")
    continue()
  endif()
  if(line MATCHES "^  ")
    string(STRIP "${line}" case)
    # Disabled cases stay out of the default run, as the soaks that name them run apart.
    if(NOT case MATCHES "^DISABLED_")
      set(suite_has_case TRUE)
    endif()
  elseif(line MATCHES "^([^ ]+)\\.$")
    flush_suite()
    set(suite "${CMAKE_MATCH_1}")
    set(suite_has_case FALSE)
    if(suite MATCHES "(^|/)DISABLED_")
      set(suite "")
    endif()
  endif()
endforeach()
flush_suite()
file(WRITE "${CTEST_FILE}" "${script}")
