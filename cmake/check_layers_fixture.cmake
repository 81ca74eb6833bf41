# Runs tools/check_layers.py on the small tree testing/fixtures/layers, whose
# files and CMakeLists.txt break the library line in every way the check knows
# (includes upward, beside, through "..", by macro, by absolute path, by
# #import, behind comments and strings that look as if they opened a comment
# or a raw string; links written over two lines, through a variable, an alias
# or a generator expression, by target_link_libraries, add_dependencies,
# target_sources and object libraries; a library in a folder the line does not
# know) and keep it in others, and fails unless the check fails and reports
# exactly the faults of testing/fixtures/layers.expected.
#
# The tree is copied to WORK first: one file includes a header by its absolute
# path, written there as @FIXTURE_ROOT@. The copy is configured as the engine
# is (with its cmake/Qel.cmake), which writes its target graph for the check.
# Called by CTest with -DSOURCE=<source root> -DWORK=<scratch folder>
# -DGENERATOR=<CMake generator> -DPYTHON=<python3>.
set(_tree ${WORK}/layers)
file(REMOVE_RECURSE ${WORK})
file(COPY ${SOURCE}/testing/fixtures/layers DESTINATION ${WORK})
file(READ ${_tree}/render/renderer.cpp _text)
string(REPLACE "@FIXTURE_ROOT@" "${_tree}" _text "${_text}")
file(WRITE ${_tree}/render/renderer.cpp "${_text}")

execute_process(COMMAND ${CMAKE_COMMAND} -S ${_tree} -B ${WORK}/build -G ${GENERATOR} -DQEL_SOURCE=${SOURCE}
  RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _err)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "the fixture tree does not configure (exit ${_rc}):\n${_out}${_err}")
endif()

execute_process(COMMAND ${PYTHON} ${SOURCE}/tools/check_layers.py ${WORK}/build/layer_graph.txt
  RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _err)
string(REPLACE "${_tree}" "@FIXTURE_ROOT@" _out "${_out}")
file(READ ${SOURCE}/testing/fixtures/layers.expected _expected)
if(NOT _rc EQUAL 1)
  message(FATAL_ERROR "the check should fail on the fixture (exit ${_rc}):\n${_out}${_err}")
endif()
if(NOT _out STREQUAL _expected)
  message(FATAL_ERROR "the check reported:\n${_out}\nrather than:\n${_expected}")
endif()
message(STATUS "the check found every fault planted in the fixture")
