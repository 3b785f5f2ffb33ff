# Idealisation benchmarks: the fast Viterbi against the literal one (paths copied from copy_start),
# and how each grows with the trace length.
find_package(benchmark REQUIRED)
add_executable(idealisation_bench ${CMAKE_CURRENT_LIST_DIR}/idealisation_bench.cpp)
target_link_libraries(idealisation_bench PRIVATE engine literal_viterbi benchmark::benchmark)
