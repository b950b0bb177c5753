set(_VX_HELPERS_DIR ${CMAKE_CURRENT_LIST_DIR})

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

# vx_test(<name> SOURCES <files...> LIBS <targets...> [GUI] [EVERY_BUILD] [PER_SUITE])
# A GoogleTest program registered with CTest. Tests that bring their own main() (a QApplication, or
# a child-process mode) pass GUI; the others link gtest_main.
# With VX_TESTS=window (the test command's gcc tree) only programs whose LIBS bring in Qt and those
# marked EVERY_BUILD (what they test depends on the compiler) are built and registered: the others run
# in the sanitizer tree, which builds everything without the window layer. Their names go to
# tests-left-out.txt in the build folder, which the test command checks against the sanitizer tree.
# PER_SUITE (long programs): each test suite is a CTest test of its own, "<name>.<suite>" (labelled <name>),
# listed from the built program (VxListSuites.cmake), so that ctest runs the suites side by side, each with
# its own time limit.
function(vx_test name)
  cmake_parse_arguments(T "GUI;EVERY_BUILD;PER_SUITE" "" "SOURCES;LIBS" ${ARGN})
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
  # Each test runs in a process context of its own (testsupport/src/context_listener.cpp), and the program
  # sets its own environment: time zone, locale, the offscreen window system and the source folder for
  # reference data (testsupport/src/test_environment.cpp), so that it runs alike from ctest, a shell in any
  # folder or a debugger.
  target_link_libraries(${name} PRIVATE testsupport_context)
  if(T_GUI)
    target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock)
  else()
    target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  endif()
  if(NOT registered)
    return()
  endif()
  if(VX_TEST_PER_CASE)
    # Each test case a CTest test of its own, in a process of its own.
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
  elseif(T_PER_SUITE)
    set(suites ${CMAKE_CURRENT_BINARY_DIR}/${name}_suites.cmake)
    set(include ${CMAKE_CURRENT_BINARY_DIR}/${name}_include.cmake)
    add_custom_command(TARGET ${name} POST_BUILD
                       COMMAND ${CMAKE_COMMAND} -D PROGRAM=$<TARGET_FILE:${name}> -D NAME=${name} -D OUT=${suites}
                               -P ${_VX_HELPERS_DIR}/VxListSuites.cmake
                       BYPRODUCTS ${suites} VERBATIM)
    file(WRITE ${include} "if(EXISTS \"${suites}\")\n  include(\"${suites}\")\nelse()\n"
                          "  add_test(${name}_NOT_BUILT ${name}_NOT_BUILT)\nendif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include})
  else()
    # The whole program in one process: starting a process (an instrumented one costs about a second)
    # is the larger part of most test cases.
    add_test(NAME ${name} COMMAND ${name})
  endif()
endfunction()

# vx_fuzz(<name> SOURCES <files...> LIBS <targets...> CORPUS <dir> [MAX_LEN <bytes>] [ARGS <flags...>])
# A libFuzzer target, run briefly by ctest from its committed seed corpus. New inputs go to a
# scratch folder in the build tree, never into the source tree. MAX_LEN lifts libFuzzer's input size
# limit for readers whose faults show only on large inputs (long lines, big files). ARGS: further
# libFuzzer flags of the target's runs.
function(vx_fuzz name)
  cmake_parse_arguments(F "" "CORPUS;MAX_LEN" "SOURCES;LIBS;ARGS" ${ARGN})
  set(max_len "")
  if(F_MAX_LEN)
    set(max_len "-max_len=${F_MAX_LEN}")
  endif()
  list(JOIN F_ARGS " " extra)
  if(extra)
    set(max_len "${max_len} ${extra}")
  endif()
  add_executable(${name} ${F_SOURCES} ${CMAKE_SOURCE_DIR}/fuzz/sanitizer_defaults.cpp)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin-fuzz VX_KIND fuzz)
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  set(scratch ${CMAKE_BINARY_DIR}/fuzz-scratch/${name})
  if(NOT DEFINED VX_FUZZ_SECONDS)
    set(VX_FUZZ_SECONDS 10)
  endif()
  # Niced: a fuzz run only wants processor time, while the test programs running beside it talk to
  # simulated devices whose protocols keep wall-clock limits (a status byte within 180 ms).
  add_test(NAME fuzz.${name}
           COMMAND ${CMAKE_COMMAND} -E env TZ=Europe/Berlin LANG=C.UTF-8
                   sh -c "mkdir -p '${scratch}' && exec nice -n 10 '$<TARGET_FILE:${name}>' -max_total_time=${VX_FUZZ_SECONDS} ${max_len} -rss_limit_mb=2048 -timeout=10 '${scratch}' '${F_CORPUS}'")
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
  if(VX_UNITY_ORDER STREQUAL "reverse")
    _vx_reverse_unity_order("${targets}")
  endif()
  if(NOT VX_CHECK_HEADERS STREQUAL "off")
    _vx_check_headers("${targets}")
  endif()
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
      target_compile_options(${t} PRIVATE -fsanitize=fuzzer-no-link
        -fsanitize-coverage-ignorelist=${PROJECT_SOURCE_DIR}/cmake/fuzz-coverage-ignore.txt)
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

