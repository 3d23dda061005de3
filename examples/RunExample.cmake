# Runs one example and checks how it ended: cmake -DEXPECT_EXIT=N
# -DEXPECT_OUTPUT=REGEX -DCOMMAND=prog;arg;... -P RunExample.cmake
# (EXPECT_OUTPUT is matched against standard output and standard error together).
execute_process(COMMAND ${COMMAND} RESULT_VARIABLE exit_code OUTPUT_VARIABLE out ERROR_VARIABLE err)
message("${out}${err}")
if(NOT "${exit_code}" STREQUAL "${EXPECT_EXIT}")
  message(FATAL_ERROR "exit status ${exit_code}, expected ${EXPECT_EXIT}")
endif()
if(DEFINED EXPECT_OUTPUT AND NOT "${out}${err}" MATCHES "${EXPECT_OUTPUT}")
  message(FATAL_ERROR "the output does not match: ${EXPECT_OUTPUT}")
endif()
