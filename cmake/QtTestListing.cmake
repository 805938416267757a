# Run by CTest (see QtTestDiscovery.cmake): asks a Qt Test program for its test functions and
# adds one test for each. A program that is missing or cannot list its functions becomes one
# failing test, so the failure shows in the summary instead of the tests silently vanishing.
if(NOT EXISTS "${VWT_QTTEST_PROGRAM}")
  add_test("${VWT_QTTEST_PREFIX}NOT_BUILT" "${VWT_QTTEST_PROGRAM}")
  return()
endif()

execute_process(
  COMMAND "${VWT_QTTEST_CMAKE}" -E env ${VWT_QTTEST_ENVIRONMENT} "${VWT_QTTEST_PROGRAM}" -functions
  OUTPUT_VARIABLE listing
  RESULT_VARIABLE result
  TIMEOUT 60)
string(REGEX MATCHALL "[A-Za-z_][A-Za-z0-9_]*\\(\\)" functions "${listing}")
if(NOT result EQUAL 0 OR NOT functions)
  message(WARNING "${VWT_QTTEST_PROGRAM} -functions: ${result}\n${listing}")
  add_test("${VWT_QTTEST_PREFIX}LISTING_FAILED" "${VWT_QTTEST_CMAKE}" -E false)
  return()
endif()

foreach(function IN LISTS functions)
  string(REPLACE "()" "" function "${function}")
  add_test("${VWT_QTTEST_PREFIX}${function}" "${VWT_QTTEST_PROGRAM}" "${function}")
  set_tests_properties("${VWT_QTTEST_PREFIX}${function}" PROPERTIES
                       ENVIRONMENT "${VWT_QTTEST_ENVIRONMENT}" TIMEOUT 120)
endforeach()