# --- Checks a unity build cannot make --------------------------------------------------------------------
# A unity batch compiles a file after its neighbours, so a header that only compiles after some other
# header, or a file that forgot an include a neighbour brings, builds in batches and fails file by file
# (the documented default build). Two checks, both for trees built with VX_UNITY:
#   - VX_CHECK_HEADERS (all, window or off): every header of the project is compiled on its own, in a
#     file that includes nothing else, with the include paths, definitions and options of the target
#     that owns it (`<target>_headers`, object libraries built with the tree). "window" checks only the
#     headers of targets that use the window layer: the test command's gcc tree, beside a sanitizer tree
#     that checks the rest;
#   - VX_UNITY_ORDER (forward or reverse): the order of each target's files in its batches. The test
#     command's two trees take opposite orders, so a file meets other neighbours in each.
set(VX_CHECK_HEADERS "off" CACHE STRING "Compile every header on its own: all, window or off")
set_property(CACHE VX_CHECK_HEADERS PROPERTY STRINGS all window off)
set(VX_UNITY_ORDER "forward" CACHE STRING "Order of each target's files in its unity batches: forward or reverse")
set_property(CACHE VX_UNITY_ORDER PROPERTY STRINGS forward reverse)

function(_vx_reverse_unity_order targets)
  foreach(t ${targets})
    get_target_property(unity ${t} UNITY_BUILD)
    if(NOT unity)
      continue()
    endif()
    get_target_property(sources ${t} SOURCES)
    list(REVERSE sources)
    set_property(TARGET ${t} PROPERTY SOURCES ${sources})
  endforeach()
endfunction()

# The target that checks a header: one whose own files include it, directly or through other headers of
# the project, so that its include paths are the ones the header is written for. In a "window" tree a
# header that a target without the window layer includes is left to the sanitizer tree, which checks it.
function(_vx_header_includes file folder out)
  file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  set(found "")
  foreach(line ${lines})
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*$" "\\1" inc "${line}")
    if(EXISTS "${folder}/${inc}" AND NOT IS_DIRECTORY "${folder}/${inc}")
      cmake_path(ABSOLUTE_PATH inc BASE_DIRECTORY "${folder}" NORMALIZE OUTPUT_VARIABLE h)
      list(APPEND found "${h}")
    else()
      get_property(h GLOBAL PROPERTY "_vx_hdr_${inc}")
      if(h)
        list(APPEND found "${h}")
      endif()
    endif()
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

