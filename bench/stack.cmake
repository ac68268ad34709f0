# Receive-path load test of the classic stack (a plain program; it drives tsro-pdu-send).
tsro_add_executable(stack_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/stack_bench.cpp DEPS tsro_classic_stack)
target_compile_definitions(stack_bench PRIVATE TSRO_PDU_SEND="$<TARGET_FILE:tsro-pdu-send>")
add_dependencies(stack_bench tsro-pdu-send)
