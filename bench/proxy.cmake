# The proxy side's receive path over SOME/IP on ::1 (ephemeral ports): a plain program.
tsro_add_executable(proxy_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/proxy_bench.cpp DEPS tsro_binding tsro_interfaces tsro_platform)
