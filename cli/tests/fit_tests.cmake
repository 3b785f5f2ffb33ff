# Tests of `sorvan fit`: they run the built executable on traces generated into scratch folders.
sorvan_add_gtest(fit_command_test SOURCES fit_command_test.cpp)
if(TARGET fit_command_test)
  target_compile_definitions(fit_command_test PRIVATE SORVAN_EXE="$<TARGET_FILE:sorvan>")
  add_dependencies(fit_command_test sorvan)
endif()

# `sorvan fit` and `sorvan convert` on trace files of other layouts.
sorvan_add_gtest(trace_files_command_test SOURCES trace_files_command_test.cpp)
if(TARGET trace_files_command_test)
  target_compile_definitions(trace_files_command_test PRIVATE SORVAN_EXE="$<TARGET_FILE:sorvan>")
  add_dependencies(trace_files_command_test sorvan)
endif()
sorvan_add_gtest(fit_method_test SOURCES fit_method_test.cpp)
if(TARGET fit_method_test)
  target_compile_definitions(fit_method_test PRIVATE SORVAN_EXE="$<TARGET_FILE:sorvan>")
  add_dependencies(fit_method_test sorvan)
endif()
