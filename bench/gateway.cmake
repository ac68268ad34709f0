# One dispatch of a received PDU through the map to a service's serialised notification, with
# the process's start-up roster.
add_executable(gateway_bench ${CMAKE_CURRENT_SOURCE_DIR}/gateway_bench.cpp ${PROJECT_SOURCE_DIR}/core/service_roster.cpp)
target_compile_options(gateway_bench PRIVATE ${TSRO_WARNINGS})
target_link_libraries(gateway_bench PRIVATE tsro_core tsro_services_someip tsro_services_clients tsro_services_rest tsro_platform
                                            benchmark::benchmark)

# One Set request from dispatch to reply, and its stack-mutex hold time (SetTest interface).
add_executable(set_bench ${CMAKE_CURRENT_SOURCE_DIR}/set_bench.cpp)
target_compile_options(set_bench PRIVATE ${TSRO_WARNINGS})
target_link_libraries(set_bench PRIVATE tsro_services_someip_timemastersynch tsro_gateway tsro_interfaces tsro_platform benchmark::benchmark)

# Heap allocations per reception and the functions that make them, with the start-up roster (a
# plain program with a counting allocator of its own).
add_executable(alloc_bench ${CMAKE_CURRENT_SOURCE_DIR}/alloc_bench.cpp ${PROJECT_SOURCE_DIR}/core/service_roster.cpp)
target_compile_options(alloc_bench PRIVATE ${TSRO_WARNINGS})
target_link_libraries(alloc_bench PRIVATE tsro_core tsro_services_someip tsro_services_clients tsro_services_rest tsro_platform
                                          ${CMAKE_DL_LIBS})
