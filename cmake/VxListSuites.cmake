# Run after a test program is built (vx_test ... PER_SUITE): lists its test suites and writes one CTest test
# per suite, "<program>.<suite>", running the program with a filter for that suite. A suite of typed or
# value-parameterised tests keeps its prefix and index ("Prefix/Suite", "Suite/0"). A suite's journeys wait on
# events and take as long as a busy machine makes them: its time limit is a bound only a hang reaches.
#   cmake -D PROGRAM=<file> -D NAME=<program> -D OUT=<file> -P VxListSuites.cmake
execute_process(COMMAND "${PROGRAM}" --gtest_list_tests OUTPUT_VARIABLE listed ERROR_VARIABLE errors
                RESULT_VARIABLE status TIMEOUT 300)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --gtest_list_tests ended with ${status}:\n${errors}")
endif()
string(REPLACE ";" "\\;" listed "${listed}")
string(REPLACE "\n" ";" lines "${listed}")
set(tests "")
set(count 0)
foreach(line IN LISTS lines)
  if(line MATCHES "^([A-Za-z_][A-Za-z0-9_/]*)\\.( .*)?$")
    set(suite "${CMAKE_MATCH_1}")
    string(APPEND tests "add_test([=[${NAME}.${suite}]=] [=[${PROGRAM}]=] [=[--gtest_filter=${suite}.*]=])\n"
                        "set_tests_properties([=[${NAME}.${suite}]=] PROPERTIES LABELS [=[${NAME}]=] TIMEOUT 1800)\n")
    math(EXPR count "${count} + 1")
  endif()
endforeach()
if(count EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} lists no test suite")
endif()
file(WRITE "${OUT}.new" "${tests}")
file(COPY_FILE "${OUT}.new" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.new")
