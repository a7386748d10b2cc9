# Every test program's main: sets the headless test environment.
if(HOCKEY_TESTS)
  add_library(hockey_test_main STATIC ${CMAKE_CURRENT_LIST_DIR}/test_main.cpp)
  target_link_libraries(hockey_test_main PUBLIC GTest::gtest)
  target_compile_definitions(hockey_test_main PRIVATE
    HOCKEY_TEST_TMP_DEFAULT="${CMAKE_BINARY_DIR}/testtmp" HOCKEY_GAME_DIR_DEFAULT="${HOCKEY_GAME_DIR}")
  # The test framework's header, precompiled once for every test program
  # (hockey_test_header): built with the flags the test programs compile with.
  file(WRITE ${CMAKE_BINARY_DIR}/hockey_test_pch.cpp "")
  add_library(hockey_test_pch OBJECT ${CMAKE_BINARY_DIR}/hockey_test_pch.cpp)
  target_link_libraries(hockey_test_pch PRIVATE GTest::gtest PkgConfig::SDL2)
  target_precompile_headers(hockey_test_pch PRIVATE <gtest/gtest.h>)
  # Code for a program, as the test programs' is: a header precompiled for a
  # library's code is refused by them.
  set_target_properties(hockey_test_pch PROPERTIES POSITION_INDEPENDENT_CODE OFF)
  target_compile_options(hockey_test_pch PRIVATE -fPIE)
  if(HOCKEY_SANITIZE)
    target_compile_options(hockey_test_pch PRIVATE -O0)
  endif()
endif()

# The test programs' own code is checked as the libraries are, except for
# the scope of its locals: unoptimised, every temporary of every assertion
# is poisoned and unpoisoned around its scope, which costs the test batches
# a quarter of their compile. The libraries they drive keep the check.
set(HOCKEY_TEST_SANITIZE_OPTIONS -fno-sanitize-address-use-after-scope)

# The standard headers most of the libraries' sources read, precompiled once
# per library: reading them is a large share of a small source's compile.
set(HOCKEY_LIBRARY_PCH <algorithm> <cmath> <cstdint> <cstdio> <cstdlib> <cstring> <string> <vector>)

