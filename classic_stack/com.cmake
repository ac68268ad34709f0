# Com, its generated configuration image, the platform helpers and the Det/SchM stubs.
set(TSRO_COM_GEN_DIR ${CMAKE_CURRENT_BINARY_DIR}/generated)
set(TSRO_COM_MATRIX ${CMAKE_CURRENT_SOURCE_DIR}/config/com_matrix.json)
set(TSRO_COM_GENERATOR ${CMAKE_CURRENT_SOURCE_DIR}/config/gen_com_config.py)
set(TSRO_COM_SIGNATURES ${CMAKE_CURRENT_SOURCE_DIR}/Com_Signatures.h)

file(MAKE_DIRECTORY ${TSRO_COM_GEN_DIR}/classic_stack)
add_custom_command(
  OUTPUT ${TSRO_COM_GEN_DIR}/classic_stack/Com_Cfg.cpp ${TSRO_COM_GEN_DIR}/classic_stack/Com_Cfg.h
         ${TSRO_COM_GEN_DIR}/classic_stack/Com_Layout.h ${TSRO_COM_GEN_DIR}/classic_stack/Com_SignalTable.h
  COMMAND ${Python3_EXECUTABLE} ${TSRO_COM_GENERATOR} ${TSRO_COM_MATRIX} ${TSRO_COM_SIGNATURES}
          ${TSRO_COM_GEN_DIR}/classic_stack/Com_Cfg.cpp ${TSRO_COM_GEN_DIR}/classic_stack/Com_Cfg.h
          ${TSRO_COM_GEN_DIR}/classic_stack/Com_Layout.h ${TSRO_COM_GEN_DIR}/classic_stack/Com_SignalTable.h
  DEPENDS ${TSRO_COM_GENERATOR} ${TSRO_COM_MATRIX} ${TSRO_COM_SIGNATURES}
  COMMENT "Generating the Com configuration image"
  VERBATIM
)

list(APPEND TSRO_CLASSIC_STACK_SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/Com.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/Com_Codec.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/Com_Callout.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/PX_Platform.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/Det.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/SchM.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/SetTxModeCom.cpp
  ${TSRO_COM_GEN_DIR}/classic_stack/Com_Cfg.cpp
  ${TSRO_COM_GEN_DIR}/classic_stack/Com_Cfg.h
  ${TSRO_COM_GEN_DIR}/classic_stack/Com_Layout.h
  ${TSRO_COM_GEN_DIR}/classic_stack/Com_SignalTable.h
)

function(tsro_classic_stack_extras)
  # "classic_stack/Com_Cfg.h" and "classic_stack/Com_Layout.h" resolve in the generated tree.
  target_include_directories(tsro_classic_stack PUBLIC ${TSRO_COM_GEN_DIR})
  if(COMMAND tsro_classic_stack_io_extras)
    tsro_classic_stack_io_extras()
  endif()
endfunction()