function(_vx_check_headers targets)
  # Every header of the project, found by its path below an include folder.
  file(GLOB top LIST_DIRECTORIES true RELATIVE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/*)
  set(all_headers "")
  foreach(d ${top})
    if(IS_DIRECTORY ${CMAKE_SOURCE_DIR}/${d} AND NOT d MATCHES "^(build.*|\\..*|fuzz|bench)$")
      file(GLOB_RECURSE found ${CMAKE_SOURCE_DIR}/${d}/*.h)
      list(APPEND all_headers ${found})
    endif()
  endforeach()
  foreach(h ${all_headers})
    if(h MATCHES "/include/(.*)$")
      set_property(GLOBAL PROPERTY "_vx_hdr_${CMAKE_MATCH_1}" "${h}")
    endif()
  endforeach()
  set(plain "")
  set(window "")
  foreach(t ${targets})
    get_target_property(type ${t} TYPE)
    get_target_property(kind ${t} VX_KIND)
    if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$"
       OR kind STREQUAL "fuzz" OR kind STREQUAL "bench" OR t STREQUAL "vx_pch_tests")
      continue()
    endif()
    get_target_property(libs ${t} LINK_LIBRARIES)
    _vx_links_qt(qt ${libs} ${t})
    if(qt)
      list(APPEND window ${t})
    else()
      list(APPEND plain ${t})
    endif()
  endforeach()
  set(claimed "")
  foreach(t ${plain} ${window})
    get_target_property(sources ${t} SOURCES)
    get_target_property(src ${t} SOURCE_DIR)
    set(todo "")
    foreach(s ${sources})
      if(s MATCHES "\\.(cpp|cc|h)$")
        cmake_path(ABSOLUTE_PATH s BASE_DIRECTORY "${src}" NORMALIZE OUTPUT_VARIABLE s)
        if(s MATCHES "^${CMAKE_SOURCE_DIR}/" AND EXISTS "${s}")
          list(APPEND todo ${s})
        endif()
      endif()
    endforeach()
    set(mine "")
    set(seen "")
    while(todo)
      list(POP_FRONT todo f)
      if(f IN_LIST seen)
        continue()
      endif()
      list(APPEND seen ${f})
      cmake_path(GET f PARENT_PATH folder)
      _vx_header_includes("${f}" "${folder}" incs)
      foreach(h ${incs})
        if(NOT h IN_LIST claimed AND h MATCHES "^${CMAKE_SOURCE_DIR}/" AND NOT h MATCHES "^${CMAKE_BINARY_DIR}/")
          list(APPEND claimed ${h})
          list(APPEND mine ${h})
        endif()
        list(APPEND todo ${h})
      endforeach()
    endwhile()
    get_target_property(excluded ${t} EXCLUDE_FROM_ALL)
    if(NOT mine OR excluded OR (VX_CHECK_HEADERS STREQUAL "window" AND NOT t IN_LIST window))
      continue()
    endif()
    set(files "")
    foreach(h ${mine})
      file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${h})
      string(MAKE_C_IDENTIFIER "${rel}" id)
      set(f ${CMAKE_BINARY_DIR}/header-check/${t}/${id}.cpp)
      file(CONFIGURE OUTPUT ${f} CONTENT "#include \"${h}\"\n")
      list(APPEND files ${f})
    endforeach()
    add_library(${t}_headers OBJECT ${files})
    set_target_properties(${t}_headers PROPERTIES UNITY_BUILD OFF VX_KIND check)
    target_include_directories(${t}_headers PRIVATE $<TARGET_PROPERTY:${t},INCLUDE_DIRECTORIES>)
    target_compile_definitions(${t}_headers PRIVATE $<TARGET_PROPERTY:${t},COMPILE_DEFINITIONS>)
    target_compile_options(${t}_headers PRIVATE $<TARGET_PROPERTY:${t},COMPILE_OPTIONS>)
    # Generated headers (text ids, embedded resources) exist once the owner's own steps ran.
    add_dependencies(${t}_headers ${t})
    # No precompiled image here: each check parses the standard library too, so a header that leans on a
    # standard include it does not make fails as it would in the default build.
    get_target_property(visibility ${t} CXX_VISIBILITY_PRESET)
    if(visibility)
      set_target_properties(${t}_headers PROPERTIES CXX_VISIBILITY_PRESET ${visibility})
    endif()
  endforeach()
endfunction()
