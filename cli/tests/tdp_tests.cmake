# Tests of `sorvan tdp`: they run the sorvan executable on report files written by the test.
sorvan_add_gtest(tdp_command_test SOURCES tdp_command_test.cpp)
if(TARGET tdp_command_test)
  target_compile_definitions(tdp_command_test PRIVATE SORVAN_EXE="$<TARGET_FILE:sorvan>")
  add_dependencies(tdp_command_test sorvan)
endif()
