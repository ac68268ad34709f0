# Loopback benchmarks of the whole process (plain programs, driven by scripts/bench): the load
# driver sends tunnelled PDUs and matches the SOME/IP notifications they cause, against a running
# tsro-gateway or against the bare UDP relay, the floor it is compared with.
tsro_add_executable(latency_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/latency_bench.cpp DEPS tsro_platform_com
  tsro_tool_command_line)
target_include_directories(latency_bench PRIVATE ${PROJECT_SOURCE_DIR})
tsro_add_executable(udp_relay SOURCES ${CMAKE_CURRENT_LIST_DIR}/udp_relay.cpp)
# The idle figure's floor: a process that only sleeps 10 ms at a time.
tsro_add_executable(sleep_floor SOURCES ${CMAKE_CURRENT_LIST_DIR}/sleep_floor.cpp)
