# vx_test(<name> SOURCES <files...> LIBS <targets...> [GUI])
# A GoogleTest program registered with CTest. Tests that need a QApplication pass GUI and
# bring their own main(); the others link gtest_main.
function(vx_test name)
  cmake_parse_arguments(T "GUI" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  # Each test runs in a process context of its own (testsupport/src/context_listener.cpp).
  target_link_libraries(${name} PRIVATE testsupport_context)
  if(T_GUI)
    target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock)
  else()
    target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  endif()
  # Tests (and their discovery) run under a fixed environment: pinned time zone and locale, the
  # offscreen Qt platform, and the source folder for reference data. An ENVIRONMENT property would
  # lose all but its first entry on the way through test discovery, so the environment is set by a
  # launcher instead.
  set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR
    "${CMAKE_COMMAND};-E;env;TZ=Europe/Berlin;LANG=C.UTF-8;QT_QPA_PLATFORM=offscreen;VX_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
endfunction()

# vx_fuzz(<name> SOURCES <files...> LIBS <targets...> CORPUS <dir> [MAX_LEN <bytes>])
# A libFuzzer target, run briefly by ctest from its committed seed corpus. New inputs go to a
# scratch folder in the build tree, never into the source tree. MAX_LEN lifts libFuzzer's input size
# limit for readers whose faults show only on large inputs (long lines, big files).
function(vx_fuzz name)
  cmake_parse_arguments(F "" "CORPUS;MAX_LEN" "SOURCES;LIBS" ${ARGN})
  set(max_len "")
  if(F_MAX_LEN)
    set(max_len "-max_len=${F_MAX_LEN}")
  endif()
  add_executable(${name} ${F_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin-fuzz)
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  set(scratch ${CMAKE_BINARY_DIR}/fuzz-scratch/${name})
  if(NOT DEFINED VX_FUZZ_SECONDS)
    set(VX_FUZZ_SECONDS 10)
  endif()
  add_test(NAME fuzz.${name}
           COMMAND ${CMAKE_COMMAND} -E env TZ=Europe/Berlin LANG=C.UTF-8
                   sh -c "mkdir -p '${scratch}' && exec '$<TARGET_FILE:${name}>' -max_total_time=${VX_FUZZ_SECONDS} ${max_len} -rss_limit_mb=2048 -timeout=10 '${scratch}' '${F_CORPUS}'")
  set_tests_properties(fuzz.${name} PROPERTIES LABELS fuzz TIMEOUT 300)
endfunction()

# vx_bench(<name> SOURCES <files...> LIBS <targets...>)
function(vx_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${name} ${B_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin-bench)
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark benchmark::benchmark_main)
endfunction()
