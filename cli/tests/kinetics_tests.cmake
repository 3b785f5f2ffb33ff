# Tests of `sorvan kinetics`: they run the sorvan executable on traces generated into scratch folders.
sorvan_add_gtest(kinetics_command_test SOURCES kinetics_command_test.cpp)
if(TARGET kinetics_command_test)
  target_compile_definitions(kinetics_command_test PRIVATE SORVAN_EXE="$<TARGET_FILE:sorvan>")
  add_dependencies(kinetics_command_test sorvan)
endif()
