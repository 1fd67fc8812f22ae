# The layers: one static library per folder, in the order of layers.txt, each naming only the
# libraries below it. A library sees only its own headers and those of the libraries it uses:
# its include folder (build/layers/<name>) holds a single link to its source folder, so
# "#include "foundation/KxrCOUNT.h"" resolves only where qr_foundation is a (transitive)
# dependency. tools/check-layers.py refuses an include of a folder the file may not see.
set(QUORLIN_LAYER_FILE ${CMAKE_SOURCE_DIR}/layers.txt)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${QUORLIN_LAYER_FILE})

# qr_<name> of a folder: its last path part.
function(quorlin_target_of folder out)
  get_filename_component(n ${folder} NAME)
  set(${out} qr_${n} PARENT_SCOPE)
endfunction()

# Reads layers.txt into QUORLIN_LAYERS (folders in order) and QUORLIN_DEPS_<target>. A line
# that begins with "planned" names a layer with no folder yet: it goes to QUORLIN_PLANNED_LAYERS,
# gets no library, and a layer that uses it links what it would use instead.
macro(quorlin_read_layers)
  file(STRINGS ${QUORLIN_LAYER_FILE} _qr_lines)
  set(QUORLIN_LAYERS "")
  set(QUORLIN_PLANNED_LAYERS "")
  foreach(_qr_line IN LISTS _qr_lines)
    if(_qr_line MATCHES "^(planned[ \t]+)?([A-Za-z/]+):(.*)$")
      set(_qr_planned "${CMAKE_MATCH_1}")
      set(_qr_folder ${CMAKE_MATCH_2})
      string(STRIP "${CMAKE_MATCH_3}" _qr_deps)
      separate_arguments(_qr_deps)
      quorlin_target_of(${_qr_folder} _qr_t)
      if(_qr_planned)
        list(APPEND QUORLIN_PLANNED_LAYERS ${_qr_folder})
        set(_qr_planned_${_qr_t} TRUE)
      else()
        list(APPEND QUORLIN_LAYERS ${_qr_folder})
      endif()
      set(QUORLIN_DEPS_${_qr_t} "")
      foreach(_qr_d IN LISTS _qr_deps)
        quorlin_target_of(${_qr_d} _qr_dt)
        if(_qr_planned_${_qr_dt})
          list(APPEND QUORLIN_DEPS_${_qr_t} ${QUORLIN_DEPS_${_qr_dt}})
        else()
          list(APPEND QUORLIN_DEPS_${_qr_t} ${_qr_dt})
        endif()
      endforeach()
      list(REMOVE_DUPLICATES QUORLIN_DEPS_${_qr_t})
    endif()
  endforeach()
endmacro()

# With QUORLIN_UNITY the files of a library or test program are compiled in batches of up to
# QUORLIN_UNITY_BATCH files, each batch as one file: the headers they share are read once a batch
# instead of once a file, which is most of what a cold build costs. The files of one batch share
# their file scope, so tools/unity-batches.py puts two files that define a file-local helper, type
# or macro of the same name into different batches (no code needs renaming). The batches are made
# when cmake runs: after giving a file a file-local name that another file of its folder already
# has, run cmake again (a clean build always does). A file that must stay alone gets the source
# property SKIP_UNITY_BUILD_INCLUSION in its folder's deps.cmake.
function(quorlin_unity target)
  if(QUORLIN_UNITY)
    set_property(GLOBAL APPEND PROPERTY QUORLIN_UNITY_TARGETS ${target})
  endif()
endfunction()

# Makes the batches of every target quorlin_unity named, with one run of tools/unity-batches.py.
function(quorlin_unity_batches)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tools/unity-batches.py)
  get_property(targets GLOBAL PROPERTY QUORLIN_UNITY_TARGETS)
  set(args "")
  foreach(target IN LISTS targets)
    get_target_property(srcs ${target} SOURCES)
    list(APPEND args --target ${target})
    foreach(src IN LISTS srcs)
      get_source_file_property(skip ${src} SKIP_UNITY_BUILD_INCLUSION)
      get_source_file_property(generated ${src} GENERATED)
      if(src MATCHES "\\.cpp$" AND NOT skip AND NOT generated)
        list(APPEND args ${src})
      endif()
    endforeach()
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
  endforeach()
  if(NOT targets)
    return()
  endif()
  execute_process(
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/unity-batches.py ${QUORLIN_UNITY_BATCH} ${args}
    OUTPUT_VARIABLE batches RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "tools/unity-batches.py failed")
  endif()
  string(REPLACE "\n" ";" batches "${batches}")
  foreach(line IN LISTS batches)
    if(line MATCHES "^([^ ]+) ([^ ]+)$")
      set_source_files_properties(${CMAKE_MATCH_2} PROPERTIES UNITY_GROUP ${CMAKE_MATCH_1})
    endif()
  endforeach()
