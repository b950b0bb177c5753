# Whether linking the given libraries brings in Qt (through any library of this project).
function(_vx_links_qt out)
  set(todo ${ARGN})
  set(seen "")
  set(result OFF)
  while(todo)
    list(POP_FRONT todo lib)
    if(lib MATCHES "^Qt6::")
      set(result ON)
      break()
    endif()
    if(lib IN_LIST seen OR NOT TARGET ${lib})
      continue()
    endif()
    list(APPEND seen ${lib})
    get_target_property(libs ${lib} LINK_LIBRARIES)
    get_target_property(ilibs ${lib} INTERFACE_LINK_LIBRARIES)
    foreach(l ${libs} ${ilibs})
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" l "${l}")
      if(NOT l MATCHES "-NOTFOUND$")
        list(APPEND todo ${l})
      endif()
    endforeach()
  endwhile()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# vx_test(<name> SOURCES <files...> LIBS <targets...> [GUI] [EVERY_BUILD])
# A GoogleTest program registered with CTest. Tests that bring their own main() (a QApplication, or
# a child-process mode) pass GUI; the others link gtest_main.
# With VX_TESTS=window (the test command's gcc tree) only programs whose LIBS bring in Qt and those
# marked EVERY_BUILD (what they test depends on the compiler) are built and registered: the others run
# in the sanitizer tree, which builds everything without the window layer. Their names go to
# tests-left-out.txt in the build folder, which the test command checks against the sanitizer tree.
function(vx_test name)
  cmake_parse_arguments(T "GUI;EVERY_BUILD" "" "SOURCES;LIBS" ${ARGN})
  set(window OFF)
  if(VX_TESTS STREQUAL "window")
    _vx_links_qt(window ${T_LIBS})
  endif()
  if(VX_TESTS STREQUAL "window" AND NOT window AND NOT T_EVERY_BUILD)
    # Defined all the same (outside "all", never registered), so the lines after vx_test still work.
    add_executable(${name} EXCLUDE_FROM_ALL ${T_SOURCES})
    set_property(GLOBAL APPEND PROPERTY VX_TESTS_LEFT_OUT ${name})
    set(registered OFF)
  else()
    add_executable(${name} ${T_SOURCES})
    set(registered ON)
  endif()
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
  if(NOT registered)
    return()
  endif()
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
  get_property(left_out GLOBAL PROPERTY VX_TESTS_LEFT_OUT)
  list(JOIN left_out "\n" left_out)
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/tests-left-out.txt CONTENT "${left_out}\n")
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
