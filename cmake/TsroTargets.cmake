# One helper per kind of target, so that warnings, sanitizers and test labels are set in one place.

set(TSRO_WARNINGS -Wall -Wextra -Wshadow -Wconversion -Wsign-conversion -Werror)
# Tests compute expected offsets, bytes and times in plain int/double arithmetic; a narrowing there
# is caught by the assertion that compares the result, so only the product code gets the
# conversion warnings.
set(TSRO_TEST_WARNINGS -Wall -Wextra -Wshadow -Werror)
# In the release build the test code itself is compiled without optimisation: it runs for seconds
# once per build, and -O0 compiles it about a third faster. The product code under test keeps the
# build's flags (the sanitizer builds set their own levels).
set(TSRO_TEST_OPTIONS)
if(CMAKE_BUILD_TYPE STREQUAL "Release")
  set(TSRO_TEST_OPTIONS -O0)
endif()

# Linking is a large share of a full build (sanitizer executables are hundreds of MB); lld links
# them several times faster than ld.bfd, gold still faster. Whichever the compiler accepts first.
include(CheckLinkerFlag)
foreach(linker IN ITEMS lld gold)
  string(TOUPPER ${linker} upper)
  check_linker_flag(CXX -fuse-ld=${linker} TSRO_LINKER_${upper})
  if(TSRO_LINKER_${upper})
    add_link_options(-fuse-ld=${linker})
    break()
  endif()
endforeach()

if(TSRO_SANITIZER STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(TSRO_SANITIZER STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT TSRO_SANITIZER STREQUAL "")
  message(FATAL_ERROR "TSRO_SANITIZER must be '', 'address' or 'thread'")
endif()

# Test files and large libraries compile in batches of one translation unit each: most of their
# cost is generating the same inline and template code (gtest, gmock, the binding templates)
# once per file, which a batch generates once.
set(TSRO_UNITY_BATCH_SIZE 16 CACHE STRING "Source files per unity batch (0: one per target)")
function(tsro_unity_build name)
  set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${TSRO_UNITY_BATCH_SIZE})
endfunction()

# tsro_add_library(<name> SOURCES ... [DEPS ...] [INCLUDE_ROOT <dir>])
# A project library: its headers are included by their path from INCLUDE_ROOT (default: the
# repository root), so "timing/timeout.h" reads the same everywhere.
function(tsro_add_library name)
  cmake_parse_arguments(ARG "" "INCLUDE_ROOT" "SOURCES;DEPS" ${ARGN})
  if(NOT ARG_INCLUDE_ROOT)
    set(ARG_INCLUDE_ROOT ${PROJECT_SOURCE_DIR})
  endif()
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${ARG_INCLUDE_ROOT})
  target_compile_options(${name} PRIVATE ${TSRO_WARNINGS})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

# tsro_add_executable(<name> SOURCES ... [DEPS ...])
function(tsro_add_executable name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${TSRO_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
endfunction()

# Tests that hold a port lock each run in a network namespace of their own instead (needs
# unprivileged user namespaces), so that ctest -j runs them in parallel.
option(TSRO_TEST_PRIVATE_NETWORK "Run each port-locked test in a network namespace of its own" OFF)
# Whether this machine makes a network namespace for a test at all (cmake/private_network.sh).
execute_process(COMMAND unshare -rn true RESULT_VARIABLE tsro_unshare_result OUTPUT_QUIET ERROR_QUIET)
if(tsro_unshare_result EQUAL 0)
  set(TSRO_TEST_NAMESPACES ON)
else()
  set(TSRO_TEST_NAMESPACES OFF)
endif()

# A GoogleTest executable's run as CTest test <test> writes its report to
# <build>/test-reports/<test>.xml, a file of its own even where CTest runs one executable's cases
# side by side: scripts/test reads from it which cases ran and which skipped.
function(tsro_test_report test)
  set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT "GTEST_OUTPUT=xml:${CMAKE_BINARY_DIR}/test-reports/${test}.xml")
endfunction()

# tsro_add_test(<name> SOURCES ... [DEPS ...] [LABELS ...] [THREADED] [RESOURCE_LOCK <lock>] [ARGS ...])
# THREADED marks a test executable that the ThreadSanitizer run of scripts/test builds and runs.
# ARGS are added to the test's command line.
function(tsro_add_test name)
  cmake_parse_arguments(ARG "THREADED" "RESOURCE_LOCK;TIMEOUT" "SOURCES;DEPS;LABELS;ARGS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${TSRO_TEST_WARNINGS} ${TSRO_TEST_OPTIONS})
  # tests/common: what tests of every folder share (its objects are linked only where used).
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} tsro_test_common GTest::gtest GTest::gmock GTest::gtest_main)
  # GCC's -Wsubobject-linkage takes every file of a batch but the first for a header, so a test
  # fixture in an anonymous namespace would warn once its file shares a batch.
  tsro_unity_build(${name})
  target_compile_options(${name} PRIVATE -Wno-subobject-linkage)
  set(labels ${ARG_LABELS})
  if(NOT labels)
    set(labels unit)
  endif()
  if(ARG_THREADED)
    list(APPEND labels threaded)
    set_property(GLOBAL APPEND PROPERTY TSRO_THREADED_TESTS ${name})
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  if(ARG_RESOURCE_LOCK AND TSRO_TEST_PRIVATE_NETWORK)
    add_test(NAME ${name} COMMAND ${PROJECT_SOURCE_DIR}/cmake/private_network.sh $<TARGET_FILE:${name}> --gtest_color=no
      ${ARG_ARGS})
  else()
    add_test(NAME ${name} COMMAND ${name} --gtest_color=no ${ARG_ARGS})
  endif()
  set_tests_properties(${name} PROPERTIES LABELS "${labels}" TIMEOUT ${ARG_TIMEOUT})
  tsro_test_report(${name})
  if(ARG_RESOURCE_LOCK AND NOT TSRO_TEST_PRIVATE_NETWORK)
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK ${ARG_RESOURCE_LOCK})
  endif()
endfunction()

# The build targets of <dir> and its subfolders, but those left out of "all" and those under
# <skip>.
function(tsro_collect_targets dir skip out)
  set(found)
  if(NOT dir STREQUAL skip)
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      get_target_property(excluded ${target} EXCLUDE_FROM_ALL)
      if(NOT type STREQUAL "INTERFACE_LIBRARY" AND NOT excluded)
        list(APPEND found ${target})
      endif()
    endforeach()
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    foreach(subdir IN LISTS subdirs)
      tsro_collect_targets(${subdir} ${skip} sub)
      list(APPEND found ${sub})
    endforeach()
  endif()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# Called once at the end of the top-level list file.
function(tsro_finish_targets)
  get_property(threaded GLOBAL PROPERTY TSRO_THREADED_TESTS)
  if(threaded)
    add_custom_target(threaded_tests DEPENDS ${threaded})
  endif()
  # The system tests run only against the sanitizer build, so the test script's release build
  # leaves them and their test-only processes out; a plain build still builds them.
  if(TSRO_BUILD_TESTS)
    tsro_collect_targets(${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests/system targets)
    add_custom_target(all_but_system_tests)
    add_dependencies(all_but_system_tests ${targets})
  endif()
endfunction()
