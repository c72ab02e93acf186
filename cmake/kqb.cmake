# Helpers shared by the folders.

# kqb_export_table(<target> <version-script>): the library exports exactly the names of its table.
function(kqb_export_table target script)
  target_link_options(${target} PRIVATE "-Wl,--version-script=${script}" "-Wl,--no-undefined")
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${script})
endfunction()

# kqb_add_test(<name> SOURCES ... LIBS ...): one GoogleTest executable, discovered by CTest.
function(kqb_add_test name)
  if(NOT KQB_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest_main)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  # One variable only: a list would be split by the discovery script. scripts/test sets KQB_LOG_QUIET.
  gtest_discover_tests(${name} WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/tests DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "KQB_TEST_BIN=${CMAKE_BINARY_DIR}/bin")
endfunction()
