# Run by CTest: fails when a shipped program links a target of the simulator (named by
# the build's target graph in SIMULATOR_TARGETS) or holds any of its code (a symbol of the
# namespaces quensel::sim or quensel::simtool, as NM lists them).
#   cmake -DPROGRAM=<file> -DNM=<nm> "-DSIMULATOR_TARGETS=<list>" -P no_simulator_code.cmake
if(SIMULATOR_TARGETS)
  message(FATAL_ERROR "${PROGRAM} links the simulator's targets: ${SIMULATOR_TARGETS}")
endif()
execute_process(COMMAND "${NM}" -C "${PROGRAM}" RESULT_VARIABLE status
                OUTPUT_VARIABLE symbols ERROR_VARIABLE problem)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} cannot read ${PROGRAM}: ${problem}")
endif()
# A program stripped of its symbols would pass unread.
if(NOT symbols MATCHES "quensel::")
  message(FATAL_ERROR "${PROGRAM} has no symbols of the program to check")
endif()
string(REGEX MATCHALL "[^\n]*quensel::sim(tool)?::[^\n]*" found "${symbols}")
if(found)
  list(LENGTH found count)
  list(SUBLIST found 0 5 shown)
  list(JOIN shown "\n  " shown)
  message(FATAL_ERROR "${PROGRAM} holds ${count} symbols of the simulator, among them:\n  ${shown}")
endif()
