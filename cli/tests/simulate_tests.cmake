# Tests of `sorvan simulate` (the simulator library has its own under simulate/tests).

# Runs the sorvan executable.
sorvan_add_gtest(simulate_command_test SOURCES simulate_command_test.cpp)
if(TARGET simulate_command_test)
  target_compile_definitions(simulate_command_test PRIVATE SORVAN_EXE="$<TARGET_FILE:sorvan>")
  add_dependencies(simulate_command_test sorvan)
endif()

# The whole job: simulate, fit every trace, map and fit the rates (runs the sorvan executable).
sorvan_add_gtest(e2e_pipeline_test SOURCES e2e_pipeline_test.cpp)
if(TARGET e2e_pipeline_test)
  target_compile_definitions(e2e_pipeline_test PRIVATE SORVAN_EXE="$<TARGET_FILE:sorvan>")
  add_dependencies(e2e_pipeline_test sorvan)
endif()
