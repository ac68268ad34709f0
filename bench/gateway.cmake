# One dispatch of a received PDU through the map to a service's serialised notification.
if(TARGET tsro_core AND TARGET tsro_services_someip)
  add_executable(gateway_bench ${CMAKE_CURRENT_SOURCE_DIR}/gateway_bench.cpp)
  target_compile_options(gateway_bench PRIVATE ${TSRO_WARNINGS})
  target_link_libraries(gateway_bench PRIVATE tsro_core tsro_services_someip tsro_platform benchmark::benchmark)
endif()
