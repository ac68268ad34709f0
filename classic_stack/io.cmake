# PduR, SoAd, the TcpIp layer and the stack driver. Their route tables are generated from the PDU
# facts of the communication matrix ("classic_stack/SoAd_Routes_Cfg.h", "classic_stack/PduR_Routes_Cfg.h"
# in the generated tree that com.cmake puts on the include path).
set(TSRO_PDU_TABLES_GENERATOR ${CMAKE_CURRENT_LIST_DIR}/config/gen_pdu_tables.py)
set(TSRO_PDU_TABLES_MATRIX ${CMAKE_CURRENT_LIST_DIR}/config/com_matrix.json)
set(TSRO_IO_GEN_DIR ${CMAKE_CURRENT_BINARY_DIR}/generated/classic_stack)
file(MAKE_DIRECTORY ${TSRO_IO_GEN_DIR})
add_custom_command(
  OUTPUT ${TSRO_IO_GEN_DIR}/SoAd_Routes_Cfg.h
  COMMAND ${Python3_EXECUTABLE} ${TSRO_PDU_TABLES_GENERATOR} soad ${TSRO_PDU_TABLES_MATRIX} ${TSRO_IO_GEN_DIR}/SoAd_Routes_Cfg.h
  DEPENDS ${TSRO_PDU_TABLES_GENERATOR} ${TSRO_PDU_TABLES_MATRIX}
  COMMENT "Generating the socket adaptor's route tables"
  VERBATIM
)
add_custom_command(
  OUTPUT ${TSRO_IO_GEN_DIR}/PduR_Routes_Cfg.h
  COMMAND ${Python3_EXECUTABLE} ${TSRO_PDU_TABLES_GENERATOR} pdur ${TSRO_PDU_TABLES_MATRIX} ${TSRO_IO_GEN_DIR}/PduR_Routes_Cfg.h
  DEPENDS ${TSRO_PDU_TABLES_GENERATOR} ${TSRO_PDU_TABLES_MATRIX}
  COMMENT "Generating the PDU router's route tables"
  VERBATIM
)

list(APPEND TSRO_CLASSIC_STACK_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/Os_Call.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PduR.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PduR_PBcfg.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SoAd.cpp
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
  PROPERTIES COMPILE_DEFINITIONS
    "TSRO_TUNNEL_EMULATOR_LOCAL=\"${TSRO_TUNNEL_EMULATOR_LOCAL}\";TSRO_TUNNEL_EMULATOR_PEER=\"${TSRO_TUNNEL_EMULATOR_PEER}\";TSRO_TUNNEL_TARGET_LOCAL=\"${TSRO_TUNNEL_TARGET_LOCAL}\";TSRO_TUNNEL_TARGET_PEER=\"${TSRO_TUNNEL_TARGET_PEER}\""
)
