# Global kinetic fit benchmarks: typical and large datasets, one likelihood pass, the bootstrap.
find_package(benchmark REQUIRED)
add_executable(kinetics_fit_bench ${CMAKE_CURRENT_LIST_DIR}/kinetics_fit_bench.cpp)
target_include_directories(kinetics_fit_bench PRIVATE ${PROJECT_SOURCE_DIR}/kinetics/tests)
target_link_libraries(kinetics_fit_bench PRIVATE kinetics simulator benchmark::benchmark)
