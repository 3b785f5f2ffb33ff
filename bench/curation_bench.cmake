# Curation of 1,000 recorded traces x 2,000 frames on one core (target: under 1 s).
find_package(benchmark REQUIRED)
add_executable(curation_bench ${CMAKE_CURRENT_LIST_DIR}/curation_bench.cpp)
target_link_libraries(curation_bench PRIVATE curation simulator benchmark::benchmark)
