# Every test program's main: sets the headless test environment.
if(HOCKEY_TESTS)
  add_library(hockey_test_main STATIC ${CMAKE_CURRENT_LIST_DIR}/test_main.cpp)
  target_link_libraries(hockey_test_main PUBLIC GTest::gtest)
  target_compile_definitions(hockey_test_main PRIVATE
    HOCKEY_TEST_TMP_DEFAULT="${CMAKE_BINARY_DIR}/testtmp" HOCKEY_GAME_DIR_DEFAULT="${HOCKEY_GAME_DIR}")
endif()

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
  if(HOCKEY_TESTS AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/tests)
    file(GLOB_RECURSE tsrcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
    if(tsrcs)
      add_executable(${name}_tests ${tsrcs})
      set_target_properties(${name}_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
      target_link_libraries(${name}_tests PRIVATE ${name} ${ARG_TEST_DEPS} GTest::gtest GTest::gmock hockey_test_main)
      gtest_discover_tests(${name}_tests
        DISCOVERY_TIMEOUT 60
        DISCOVERY_MODE PRE_TEST)
    endif()
  endif()
endfunction()
