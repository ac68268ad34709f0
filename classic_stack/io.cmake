# PduR, SoAd, the TcpIp layer and the stack driver. Their route tables are generated from the PDU
# facts of the communication matrix ("classic_stack/SoAd_Routes_Cfg.h", "classic_stack/PduR_Routes_Cfg.h"
# in the generated tree that com.cmake puts on the include path).

# tsro_generate_pdu_table(<soad|pdur|timeouts|names> <output>): one table generated from the PDU
# facts of the communication matrix (gen_pdu_tables.py); core and monitoring use it too.
function(tsro_generate_pdu_table kind output)
  set(generator ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/config/gen_pdu_tables.py)
  set(matrix ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/config/com_matrix.json)
  get_filename_component(folder ${output} DIRECTORY)
  file(MAKE_DIRECTORY ${folder})
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${Python3_EXECUTABLE} ${generator} ${kind} ${matrix} ${output}
    DEPENDS ${generator} ${matrix} ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/config/gen_com_config.py
    COMMENT "Generating the ${kind} table from the PDU facts"
    VERBATIM
  )
endfunction()

set(TSRO_IO_GEN_DIR ${CMAKE_CURRENT_BINARY_DIR}/generated/classic_stack)
tsro_generate_pdu_table(soad ${TSRO_IO_GEN_DIR}/SoAd_Routes_Cfg.h)
tsro_generate_pdu_table(pdur ${TSRO_IO_GEN_DIR}/PduR_Routes_Cfg.h)

list(APPEND TSRO_CLASSIC_STACK_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/PduR.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PduR_PBcfg.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SoAd.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SoAd_Unused.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SoAd_PBcfg.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TcpIp.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Rte_Adaption.cpp
  ${TSRO_IO_GEN_DIR}/SoAd_Routes_Cfg.h
  ${TSRO_IO_GEN_DIR}/PduR_Routes_Cfg.h
)

# The tunnel's deployment settings reach only the sources that use them (TunnelSettings.h).
set_source_files_properties(
  ${CMAKE_CURRENT_LIST_DIR}/SoAd_PBcfg.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TcpIp.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Rte_Adaption.cpp
  PROPERTIES COMPILE_DEFINITIONS "${TSRO_TUNNEL_DEFINITIONS}"
)
