# Run after a split test program is built (pv_split_test in CMakeLists.txt):
# writes the ctest file that runs each of its test functions as a test of its
# own, asking the program for its functions (-functions).
#   PROGRAM  the test program     NAME  the test's ctest name
#   OUTPUT   the file to write    LIMIT_MS  Qt Test's limit in each
#   TIMEOUT, COST  each test's under ctest
execute_process(COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen ${PROGRAM} -functions
  OUTPUT_VARIABLE listed RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} -functions ended with ${result}")
endif()
string(REGEX MATCHALL "[A-Za-z0-9_]+\\(\\)" functions "${listed}")
if(NOT functions)
  message(FATAL_ERROR "${PROGRAM} -functions named no test function")
endif()
set(environment "QT_QPA_PLATFORM=offscreen;QTEST_FUNCTION_TIMEOUT=${LIMIT_MS}")
set(tests "")
foreach(function ${functions})
  string(REPLACE "()" "" function ${function})
  string(APPEND tests "add_test([=[${NAME}.${function}]=] [=[${PROGRAM}]=] [=[${function}]=])\n"
    "set_tests_properties([=[${NAME}.${function}]=] PROPERTIES ENVIRONMENT [=[${environment}]=] "
    "TIMEOUT ${TIMEOUT} COST ${COST})\n")
endforeach()
file(WRITE ${OUTPUT} "${tests}")
