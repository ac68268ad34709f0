# The proxy side's receive path over SOME/IP on ::1 (ephemeral ports): a plain program.
tsro_add_executable(proxy_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/proxy_bench.cpp DEPS tsro_binding tsro_interfaces tsro_platform)
# How long a received PDU that feeds a consumed service's Set holds the receive thread, against
# an in-process provider that answers and one that stays silent: a plain program.
tsro_add_executable(client_set_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/client_set_bench.cpp
  DEPS tsro_services_clients_functionenablingexpirationwarning tsro_gateway tsro_interfaces tsro_platform)
