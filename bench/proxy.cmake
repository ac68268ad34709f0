# The proxy side's receive path over SOME/IP on ::1 (ephemeral ports): a plain program.
if(TARGET tsro_binding)
  tsro_add_executable(proxy_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/proxy_bench.cpp DEPS tsro_binding tsro_platform)
endif()
