# Com reception and transmission cycle.
add_executable(com_bench ${CMAKE_CURRENT_SOURCE_DIR}/com_bench.cpp)
target_compile_options(com_bench PRIVATE ${TSRO_WARNINGS})
target_link_libraries(com_bench PRIVATE tsro_classic_stack benchmark::benchmark)