# hockey_subsystem(<name> [DEPS libs...])
# One static library per subsystem folder: every .cpp below the folder except
# those under tests/. Tests in tests/ build one GoogleTest program.
function(hockey_subsystem name)
  cmake_parse_arguments(ARG "" "" "DEPS;EXCLUDE;TEST_DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER srcs EXCLUDE REGEX "/tests/")
  foreach(ex IN LISTS ARG_EXCLUDE)
    list(FILTER srcs EXCLUDE REGEX "${ex}")
  endforeach()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  target_precompile_headers(${name} PRIVATE ${HOCKEY_LIBRARY_PCH})
  hockey_library_unity(${name})
  if(HOCKEY_TESTS AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/tests)
    file(GLOB_RECURSE tsrcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
    if(tsrcs)
      add_executable(${name}_tests ${tsrcs})
      set_target_properties(${name}_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
      target_link_libraries(${name}_tests PRIVATE ${name} ${ARG_TEST_DEPS} GTest::gtest GTest::gmock hockey_test_main)
      hockey_test_header(${name}_tests)
      hockey_unity(${name}_tests)
      hockey_discover_tests(${name}_tests)
    endif()
  endif()
endfunction()

# hockey_test_header(<test program> [OWN])
# The test framework's header, precompiled once for all the test programs: it
# costs more to read than most tests cost to compile. A program whose macros
# differ from the others' where the header reads them (one built without SDL
# has no _REENTRANT) precompiles its OWN, where it has several sources: for a
# single one, precompiling the header costs more than reading it once.
function(hockey_test_header target)
  if("OWN" IN_LIST ARGN)
    get_target_property(own_srcs ${target} SOURCES)
    list(LENGTH own_srcs own_count)
    if(own_count GREATER 1)
      target_precompile_headers(${target} PRIVATE <gtest/gtest.h>)
    endif()
  else()
    target_precompile_headers(${target} REUSE_FROM hockey_test_pch)
  endif()
  # Under the sanitizers a test program's own code is built unoptimised: it
  # compiles in well under half the time, and the libraries the tests drive,
  # where they spend their time, keep the build's optimisation. The few test
  # files that do heavy sums of their own (reference transforms, signal
  # comparisons) keep it too; they compile alone, without the header.
  if(HOCKEY_SANITIZE)
    target_compile_options(${target} PRIVATE -O0 ${HOCKEY_TEST_SANITIZE_OPTIONS})
    get_target_property(srcs ${target} SOURCES)
    foreach(src IN LISTS srcs)
      file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${src})
      if(rel IN_LIST HOCKEY_TESTS_OPTIMISED)
        set_source_files_properties(${src} PROPERTIES COMPILE_OPTIONS -O1 SKIP_PRECOMPILE_HEADERS ON)
      endif()
    endforeach()
  endif()
endfunction()

set(HOCKEY_TESTS_OPTIMISED
  imagelib/tests/dct_test.cpp
  soundlib/tests/fft_test.cpp
  soundlib/tests/mpegenc_test.cpp
  soundlib/tests/samplerep_test.cpp)

# hockey_unity(<target>)
# Compiles a target's sources in batches of a few files each: most of a test
# file's compile is the framework's and the library's templates, which a batch
# instantiates once.
function(hockey_unity target)
  if(HOCKEY_UNITY)
    include(${CMAKE_SOURCE_DIR}/cmake/unity_alone.cmake)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${HOCKEY_UNITY_BATCH})
    # A batch includes its test files, so the compiler takes each fixture of
    # an unnamed namespace for one a header exposes and warns on every test.
    target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
    get_target_property(srcs ${target} SOURCES)
    foreach(src IN LISTS srcs)
      file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${src})
      if(rel IN_LIST HOCKEY_UNITY_ALONE)
        set_source_files_properties(${src} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      endif()
    endforeach()
  endif()
endfunction()

# hockey_library_unity(<library>)
# A library compiled in batches too (HOCKEY_UNITY_LIBRARIES): each of its
# small sources otherwise compiles the same standard and own headers' inline
# code again, under the sanitizers the larger part of its compile. A
# library's sources keep many file-local names (a State, a Bench, a kPi in
# an unnamed namespace) that would clash in one batch, so a batch only takes
# files whose names declared at the start of a line (types, functions,
# constants, aliases, macros) differ; a clash this misses fails the compile,
# and the file goes into HOCKEY_UNITY_ALONE.
function(hockey_library_unity target)
  if(NOT HOCKEY_UNITY OR NOT HOCKEY_UNITY_LIBRARIES)
    return()
  endif()
  include(${CMAKE_SOURCE_DIR}/cmake/unity_alone.cmake)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
  target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  get_target_property(srcs ${target} SOURCES)
  list(SORT srcs)
  set(ngroups 0)
  foreach(src IN LISTS srcs)
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${src})
    if(rel IN_LIST HOCKEY_UNITY_ALONE OR NOT src MATCHES "\\.cpp$")
      continue()
    endif()
    hockey_file_local_names(${src} names)
    if("using namespace" IN_LIST names)
      # Its directive would reach the files after it in a batch.
      continue()
    endif()
    # The first batch with room and no name of this file's.
    set(chosen -1)
    foreach(g RANGE ${ngroups})
      if(g EQUAL ngroups)
        break()
      endif()
      list(LENGTH group_${g}_files count)
      if(count GREATER_EQUAL HOCKEY_UNITY_BATCH)
        continue()
      endif()
      set(clash OFF)
      foreach(n IN LISTS names)
        if(n IN_LIST group_${g}_names)
          set(clash ON)
          break()
        endif()
      endforeach()
      if(NOT clash)
        set(chosen ${g})
        break()
      endif()
    endforeach()
    if(chosen EQUAL -1)
      set(chosen ${ngroups})
      math(EXPR ngroups "${ngroups} + 1")
      set(group_${chosen}_names)
      set(group_${chosen}_files)
    endif()
    list(APPEND group_${chosen}_names ${names})
    list(APPEND group_${chosen}_files ${src})
    set_source_files_properties(${src} PROPERTIES UNITY_GROUP ${target}_${chosen})
  endforeach()
endfunction()

# hockey_discover_tests(<test program> [ENVIRONMENT vars...])
# Registers a GoogleTest program's tests with CTest when CTest starts (the
# program's list of tests is read then, as it is after the last build): one
# entry per test suite, and one per test known to be long
# (cmake/test_costs.cmake), which gets its cost, so the long ones start
# first. See cmake/test_groups.cmake. CTest runs an entry per core, so the
# rasteriser draws on the calling thread alone (its workers are tested in its
# own tests, which choose their counts).
function(hockey_discover_tests target)
  cmake_parse_arguments(ARG "" "" "ENVIRONMENT" ${ARGN})
  if(NOT ARG_ENVIRONMENT)
    set(ARG_ENVIRONMENT HOCKEY_GLIDE_THREADS=1)
  endif()
  # A test program is started hundreds of times. Built as a position-dependent
  # program it needs none of the million relative relocations (sanitizer
  # metadata, virtual tables) a position-independent one applies at every
  # start, and faults in half as many pages.
  target_link_options(${target} PRIVATE -no-pie)
  set(dir ${CMAKE_CURRENT_BINARY_DIR})
  set(tests_file ${dir}/${target}_tests.cmake)
  file(GENERATE OUTPUT ${dir}/${target}_include.cmake CONTENT
"if(EXISTS [==[$<TARGET_FILE:${target}>]==])
  if(NOT EXISTS [==[${tests_file}]==] OR
     NOT [==[${tests_file}]==] IS_NEWER_THAN [==[$<TARGET_FILE:${target}>]==] OR
     NOT [==[${tests_file}]==] IS_NEWER_THAN \"\${CMAKE_CURRENT_LIST_FILE}\" OR
     NOT [==[${tests_file}]==] IS_NEWER_THAN [==[${CMAKE_SOURCE_DIR}/cmake/test_groups.cmake]==] OR
     NOT [==[${tests_file}]==] IS_NEWER_THAN [==[${CMAKE_SOURCE_DIR}/cmake/test_costs.cmake]==])
    set(exe [==[$<TARGET_FILE:${target}>]==])
    set(workdir [==[${dir}]==])
    set(out [==[${tests_file}]==])
    set(env [==[${ARG_ENVIRONMENT}]==])
    set(timeout 60)
    set(costs [==[${CMAKE_SOURCE_DIR}/cmake/test_costs.cmake]==])
    set(var ${target}_TESTS)
    include([==[${CMAKE_SOURCE_DIR}/cmake/test_groups.cmake]==])
  endif()
  include([==[${tests_file}]==])
else()
  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${dir}/${target}_include.cmake)
