# Runs tools/check_layers.sh on the small tree testing/fixtures/layers, whose
# files break the library line in twelve ways (upward, beside, through ".." and by
# macro includes, and one link line) and keep it in the others, and
# fails unless the check fails and reports exactly those twelve faults.
# Called by CTest with -DSOURCE=<source root>.
execute_process(COMMAND sh ${SOURCE}/tools/check_layers.sh ${SOURCE}/testing/fixtures/layers
  RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _err)
file(READ ${SOURCE}/testing/fixtures/layers.expected _expected)
if(NOT _rc EQUAL 1)
  message(FATAL_ERROR "the check should fail on the fixture (exit ${_rc}):\n${_out}${_err}")
endif()
if(NOT _out STREQUAL _expected)
  message(FATAL_ERROR "the check reported:\n${_out}\nrather than:\n${_expected}")
endif()
message(STATUS "the check found the fixture's twelve planted faults")
