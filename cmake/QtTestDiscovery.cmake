# vwt_add_qttest(NAME SOURCES ... LIBS ... [PREFIX p] [ENVIRONMENT VAR=value ...]): one Qt Test
# program. Each test function the program reports (its -functions listing) becomes a CTest test
# named PREFIX + function, so a new slot runs without being listed anywhere. The listing is
# taken when CTest runs, from the program as built.
set(VWT_QTTEST_LISTING_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/QtTestListing.cmake)

function(vwt_add_qttest name)
  cmake_parse_arguments(ARG "" "PREFIX" "SOURCES;LIBS;ENVIRONMENT" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} Qt6::Test)
  target_compile_definitions(${name} PRIVATE VWT_FIXTURES_DIR="${VWT_FIXTURES_DIR}"
                                             VWT_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_qttests.cmake)
  string(REPLACE ";" "\\;" env "${ARG_ENVIRONMENT}")
  file(GENERATE OUTPUT ${include_file} CONTENT
"set(VWT_QTTEST_PROGRAM \"$<TARGET_FILE:${name}>\")
set(VWT_QTTEST_PREFIX \"${ARG_PREFIX}\")
set(VWT_QTTEST_ENVIRONMENT \"${env}\")
set(VWT_QTTEST_CMAKE \"${CMAKE_COMMAND}\")
include(\"${VWT_QTTEST_LISTING_SCRIPT}\")
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()
