# vx_test(<name> SOURCES <files...> LIBS <targets...> [GUI])
# A GoogleTest program registered with CTest. Tests that need a QApplication pass GUI and
# bring their own main(); the others link gtest_main.
function(vx_test name)
  cmake_parse_arguments(T "GUI" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests VX_KIND test)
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
  set(launcher ${CMAKE_COMMAND} -E env TZ=Europe/Berlin LANG=C.UTF-8 QT_QPA_PLATFORM=offscreen
               VX_SOURCE_DIR=${CMAKE_SOURCE_DIR})
  set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${launcher}")
  if(VX_TEST_PER_CASE)
    # Each test case a CTest test of its own, in a process of its own.
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
  else()
    # The whole program in one process: starting a process (an instrumented one costs about a second)
    # is the larger part of most test cases.
    add_test(NAME ${name} COMMAND ${launcher} $<TARGET_FILE:${name}>)
  endif()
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
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin-fuzz VX_KIND fuzz)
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
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin-bench VX_KIND bench)
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark benchmark::benchmark_main)
endfunction()

# --- Build speed -------------------------------------------------------------------------------------------
# Applied to every target once all folders are read (vx_apply_build_speed at the end of the top
# CMakeLists), so that new libraries, programs and tests get it without lines of their own:
#   - unity builds (CMAKE_UNITY_BUILD, set in the top CMakeLists): a target whose files clash when
#     compiled together opts out with set_target_properties(<target> PROPERTIES UNITY_BUILD OFF) or by
#     its name in VX_UNITY_OFF (top CMakeLists), one file with set_source_files_properties(<file>
#     PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON). Names at file scope (anonymous namespaces, statics)
#     must differ between the files of one target;
#   - precompiled headers (VX_PCH, on with clang): GoogleTest and the standard library for test
#     programs, shared by all of them (vx_pch_tests; a test program that links Qt gets its own, as Qt
#     changes its compile options); the standard library for other targets with several compiled files
#     (VX_PCH_MIN_FILES). Qt's module headers stay out: their image costs more to load than it saves;
#   - the sanitizer build puts coverage instrumentation only into code the fuzz targets run, not into
#     the test programs.
# A target opts out of the precompiled headers with set_target_properties(<target> PROPERTIES VX_PCH OFF).
set(VX_PCH_STD <algorithm> <array> <atomic> <chrono> <cmath> <cstdint> <cstdio> <cstdlib> <cstring> <deque>
               <filesystem> <fstream> <functional> <map> <memory> <mutex> <optional> <set> <sstream>
               <string> <string_view> <thread> <unordered_map> <utility> <vector>)
set(VX_PCH_GTEST <gtest/gtest.h> <gmock/gmock.h>)
set(VX_PCH_MIN_FILES 4 CACHE STRING "Compiled files (after unity batching) a target needs for its own precompiled header")

function(_vx_collect_targets dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    _vx_collect_targets(${sub} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# Whether a target links Qt itself (directly, or through a library of this project that links Qt
# PUBLIC): then its files see Qt's headers and compile options.
function(_vx_uses_qt target out)
  get_target_property(libs ${target} LINK_LIBRARIES)
  get_target_property(ilibs ${target} INTERFACE_LINK_LIBRARIES)
  set(result OFF)
  foreach(lib ${libs} ${ilibs})
    if(lib MATCHES "^Qt6::")
      set(result ON)
    endif()
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

function(vx_apply_build_speed)
  if(NOT VX_PCH)
    set(pch_on OFF)
  else()
    set(pch_on ON)
  endif()
  _vx_collect_targets(${CMAKE_SOURCE_DIR} targets)
  # One precompiled header for all test programs that do not use Qt: a program of its own, since
  # test programs are position-independent executables (-fPIE) and a header compiled for a library
  # (-fPIC) would not fit them.
  if(pch_on)
    set(dir ${CMAKE_BINARY_DIR}/vx_pch_tests)
    file(WRITE ${dir}/main.cpp.in "int main() { return 0; }\n")
    configure_file(${dir}/main.cpp.in ${dir}/main.cpp COPYONLY)
    add_executable(vx_pch_tests ${dir}/main.cpp)
    set_target_properties(vx_pch_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${dir} UNITY_BUILD OFF VX_KIND test)
    target_link_libraries(vx_pch_tests PRIVATE GTest::gtest GTest::gmock)
    target_precompile_headers(vx_pch_tests PRIVATE ${VX_PCH_GTEST} ${VX_PCH_STD})
  endif()
  foreach(t ${targets})
    get_target_property(type ${t} TYPE)
    if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
      continue()
    endif()
    if(t IN_LIST VX_UNITY_OFF)
      set_target_properties(${t} PROPERTIES UNITY_BUILD OFF)
    endif()
    get_target_property(kind ${t} VX_KIND)
    # Coverage instrumentation for what the fuzz targets run, not for test programs.
    if(VX_FUZZ AND NOT kind STREQUAL "test")
      target_compile_options(${t} PRIVATE -fsanitize=fuzzer-no-link)
    endif()
    if(NOT pch_on OR t STREQUAL "vx_pch_tests" OR kind STREQUAL "fuzz")
      continue()
    endif()
    get_target_property(own ${t} VX_PCH)
    if(own STREQUAL "OFF")
      continue()
    endif()
    get_target_property(sources ${t} SOURCES)
    list(FILTER sources INCLUDE REGEX "\\.(cpp|cc|cxx)$")
    list(LENGTH sources n)
    if(n EQUAL 0)
      continue()
    endif()
    get_target_property(unity ${t} UNITY_BUILD)
    if(unity)
      get_target_property(batch ${t} UNITY_BUILD_BATCH_SIZE)
      if(batch GREATER 0)
        math(EXPR n "(${n} + ${batch} - 1) / ${batch}")
      else()
        set(n 1)
      endif()
    endif()
    _vx_uses_qt(${t} qt)
    if(kind STREQUAL "test" AND NOT qt)
      target_precompile_headers(${t} REUSE_FROM vx_pch_tests)
    elseif(kind STREQUAL "test")
      target_precompile_headers(${t} PRIVATE ${VX_PCH_GTEST} ${VX_PCH_STD})
    elseif(n GREATER_EQUAL VX_PCH_MIN_FILES)
      target_precompile_headers(${t} PRIVATE ${VX_PCH_STD})
    endif()
  endforeach()
endfunction()
