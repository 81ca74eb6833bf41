# Read by ctest (through the test folder's TEST_INCLUDE_FILES) before it runs
# anything: lists the cases of one GoogleTest executable and declares them.
#
# Every test process of the sanitizer build pays for its start (mapping and
# relocating the media libraries, the leak check at exit): about a second of
# CPU. A unit suite's cases therefore run together in one process, as one
# ctest test named "<executable>:<Suite>"; the end-to-end tests, which play the
# game for minutes each, stay one test per case ("Suite.Case") so they run side
# by side.
#
# Set by the generated caller: QEL_EXE, QEL_LIST (cache of the declarations),
# QEL_NAME (executable's name), QEL_EACH_CASE (ON: one test per case),
# QEL_TIMEOUT (the tests' own limit, empty for ctest's), QEL_WORKDIR.

if(NOT EXISTS "${QEL_EXE}")
  # Not built yet: ctest reports the tests it knows, none from here.
  return()
endif()

if(NOT EXISTS "${QEL_LIST}" OR "${QEL_EXE}" IS_NEWER_THAN "${QEL_LIST}")
  execute_process(
    COMMAND "${QEL_EXE}" --gtest_list_tests
    WORKING_DIRECTORY "${QEL_WORKDIR}"
    OUTPUT_VARIABLE _out
    ERROR_VARIABLE _err
    RESULT_VARIABLE _rc
    TIMEOUT 120)
  if(NOT _rc EQUAL 0)
    # Declared as one failing test, so the run says what went wrong.
    file(WRITE "${QEL_LIST}"
      "add_test([==[${QEL_NAME}:list]==] \"${QEL_EXE}\" --gtest_list_tests)\n")
    include("${QEL_LIST}")
    return()
  endif()

  set(_decl "")
  set(_props "ENVIRONMENT;QEL_UNATTENDED=1;WORKING_DIRECTORY;${QEL_WORKDIR}")
  if(QEL_TIMEOUT)
    list(APPEND _props TIMEOUT ${QEL_TIMEOUT})
  elseif(NOT QEL_EACH_CASE)
    # A whole suite may take a while on a loaded two-core machine.
    list(APPEND _props TIMEOUT 900)
  endif()
  string(REPLACE ";" "]==] [==[" _props_text "${_props}")
  set(_props_text "[==[${_props_text}]==]")

  string(REPLACE "\n" ";" _lines "${_out}")
  set(_suite "")
  foreach(_line IN LISTS _lines)
    # "Suite." or "Prefix/Suite/0.  # TypeParam = ..."; cases are indented
    # "  Case" or "  Case/1  # GetParam() = ...".
    if(_line MATCHES "^([^ #][^ ]*)\\.")
      set(_suite "${CMAKE_MATCH_1}")
      if(NOT QEL_EACH_CASE)
        set(_test "${QEL_NAME}:${_suite}")
        string(APPEND _decl
          "add_test([==[${_test}]==] \"${QEL_EXE}\" [==[--gtest_filter=${_suite}.*]==])\n"
          "set_tests_properties([==[${_test}]==] PROPERTIES ${_props_text})\n")
      endif()
    elseif(QEL_EACH_CASE AND _suite AND _line MATCHES "^  ([^ ]+)")
      set(_test "${_suite}.${CMAKE_MATCH_1}")
      string(APPEND _decl
        "add_test([==[${_test}]==] \"${QEL_EXE}\" [==[--gtest_filter=${_test}]==])\n"
        "set_tests_properties([==[${_test}]==] PROPERTIES ${_props_text})\n")
    endif()
  endforeach()
  file(WRITE "${QEL_LIST}" "${_decl}")
endif()

include("${QEL_LIST}")
