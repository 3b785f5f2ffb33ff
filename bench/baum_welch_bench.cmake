# Baum-Welch benchmarks: the fit of one 3-state, 3,000-frame trace, alone and as a whole file job.
find_package(benchmark REQUIRED)
add_executable(baum_welch_bench ${CMAKE_CURRENT_LIST_DIR}/baum_welch_bench.cpp)
target_link_libraries(baum_welch_bench PRIVATE engine benchmark::benchmark)
