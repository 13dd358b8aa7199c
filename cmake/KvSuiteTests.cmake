# Run by CTest before the tests (see kv_gtest_suites in KvHelpers.cmake):
# lists a test program's cases and writes one CTest test per test suite,
# all the suite's cases in one process, since each process of the
# sanitizer build takes over half a second only to start.
#
#   kv_write_suite_tests(EXECUTABLE exe EXECUTOR cmd... WORKING_DIRECTORY dir
#     OUTPUT file DISCOVERY_TIMEOUT s [SPLIT suite=parts...] [PROPERTIES p v...])
#
# A test is named after its suite (Suite, Prefix/Suite, Suite/0), so that
# ctest -R Suite selects it.  A suite named in SPLIT runs as that many
# tests of consecutive cases, Suite.part1of3 ... Suite.part3of3: a suite
# long enough to be the last one running on a small machine.  A suite
# whose every case is disabled is a disabled test; a suite whose every case
# skipped (and none failed) is reported as not run.

# gtest's closing summary when no case passed, every case skipped and none
# failed, up to the end of the output; the leak checker's list of the
# suppressions it used may follow, but not a report of its own.
set(kv_all_skipped_regex
  "\\[  PASSED  \\] 0 tests\\.\n\\[  SKIPPED \\] [0-9]+ tests?, listed below:\n(\\[  SKIPPED \\] [^\n]*\n)*(-+\nSuppressions used:\n[^[=]*)?$")

function(kv_suite_test_command out name)
  set(line "add_test([=[${name}]=]")
  foreach(arg IN LISTS ARGN)
    string(APPEND line " [==[${arg}]==]")
  endforeach()
  set(${out} "${line})\n" PARENT_SCOPE)
endfunction()

function(kv_write_suite_tests)
  cmake_parse_arguments(A "" "EXECUTABLE;WORKING_DIRECTORY;OUTPUT;DISCOVERY_TIMEOUT"
    "EXECUTOR;SPLIT;PROPERTIES" ${ARGN})
  execute_process(
    COMMAND ${A_EXECUTOR} "${A_EXECUTABLE}" --gtest_list_tests
    WORKING_DIRECTORY "${A_WORKING_DIRECTORY}"
    TIMEOUT ${A_DISCOVERY_TIMEOUT}
    OUTPUT_VARIABLE listing
    RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "Listing the tests of ${A_EXECUTABLE} failed (${result}):\n${listing}")
  endif()
  # Only suite and case names are kept; the parameter comments that may
  # follow them can hold characters that would break the list below.
  string(REGEX REPLACE "[][;\\]" "_" listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")

  set(suites)
  set(suite)
  foreach(line IN LISTS lines)
    if(line MATCHES "^([A-Za-z_][A-Za-z0-9_/]*)\\.( .*)?$")
      set(suite "${CMAKE_MATCH_1}")
      list(APPEND suites "${suite}")
      set("cases_${suite}")
    elseif(suite AND line MATCHES "^  ([A-Za-z_][A-Za-z0-9_/]*)( .*)?$")
      list(APPEND "cases_${suite}" "${CMAKE_MATCH_1}")
    endif()
  endforeach()

  set(script "# Written by KvSuiteTests.cmake from ${A_EXECUTABLE} --gtest_list_tests\n")
  foreach(suite IN LISTS suites)
    string(REGEX REPLACE "^DISABLED_" "" name "${suite}")
    set(enabled)
    if(NOT suite MATCHES "^DISABLED_")
      foreach(case IN LISTS "cases_${suite}")
        if(NOT case MATCHES "^DISABLED_")
          list(APPEND enabled "${case}")
        endif()
      endforeach()
    endif()
    list(LENGTH enabled count)
    set(parts 1)
    foreach(entry IN LISTS A_SPLIT)
      if(entry MATCHES "^(.*)=([0-9]+)$" AND CMAKE_MATCH_1 STREQUAL suite)
        set(parts ${CMAKE_MATCH_2})
      endif()
    endforeach()
    if(parts GREATER count)
      set(parts ${count})
    endif()

    set(names)
    if(count EQUAL 0)
      kv_suite_test_command(cmd "${name}" ${A_EXECUTOR} "${A_EXECUTABLE}"
        "--gtest_filter=${suite}.*")
      string(APPEND script "${cmd}set_tests_properties([=[${name}]=] PROPERTIES DISABLED TRUE)\n")
      list(APPEND names "${name}")
    elseif(parts LESS_EQUAL 1)
      kv_suite_test_command(cmd "${name}" ${A_EXECUTOR} "${A_EXECUTABLE}"
        "--gtest_filter=${suite}.*")
      string(APPEND script "${cmd}")
      list(APPEND names "${name}")
    else()
      # Consecutive cases, the first parts one case longer when the count
      # does not divide.
      math(EXPR base "${count} / ${parts}")
      math(EXPR longer "${count} % ${parts}")
      set(first 0)
      foreach(part RANGE 1 ${parts})
        set(length ${base})
        if(part LESS_EQUAL longer)
          math(EXPR length "${length} + 1")
        endif()
        list(SUBLIST enabled ${first} ${length} chunk)
        math(EXPR first "${first} + ${length}")
        list(TRANSFORM chunk PREPEND "${suite}.")
        list(JOIN chunk ":" filter)
        set(part_name "${name}.part${part}of${parts}")
        kv_suite_test_command(cmd "${part_name}" ${A_EXECUTOR} "${A_EXECUTABLE}"
          "--gtest_filter=${filter}")
        string(APPEND script "${cmd}")
        list(APPEND names "${part_name}")
      endforeach()
    endif()

    foreach(test IN LISTS names)
      set(props)
      foreach(p IN LISTS A_PROPERTIES)
        string(APPEND props " [==[${p}]==]")
      endforeach()
      string(APPEND script "set_tests_properties([=[${test}]=] PROPERTIES"
        " WORKING_DIRECTORY [==[${A_WORKING_DIRECTORY}]==]"
        " SKIP_REGULAR_EXPRESSION [==[${kv_all_skipped_regex}]==]${props})\n")
    endforeach()
  endforeach()
  file(WRITE "${A_OUTPUT}" "${script}")
endfunction()
