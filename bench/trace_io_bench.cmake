# Reading 1,000 traces x 2,000 frames in each trace-file layout, with the peak memory of the run.
find_package(benchmark REQUIRED)
find_package(HDF5 REQUIRED COMPONENTS CXX)
add_executable(trace_io_bench ${CMAKE_CURRENT_LIST_DIR}/trace_io_bench.cpp)
target_include_directories(trace_io_bench SYSTEM PRIVATE ${HDF5_INCLUDE_DIRS})
target_link_libraries(trace_io_bench PRIVATE trace_io benchmark::benchmark ${HDF5_LIBRARIES})