endfunction()

# hockey_file_local_names(<source> <out var>)
# The names a source keeps to itself, declared at the start of a line: in
# its unnamed namespace (up to "} // namespace"), or static, constexpr or
# const at namespace scope, its type aliases and its macros. A declaration's
# name is the one before its first bracket, brace, "=" or ";" (not one
# qualified by "::"), or a type's.
function(hockey_file_local_names src out)
  # Read whole: a list of lines would split at every ";" and join at "[".
  file(READ ${src} text)
  string(REPLACE ";" "!" text "${text}")
  string(REPLACE "[" "(" text "${text}")
  string(REPLACE "]" ")" text "${text}")
  string(REPLACE "\\" " " text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  list(FILTER lines INCLUDE REGEX "^[A-Za-z_#}]")
  set(names)
  set(unnamed OFF)
  foreach(line IN LISTS lines)
    if(line MATCHES "^#[ \t]*define[ \t]+([A-Za-z_][A-Za-z0-9_]*)")
      list(APPEND names ${CMAKE_MATCH_1})
      continue()
    elseif(line MATCHES "^namespace[ \t]*{")
      set(unnamed ON)
      continue()
    elseif(line MATCHES "^}[ \t]*//[ \t]*(namespace|anonymous|unnamed)[ \t]*$")
      set(unnamed OFF)
      continue()
    elseif(unnamed AND line MATCHES "^}[ \t]*([A-Za-z_][A-Za-z0-9_]*)[ \t]*[=!]")
      # struct { ... } g;
      list(APPEND names ${CMAKE_MATCH_1})
      continue()
    elseif(line MATCHES "^using namespace[ \t]+[a-z]" AND NOT line MATCHES "^using namespace std")
      list(APPEND names "using namespace")
      continue()
    elseif(line MATCHES "^#|^}|^namespace|^using namespace|^extern \"C\"|^template[ \t]*<[^>]*>[ \t]*$|^(public|private|protected):")
      continue()
    endif()
    if(NOT unnamed AND NOT line MATCHES "^(static|constexpr|const|using)[ \t]")
      continue()
    endif()
    if(line MATCHES "^(template[ \t]*<.*>[ \t]*)?(struct|class|union|enum)([ \t]+class|[ \t]+struct)?[ \t]+([A-Za-z_][A-Za-z0-9_]*)[ \t]*!")
      # a declaration only
    elseif(line MATCHES "^(template[ \t]*<.*>[ \t]*)?(struct|class|union|enum)([ \t]+class|[ \t]+struct)?[ \t]+([A-Za-z_][A-Za-z0-9_]*)")
      list(APPEND names ${CMAKE_MATCH_4})
    elseif(line MATCHES "^using[ \t]+([A-Za-z_][A-Za-z0-9_]*)[ \t]*=")
      list(APPEND names ${CMAKE_MATCH_1})
    elseif(line MATCHES "\\(\\*[ \t]*([A-Za-z_][A-Za-z0-9_]*)[ \t]*\\)")
      # a pointer to a function
      list(APPEND names ${CMAKE_MATCH_1})
    elseif(line MATCHES "^([^({=!]*[^:A-Za-z0-9_])?([A-Za-z_][A-Za-z0-9_]*)[ \t]*([({=!])")
      set(name ${CMAKE_MATCH_2})
      set(next ${CMAKE_MATCH_3})
      if(NOT name MATCHES "^(operator|return|const|static|inline|constexpr|void|int|bool|auto|unsigned|char|float|double)$")
        list(APPEND names ${name})
      endif()
      if(next STREQUAL "=")
        # int a = 1, b = 2;
        string(REGEX MATCHALL ",[ \t]*[A-Za-z_][A-Za-z0-9_]*[ \t]*=" more "${line}")
        foreach(m IN LISTS more)
          string(REGEX REPLACE "[, \t=]" "" m "${m}")
          list(APPEND names ${m})
        endforeach()
      endif()
    endif()
  endforeach()
  list(REMOVE_DUPLICATES names)
  set(${out} ${names} PARENT_SCOPE)
endfunction()
