# The ctest entries of a GoogleTest binary, as it lists its tests: runs of at
# most CHUNK consecutive tests of one suite, each run one process. Starting
# the sanitizer build costs about a tenth of a second, more than many of the
# tests take, so one process a test spends much of the run starting; whole
# suites would leave the longest suites' tests one after another. An entry
# is named after its suite (Suite, or Suite#1, Suite#2, ... for a longer
# one) and runs its tests by name, so a new test or suite needs no edit
# here, and GoogleTest's brief output names each test that fails.
#
# cmake -DTEST_BINARY=... -DOUTPUT=... -DWORKING_DIRECTORY=... -DCHUNK=4 -P GroupedTests.cmake

execute_process(COMMAND "${TEST_BINARY}" --gtest_list_tests
                OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE result TIMEOUT 60)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${TEST_BINARY} --gtest_list_tests failed (${result}):\n${errors}")
endif()
# A parameterised test's line ends with a comment that shows its parameter,
# which may hold anything; names hold no '#'.
string(REGEX REPLACE "[ ]*#[^\n]*" "" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")

set(entries "")
set(suite "")
set(suite_tests "")

# The entries of the suite gathered so far.
macro(flush_suite)
  list(LENGTH suite_tests count)
  if(count GREATER 0)
    math(EXPR runs "(${count} + ${CHUNK} - 1) / ${CHUNK}")
    math(EXPR last_run "${runs} - 1")
    foreach(run RANGE ${last_run})
      math(EXPR first "${run} * ${CHUNK}")
      list(SUBLIST suite_tests ${first} ${CHUNK} run_tests)
      list(TRANSFORM run_tests PREPEND "${suite}.")
      list(JOIN run_tests ":" filter)
      if(runs EQUAL 1)
        set(name "${suite}")
      else()
        math(EXPR number "${run} + 1")
        set(name "${suite}#${number}")
      endif()
      string(APPEND entries
             "add_test([==[${name}]==] [==[${TEST_BINARY}]==] [==[--gtest_filter=${filter}]==] --gtest_brief=1)\n"
             "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY [==[${WORKING_DIRECTORY}]==])\n")
    endforeach()
  endif()
  set(suite_tests "")
endmacro()

foreach(line IN LISTS lines)
  if(line MATCHES "^([^ ].*)\\.$")
    flush_suite()
    set(suite "${CMAKE_MATCH_1}")
  elseif(line MATCHES "^  +([^ ]+)$")
    list(APPEND suite_tests "${CMAKE_MATCH_1}")
  endif()
endforeach()
flush_suite()

file(WRITE "${OUTPUT}" "${entries}")