endfunction()

# A target of production code (a layer library, the program, their generators): with
# QUORLIN_WERROR a warning in it is an error. Tests, fuzz targets and benchmarks only warn.
function(quorlin_production target)
  if(QUORLIN_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# The library of one folder: every .cpp directly in it (a folder with none yet is an interface
# library that only passes its dependencies on). Extra sources or link libraries come from the
# folder's deps.cmake.
function(quorlin_layer folder)
  quorlin_target_of(${folder} t)
  set(inc ${CMAKE_BINARY_DIR}/layers/${t})
  get_filename_component(parent ${folder} DIRECTORY)
  file(MAKE_DIRECTORY ${inc}/${parent})
  file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${folder} ${inc}/${folder} SYMBOLIC)
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/*.cpp)
  list(FILTER srcs EXCLUDE REGEX "/program/quorlin\\.cpp$")
  if(srcs OR EXISTS ${CMAKE_SOURCE_DIR}/${folder}/deps.cmake)
    add_library(${t} STATIC ${srcs})
    quorlin_production(${t})
    target_include_directories(${t} PUBLIC ${inc})
    target_link_libraries(${t} PUBLIC ${QUORLIN_DEPS_${t}})
  else()
    add_library(${t} INTERFACE)
    target_link_libraries(${t} INTERFACE ${QUORLIN_DEPS_${t}})
  endif()
  if(EXISTS ${CMAKE_SOURCE_DIR}/${folder}/deps.cmake)
    include(${CMAKE_SOURCE_DIR}/${folder}/deps.cmake)
  endif()
  if(srcs OR EXISTS ${CMAKE_SOURCE_DIR}/${folder}/deps.cmake)
    quorlin_unity(${t})
  endif()
endfunction()

# A test program whose tests run the program itself (tests/deps.cmake) is built after it. The
# sanitized trees run only tests that do not, so there a test program does not wait for the whole
# program to be built (building everything, as the normal tree does, still builds it).
function(quorlin_tests_run_program test)
  if(NOT (QUORLIN_SANITIZE OR QUORLIN_TSAN OR QUORLIN_FUZZ))
    add_dependencies(${test} quorlin)
  endif()
endfunction()

# What every test file is compiled with. The test code itself is optimized little (the libraries it
# tests keep the tree's level): its assertion macros cost the optimizer most and gain nothing from it.
# In the normal tree that is -Og (gcc compiles it a quarter faster than at -O1, and faster than at
# -O0, where every template's code is emitted whole). In the sanitized trees it is -O0, where the
# sanitizers instrument the test code for a third of the time -O1 takes, and it gets no fuzzer
# coverage: only the libraries' coverage guides libFuzzer.
function(quorlin_test_flags target)
  target_link_libraries(${target} PRIVATE GTest::gtest)
  if(QUORLIN_SANITIZE OR QUORLIN_TSAN OR QUORLIN_FUZZ)
    target_compile_options(${target} PRIVATE -O0)
  else()
    target_compile_options(${target} PRIVATE -Og)
  endif()
  if(QUORLIN_FUZZ)
    target_compile_options(${target} PRIVATE -fno-sanitize=fuzzer-no-link)
  endif()
  target_compile_definitions(${target} PRIVATE
    QUORLIN_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    QUORLIN_BINARY_DIR="${CMAKE_BINARY_DIR}")
endfunction()

# GoogleTest's header and the standard headers the tests use are most of what a test file costs the
# compiler: they are precompiled once, in qr_test_pch, and every test program uses that one header.
function(quorlin_test_pch)
  if(NOT (QUORLIN_TESTS AND QUORLIN_PCH))
    return()
  endif()
  set(src ${CMAKE_BINARY_DIR}/generated/test_pch.cpp)
  if(NOT EXISTS ${src})
    file(WRITE ${src} "// The precompiled header of the tests is made with this file.\n")
  endif()
  add_library(qr_test_pch OBJECT ${src})
  quorlin_test_flags(qr_test_pch)
  target_precompile_headers(qr_test_pch PRIVATE <gtest/gtest.h> <vector> <string> <cmath> <sstream>
                            <filesystem> <functional> <memory>)
endfunction()

# <folder>/tests/*.cpp form one GoogleTest program test_<name> that links the folder's own
# library, labelled <name>. In a sanitized build (QUORLIN_SANITIZE, or QUORLIN_FUZZ, whose tree
# has the same sanitizers) the tests are labelled <name>-asan and their names begin with "asan." (<name>-tsan and "tsan." under the thread sanitizer), so that their
# results never pass for those of the normal build.
function(quorlin_layer_tests folder)
  if(NOT QUORLIN_TESTS)
    return()
  endif()
  quorlin_target_of(${folder} t)
  get_filename_component(n ${folder} NAME)
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/tests/*.cpp)
  # QUORLIN_TEST_FILTER (a regular expression, as "ctest -R" takes it) keeps only the test files
  # that hold a test whose "Suite.Name" it matches: a tree that runs a few tests builds only those.
  if(QUORLIN_TEST_FILTER)
    set(kept "")
    foreach(src IN LISTS srcs)
      file(STRINGS ${src} lines REGEX "^[ \t]*TEST(_F|_P)?\\(")
      foreach(line IN LISTS lines)
        if(line MATCHES "TEST(_F|_P)?\\([ \t]*([A-Za-z0-9_]+)[ \t]*,[ \t]*([A-Za-z0-9_]+)")
          set(name "${CMAKE_MATCH_2}.${CMAKE_MATCH_3}")
          if(name MATCHES "${QUORLIN_TEST_FILTER}")
            list(APPEND kept ${src})
            break()
          endif()
        endif()
      endforeach()
    endforeach()
    set(srcs ${kept})
  endif()
  if(NOT srcs)
    return()
  endif()
  add_executable(test_${n} ${srcs})
  quorlin_unity(test_${n})
  target_link_libraries(test_${n} PRIVATE ${t} GTest::gtest GTest::gtest_main)
  quorlin_test_flags(test_${n})
  if(QUORLIN_PCH)
    target_precompile_headers(test_${n} REUSE_FROM qr_test_pch)
  endif()
  # A folder's tests/deps.cmake may add test properties in QUORLIN_TEST_PROPERTIES, and name in
  # QUORLIN_TESTS_APART (a GoogleTest filter) the tests that run without them.
  set(QUORLIN_TEST_PROPERTIES "")
  set(QUORLIN_TESTS_APART "")
  if(EXISTS ${CMAKE_SOURCE_DIR}/${folder}/tests/deps.cmake)
    include(${CMAKE_SOURCE_DIR}/${folder}/tests/deps.cmake)
  endif()
  set(label ${n})
  set(prefix "")
  if(QUORLIN_SANITIZE OR QUORLIN_FUZZ)
    set(label ${n}-asan)
    set(prefix "asan.")
  elseif(QUORLIN_TSAN)
    set(label ${n}-tsan)
    set(prefix "tsan.")
  endif()
  if(QUORLIN_TEST_SHARES GREATER 0)
    # The program runs as QUORLIN_TEST_SHARES ctest tests, each running every n-th of its tests in
    # one process (GoogleTest's sharding; GTEST_FILTER in the environment narrows all of them). A
    # sanitized program takes a fifth of a second to start and end: one process a test cost the
    # sanitized runs about as much as their tests.
    # The tests QUORLIN_TESTS_APART names share out apart from the others, without the folder's
    # properties (a filter on the command line, which GTEST_FILTER then no longer narrows).
    set(groups "all")
    if(QUORLIN_TESTS_APART)
      set(groups "locked;apart")
    endif()
    foreach(group ${groups})
      set(args "")
      set(props ${QUORLIN_TEST_PROPERTIES})
      set(tag "")
      if(group STREQUAL "apart")
        set(args "--gtest_filter=${QUORLIN_TESTS_APART}")
        set(props "")
        set(tag "apart.")
      elseif(group STREQUAL "locked")
        set(args "--gtest_filter=-${QUORLIN_TESTS_APART}")
      endif()
      foreach(i RANGE 1 ${QUORLIN_TEST_SHARES})
        math(EXPR index "${i} - 1")
        set(share "${prefix}${n}.${tag}share${i}of${QUORLIN_TEST_SHARES}")
        add_test(NAME ${share} COMMAND test_${n} ${args})
        set_tests_properties(${share} PROPERTIES LABELS ${label}
          ENVIRONMENT "GTEST_TOTAL_SHARDS=${QUORLIN_TEST_SHARES};GTEST_SHARD_INDEX=${index}"
          ${props})
      endforeach()
    endforeach()
  else()
    set(filter "")
    if(QUORLIN_TESTS_APART)
      gtest_discover_tests(test_${n}
        TEST_PREFIX "${prefix}"
        TEST_FILTER "${QUORLIN_TESTS_APART}"
        PROPERTIES LABELS ${label}
        DISCOVERY_TIMEOUT 60)
      set(filter "-${QUORLIN_TESTS_APART}")
    endif()
    gtest_discover_tests(test_${n}
      TEST_PREFIX "${prefix}"
      TEST_FILTER "${filter}"
      PROPERTIES LABELS ${label} ${QUORLIN_TEST_PROPERTIES}
      DISCOVERY_TIMEOUT 60)
  endif()
endfunction()
