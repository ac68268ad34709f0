# The REST core's choice of the connection that makes room at an accept (its unit alone).
add_executable(rest_slots_bench ${CMAKE_CURRENT_LIST_DIR}/rest_slots_bench.cpp)
target_compile_options(rest_slots_bench PRIVATE ${TSRO_WARNINGS})
target_include_directories(rest_slots_bench PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(rest_slots_bench PRIVATE tsro_platform_rest benchmark::benchmark)
