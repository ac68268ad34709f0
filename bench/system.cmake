# Loopback latency of the whole process: tunnelled PDU in, SOME/IP notification out. A plain
# program; it needs a running tsro-gateway.
if(TARGET tsro_platform_com)
  tsro_add_executable(latency_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/latency_bench.cpp DEPS tsro_platform_com)
endif()
