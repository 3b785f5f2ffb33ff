# Density map benchmarks: direct against separable grid, and loading 2,000 reports plus a rebuild.
find_package(benchmark REQUIRED)
add_executable(density_map_bench ${CMAKE_CURRENT_LIST_DIR}/density_map_bench.cpp)
target_link_libraries(density_map_bench PRIVATE density_core benchmark::benchmark)
