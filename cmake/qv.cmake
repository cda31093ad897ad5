# qv_module(NAME DEPS ... [EXCLUDE file...]): static library qv_NAME from src/NAME/**/*.cpp.
function(qv_module name)
  cmake_parse_arguments(M "" "" "DEPS;EXCLUDE" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${name}/*.cpp ${CMAKE_SOURCE_DIR}/src/${name}/*.c)
  foreach(ex ${M_EXCLUDE})
    list(FILTER srcs EXCLUDE REGEX ".*/${ex}$")
  endforeach()
  if(srcs)
    add_library(qv_${name} STATIC ${srcs})
    target_include_directories(qv_${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(qv_${name} PUBLIC ${M_DEPS})
    target_compile_options(qv_${name} PRIVATE -Wall -Wextra -Wno-unused-parameter)
  else()
    add_library(qv_${name} INTERFACE)
    target_include_directories(qv_${name} INTERFACE ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(qv_${name} INTERFACE ${M_DEPS})
  endif()
endfunction()

# qv_module_tests(NAME): test program test_NAME from tests/NAME/*.cpp, registered with CTest.
# Test names with the prefix Gui run under the CTest label "gui" (they need a display).
function(qv_module_tests name)
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${name}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(test_${name} ${srcs} ${CMAKE_SOURCE_DIR}/tests/leak_check_at_end.cpp)
  target_link_libraries(test_${name} PRIVATE qv_${name} qv_test_support GTest::gtest GTest::gtest_main GTest::gmock)
  target_include_directories(test_${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  set_target_properties(test_${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  gtest_discover_tests(test_${name}
    TEST_FILTER "-Gui*"
    PROPERTIES ENVIRONMENT "QV_SOURCE_DIR=${CMAKE_SOURCE_DIR};QV_BINARY_DIR=${CMAKE_BINARY_DIR};QV_DEPS_DIR=${QV_DEPS_DIR}"
               TIMEOUT 300
    DISCOVERY_TIMEOUT 60)
  gtest_discover_tests(test_${name}
    TEST_FILTER "Gui*"
    TEST_SUFFIX ".gui"
    PROPERTIES LABELS gui
               ENVIRONMENT "QV_SOURCE_DIR=${CMAKE_SOURCE_DIR};QV_BINARY_DIR=${CMAKE_BINARY_DIR};QV_DEPS_DIR=${QV_DEPS_DIR}"
               TIMEOUT 300
    DISCOVERY_TIMEOUT 60)
endfunction()

# Every bench/*.cpp is one Google Benchmark program in build/bench/.
function(qv_benchmarks)
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/bench/*.cpp)
  foreach(src ${srcs})
    get_filename_component(n ${src} NAME_WE)
    add_executable(bench_${n} ${src})
    target_link_libraries(bench_${n} PRIVATE qv_app qv_screens benchmark::benchmark)
    set_target_properties(bench_${n} PROPERTIES OUTPUT_NAME ${n} RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
    # The start-up floor loads only the libraries it calls, as a bare GLFW program would.
    if(n STREQUAL "bare_glfw_exec")
      target_link_options(bench_${n} PRIVATE -Wl,--as-needed)
    endif()
  endforeach()
endfunction()
