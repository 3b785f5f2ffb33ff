# Tests of `sorvan kinetics`: they run the sorvan executable on traces generated into scratch folders.
find_package(nlohmann_json 3 REQUIRED)
sorvan_add_gtest(kinetics_command_test SOURCES kinetics_command_test.cpp LIBS nlohmann_json::nlohmann_json)
if(TARGET kinetics_command_test)
  target_compile_definitions(kinetics_command_test PRIVATE SORVAN_EXE="$<TARGET_FILE:sorvan>")
  add_dependencies(kinetics_command_test sorvan)
endif()

# The accuracy of the global model on simulated sets whose answer is known.
sorvan_add_gtest(kinetics_e2e_test SOURCES kinetics_e2e_test.cpp LIBS nlohmann_json::nlohmann_json)
# The coverage of the intervals over 20 simulated sets: minutes; scripts/test.sh runs it with the rest.
sorvan_add_gtest(kinetics_coverage_test SOURCES kinetics_coverage_test.cpp LIBS nlohmann_json::nlohmann_json
  LABELS slow TIMEOUT 3000)
# States hidden behind shared levels: every scheme of 4 states on 2 levels, twice, with a bootstrap.
sorvan_add_gtest(kinetics_schemes_e2e_test SOURCES kinetics_schemes_e2e_test.cpp LIBS nlohmann_json::nlohmann_json
  LABELS slow TIMEOUT 3000)
# Photon-limited traces: the counts model against the Gaussian, and one photon stream at two frame times.
sorvan_add_gtest(kinetics_counts_e2e_test SOURCES kinetics_counts_e2e_test.cpp LIBS nlohmann_json::nlohmann_json
  LABELS slow TIMEOUT 1800)
# Recorded traces (bleaching, blinking, per-molecule offsets): curated against every frame.
sorvan_add_gtest(kinetics_recorded_e2e_test SOURCES kinetics_recorded_e2e_test.cpp LIBS nlohmann_json::nlohmann_json
  TIMEOUT 900)
# Conditions of camera recordings, one at a time: curation's verdicts and the default answer (a minute
# in all; under the sanitizers far longer, with no code the unit tests do not reach).
sorvan_add_gtest(kinetics_camera_e2e_test SOURCES kinetics_camera_e2e_test.cpp LIBS nlohmann_json::nlohmann_json
  LABELS slow TIMEOUT 1200)
# `sorvan select` and the selection table given to `sorvan kinetics --select`.
sorvan_add_gtest(select_command_test SOURCES select_command_test.cpp LIBS nlohmann_json::nlohmann_json)
foreach(test kinetics_e2e_test kinetics_coverage_test kinetics_recorded_e2e_test kinetics_camera_e2e_test kinetics_schemes_e2e_test
        kinetics_counts_e2e_test select_command_test)
  if(TARGET ${test})
    target_compile_definitions(${test} PRIVATE SORVAN_EXE="$<TARGET_FILE:sorvan>")
    add_dependencies(${test} sorvan)
  endif()
endforeach()
