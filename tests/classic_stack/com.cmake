# Com: image layout, codec and behaviour (single-threaded: the stack mutex is the caller's).
tsro_add_test(com_test
  SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/com_test_support.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/com_config_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/com_behaviour_test.cpp
  DEPS tsro_classic_stack tsro_platform
  LABELS unit
)
# The router's test double replaces PduR only because ld.bfd takes an archive member for nothing
# but a symbol still undefined when it reaches the archive; lld also takes the stack's objects
# for the weak library code they carry, and with them the real PduR.
if(TSRO_LINKER_LLD OR TSRO_LINKER_GOLD)
  target_link_options(com_test PRIVATE -fuse-ld=bfd)
endif()

add_test(NAME com_config_generator_test
  COMMAND ${Python3_EXECUTABLE} -m unittest -v test_gen_com_config
  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}/classic_stack/config
)
set_tests_properties(com_config_generator_test PROPERTIES LABELS unit TIMEOUT 120)

# The route, supervision and name tables generated from the PDU facts of the same matrix.
add_test(NAME pdu_tables_generator_test
  COMMAND ${Python3_EXECUTABLE} -m unittest -v test_gen_pdu_tables
  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}/classic_stack/config
)
set_tests_properties(pdu_tables_generator_test PROPERTIES LABELS unit TIMEOUT 120
  ENVIRONMENT "PYTHONDONTWRITEBYTECODE=1")
