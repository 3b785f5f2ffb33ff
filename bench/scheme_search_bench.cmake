# The scheme search over every scheme of 4 states on 2 levels: one timed run (a plain program).
add_executable(scheme_search_bench ${CMAKE_CURRENT_LIST_DIR}/scheme_search_bench.cpp)
target_include_directories(scheme_search_bench PRIVATE ${PROJECT_SOURCE_DIR}/kinetics/tests)
target_link_libraries(scheme_search_bench PRIVATE kinetics simulator)
