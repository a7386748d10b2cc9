# Run by CTest before it runs anything (see hockey_discover_tests): lists a
# GoogleTest program's tests and writes one CTest entry per test suite, which
# runs the suite's tests in one process. Starting a sanitized test program
# costs a few tenths of a second of processor time, more than most tests
# take, so one process per test spent a fifth of the suite's time starting and
# ending programs. A test with a cost in test_costs.cmake (a whole match, a
# run of the program, anything of many seconds) keeps an entry of its own, so
# that the long ones still spread over the cores and each has the whole time
# limit to itself.
#
# Inputs: exe, workdir, out (the CTest file to write), env (the tests'
# environment), timeout (for the listing), costs (test_costs.cmake), var
# (the list variable that receives the entries' names).

execute_process(COMMAND "${exe}" --gtest_list_tests
  WORKING_DIRECTORY "${workdir}"
  TIMEOUT ${timeout}
  OUTPUT_VARIABLE listing
  ERROR_VARIABLE listing_err
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "Listing the tests of ${exe} failed (${result}):\n${listing}${listing_err}")
endif()

include("${costs}")

# A name goes into the CTest file between brackets that it does not hold.
function(test_groups_quote value outvar)
  set(eq "=")
  while(value MATCHES "]${eq}]")
    string(APPEND eq "=")
  endwhile()
  set(${outvar} "[${eq}[${value}]${eq}]" PARENT_SCOPE)
endfunction()

set(script "")
set(names "")
set(suites "")
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
foreach(line IN LISTS lines)
  # "Suite." or "Prefix/Suite/0.  # TypeParam = ..." opens a suite; "  Test"
  # or "  Test/1  # GetParam() = ..." is one of its tests.
  string(REGEX REPLACE " +#.*" "" line "${line}")
  if(line MATCHES "^([^ ].*)\\.$")
    set(suite "${CMAKE_MATCH_1}")
    list(APPEND suites "${suite}")
    set(members_${suite} "")
  elseif(line MATCHES "^  +([^ ]+)$" AND DEFINED suite)
    list(APPEND members_${suite} "${suite}.${CMAKE_MATCH_1}")
  endif()
endforeach()

macro(test_groups_add name filter)
  test_groups_quote("${name}" qname)
  test_groups_quote("--gtest_filter=${filter}" qfilter)
  test_groups_quote("${exe}" qexe)
  test_groups_quote("${workdir}" qdir)
  test_groups_quote("${env}" qenv)
  string(APPEND script "add_test(${qname} ${qexe} ${qfilter} --gtest_also_run_disabled_tests)\n"
    "set_tests_properties(${qname} PROPERTIES WORKING_DIRECTORY ${qdir} ENVIRONMENT ${qenv})\n")
  list(APPEND names "${name}")
endmacro()

foreach(suite IN LISTS suites)
  set(light "")
  foreach(test IN LISTS members_${suite})
    # A suite's cost (cost_<suite>) puts each of its tests in an entry of
    # its own; a test's own cost comes first.
    set(cost "")
    if(DEFINED "cost_${test}")
      set(cost "${cost_${test}}")
    elseif(DEFINED "cost_${suite}")
      set(cost "${cost_${suite}}")
    endif()
    if(NOT cost STREQUAL "")
      test_groups_add("${test}" "${test}")
      test_groups_quote("${test}" qname)
      # A skipped test of its own is reported as skipped; in a group a
      # skip must not hide a sibling's failure, so groups read only the status.
      string(APPEND script "set_tests_properties(${qname} PROPERTIES COST ${cost} "
        "SKIP_REGULAR_EXPRESSION [==[\\[  SKIPPED \\]]==])\n")
    else()
      list(APPEND light "${test}")
    endif()
  endforeach()
  list(LENGTH light count)
  if(count EQUAL 1)
    test_groups_add("${light}" "${light}")
    test_groups_quote("${light}" qname)
    string(APPEND script "set_tests_properties(${qname} PROPERTIES "
      "SKIP_REGULAR_EXPRESSION [==[\\[  SKIPPED \\]]==])\n")
  elseif(count GREATER 1)
    list(JOIN light ":" filter)
    test_groups_add("${suite}.*" "${filter}")
  endif()
endforeach()

test_groups_quote("${names}" qnames)
string(APPEND script "set(${var} ${qnames})\n")
file(WRITE "${out}" "${script}")
