# One place that registers tests, so every test target is built and labelled the same way.
if(BUILD_TESTING)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()

# sorvan_add_gtest(<name> SOURCES ... LIBS ...)
function(sorvan_add_gtest name)
  if(NOT BUILD_TESTING)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "SORVAN_TEST_DATA=${PROJECT_SOURCE_DIR}/tests/data")
endfunction()

# sorvan_add_qttest(<name> SOURCES ... LIBS ...): widget tests run offscreen.
function(sorvan_add_qttest name)
  if(NOT BUILD_TESTING)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES AUTOMOC ON)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} Qt6::Test)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;SORVAN_TEST_DATA=${PROJECT_SOURCE_DIR}/tests/data;SORVAN_SCREENSHOT_DIR=${PROJECT_BINARY_DIR}/screenshots")
endfunction()
