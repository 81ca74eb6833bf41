# Build helpers shared by every folder of the engine.
#
# Each engine folder is one static library made of the *.cpp files directly in
# it; its tests are the *.cpp files in its tests/ folder, linked into one
# GoogleTest executable; its fuzz targets are the *.cpp files in fuzz/.
# Globbing keeps the folders independent: adding a source file never means
# editing a shared list.

# LLVM's linker, where the system has it, links the sanitizer builds' large
# test programs in a fraction of the time of the default one.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld QEL_HAS_LLD)
if(QEL_HAS_LLD)
  add_link_options(-fuse-ld=lld)
endif()

# A program records only the shared libraries it calls: a test of the scene
# does not load the video codecs' hundred-odd libraries at every start.
add_link_options(-Wl,--as-needed)

function(qel_library name)
  cmake_parse_arguments(Q "" "" "DEPS;EXCLUDE" ${ARGN})
  file(GLOB _src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  foreach(_ex ${Q_EXCLUDE})
    list(FILTER _src EXCLUDE REGEX "/${_ex}$")
  endforeach()
  if(NOT _src)
    # A folder whose code has not landed yet.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${Q_DEPS})
    return()
  endif()
  add_library(${name} STATIC ${_src})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${Q_DEPS})
endfunction()

# One test executable per folder. Its unit suites become one CTest test each
# ("<executable>:<Suite>"); with EACH_CASE every case is a test of its own
# ("Suite.Case"), for end-to-end tests that run side by side (see
# cmake/QelTestList.cmake). Tests find the source tree and the build tree
# through two definitions. TIMEOUT sets the tests' own limit in seconds.
function(qel_tests name)
  cmake_parse_arguments(Q "EACH_CASE" "TIMEOUT" "DEPS" ${ARGN})
  if(NOT QEL_TESTS)
    return()
  endif()
  file(GLOB _src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  if(NOT _src)
    return()
  endif()
  # The tests' main (with the leak check at its end) is compiled once.
  if(NOT TARGET qel_test_main)
    add_library(qel_test_main OBJECT ${PROJECT_SOURCE_DIR}/testing/test_main.cpp)
    target_include_directories(qel_test_main PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_libraries(qel_test_main PRIVATE GTest::gtest)
  endif()
  add_executable(${name} ${_src} $<TARGET_OBJECTS:qel_test_main>)
  target_link_libraries(${name} PRIVATE ${Q_DEPS} GTest::gtest GTest::gmock)
  target_compile_definitions(${name} PRIVATE
    QEL_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    QEL_BINARY_DIR="${PROJECT_BINARY_DIR}")
  set(_caller "${CMAKE_CURRENT_BINARY_DIR}/${name}_tests_include.cmake")
  file(WRITE "${_caller}"
    "set(QEL_EXE [==[${CMAKE_CURRENT_BINARY_DIR}/${name}]==])\n"
    "set(QEL_LIST [==[${CMAKE_CURRENT_BINARY_DIR}/${name}_tests.cmake]==])\n"
    "set(QEL_NAME [==[${name}]==])\n"
    "set(QEL_EACH_CASE ${Q_EACH_CASE})\n"
    "set(QEL_TIMEOUT [==[${Q_TIMEOUT}]==])\n"
    "set(QEL_WORKDIR [==[${CMAKE_CURRENT_BINARY_DIR}]==])\n"
    "include([==[${PROJECT_SOURCE_DIR}/cmake/QelTestList.cmake]==])\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${_caller}")
endfunction()

# A libFuzzer target. With QEL_FUZZ (clang) it is a real fuzzer; otherwise it is
# a replay program that feeds every file of the seed corpus to the target, and
# that replay runs as a test so every build checks the corpus.
function(qel_fuzzer name source corpus)
  cmake_parse_arguments(Q "" "" "DEPS" ${ARGN})
  if(QEL_FUZZ)
    add_executable(${name} ${source})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_libraries(${name} PRIVATE ${Q_DEPS})
  else()
    # The replay's main is compiled once for every fuzz target.
    if(NOT TARGET qel_fuzz_replay)
      add_library(qel_fuzz_replay OBJECT ${PROJECT_SOURCE_DIR}/testing/fuzz_replay.cpp)
    endif()
    add_executable(${name} ${source} $<TARGET_OBJECTS:qel_fuzz_replay>)
    target_link_libraries(${name} PRIVATE ${Q_DEPS})
    if(QEL_TESTS)
      add_test(NAME ${name}.replay COMMAND ${name} ${corpus})
    endif()
  endif()
endfunction()

function(qel_benchmark name)
  cmake_parse_arguments(Q "" "" "SOURCES;DEPS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${name} ${Q_SOURCES})
  target_link_libraries(${name} PRIVATE ${Q_DEPS} benchmark::benchmark)
endfunction()

# Every fuzz/<name>.cpp of a folder becomes fuzz_<name>, with its seed corpus
# in fuzz/corpus/<name>/.
function(qel_fuzzers)
  cmake_parse_arguments(Q "" "" "DEPS" ${ARGN})
  file(GLOB _src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/*.cpp)
  foreach(_f ${_src})
    get_filename_component(_name ${_f} NAME_WE)
    qel_fuzzer(fuzz_${_name} ${_f} ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/${_name} DEPS ${Q_DEPS})
  endforeach()
endfunction()
