# Tests of PduR, SoAd, the TcpIp layer and the stack driver.

# tsro_io_add_process_tests(<name> SOURCES ... CASES <Suite.Case> ... [LABELS ...] [THREADED] [RESOURCE_LOCK l])
# One test executable whose cases each run in a process of their own: the TcpIp layer can be
# brought up and shut down once per process.
function(tsro_io_add_process_tests name)
  cmake_parse_arguments(ARG "THREADED" "RESOURCE_LOCK" "SOURCES;CASES;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${TSRO_TEST_WARNINGS} ${TSRO_TEST_OPTIONS})
  target_link_libraries(${name} PRIVATE tsro_classic_stack GTest::gtest GTest::gmock GTest::gtest_main)
  set(labels ${ARG_LABELS})
  if(ARG_THREADED)
    list(APPEND labels threaded)
    set_property(GLOBAL APPEND PROPERTY TSRO_THREADED_TESTS ${name})
  endif()
  foreach(case IN LISTS ARG_CASES)
    add_test(NAME ${name}.${case} COMMAND ${name} --gtest_color=no --gtest_filter=${case})
    set_tests_properties(${name}.${case} PROPERTIES LABELS "${labels}" TIMEOUT 120)
    tsro_test_report(${name}.${case})
    if(ARG_RESOURCE_LOCK)
      set_tests_properties(${name}.${case} PROPERTIES RESOURCE_LOCK ${ARG_RESOURCE_LOCK})
    endif()
  endforeach()
endfunction()

tsro_add_test(soad_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/soad_test.cpp
  DEPS tsro_classic_stack
  LABELS unit
  THREADED
)

tsro_io_add_process_tests(tcpip_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tcpip_test.cpp
  CASES
    TcpIpTest.DeInitBeforeAnySocket
    TcpIpTest.SocketAndBindRefusals
    TcpIpTest.UdpTransmitRefusesOversizedCopy
    TcpIpTest.EmulatorDetection
    TcpIpTest.AddressSettingsParse
    TcpIpTest.ReceiveBufferTakesTheForcedSizeOrTheSystemLimit
    TcpIpTest.ReceiveBufferFarBelowTheAskWarnsOnce
    ScriptedStack.BatchesReachComInOrderOncePerDatagramWithTheirOwnSender
    ScriptedStack.APriorityHolderGetsInBetweenTwoDatagramsOfABatch
    ScriptedStack.StopWakesTheWaitingReceiveThroughItsSocket
    ScriptedStack.TheTraceShowsOnlyTheBytesOfItsOwnDatagram
    TcpIpStop.ASocketClosedWhileItsThreadRunsLeavesTheNextSocketItsOwnThread
    TcpIpStop.StopsRightAfterTheBindEndEveryThread
  LABELS unit
  THREADED
)
target_compile_definitions(tcpip_test PRIVATE TSRO_TUNNEL_RECEIVE_BUFFER=${TSRO_TUNNEL_RECEIVE_BUFFER})

tsro_io_add_process_tests(stack_system_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/stack_system_test.cpp
  CASES
    StackSystemTest.ReceivesAndTransmitsOverLoopback
    StackSystemTest.StopsPromptlyWhileDatagramsKeepArriving
    StackSystemTest.BindFailureIsRetriedByLaterCycles
    StackSystemTest.StopThenDestructorShutDownOnce
    StackSystemTest.ACloseStopsTheThreadAndTheSocketBindsAgain
  LABELS system
  THREADED
  RESOURCE_LOCK tunnel
)
