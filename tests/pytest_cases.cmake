# Run by ctest, through the TEST_INCLUDE_FILES that vellanto_pytest_cases
# (tests/CMakeLists.txt) writes: defines one test for each case that pytest
# collects in a suite, as gtest_discover_tests does for a GoogleTest program.
#
# Given: prefix, python, source_dir, suite, options (the suite's pytest
# options), labels, fixtures, timeout and cache, the file the tests are
# written to. A case is named prefix.CASE, where CASE is the test function's
# name without test_, and its parameter's id after a dot: test_settings[fifo]
# is settings.fifo. A case marked startup (a start-up failure) gets the label
# startup too, as pytest -m startup selects it; a case that pytest skips is
# skipped in CTest too. The cases are collected anew whenever a Python file
# of the source tree is newer than the cache; a collection that fails becomes
# the one test prefix.cases_listed, which runs the collection again and so
# fails with its output, rather than the cases going missing.

# ctest runs this without the project's policies.
cmake_policy(VERSION 3.20)

file(GLOB_RECURSE sources ${source_dir}/tests/*.py ${source_dir}/playkit/*.py)
list(APPEND sources ${source_dir}/pytest.ini ${CMAKE_CURRENT_LIST_FILE} ${CMAKE_PARENT_LIST_FILE})
set(stale FALSE)
if(NOT EXISTS ${cache})
  set(stale TRUE)
else()
  foreach(source ${sources})
    if(${source} IS_NEWER_THAN ${cache})
      set(stale TRUE)
      break()
    endif()
  endforeach()
endif()

set(pytest ${python} -B -m pytest)

function(vellanto_quoted out)
  set(quoted "")
  foreach(word ${ARGN})
    string(APPEND quoted " [==[${word}]==]")
  endforeach()
  set(${out} "${quoted}" PARENT_SCOPE)
endfunction()

if(stale)
  execute_process(
    COMMAND ${pytest} --collect-only -q ${suite} ${options}
    WORKING_DIRECTORY ${source_dir}
    RESULT_VARIABLE collected
    OUTPUT_VARIABLE listing
    ERROR_VARIABLE errors)
  set(content "")
  if(collected EQUAL 0)
    # The start-up failure cases, by their marker: a second collection that
    # selects them.
    execute_process(
      COMMAND ${pytest} --collect-only -q -m startup ${suite} ${options}
      WORKING_DIRECTORY ${source_dir}
      OUTPUT_VARIABLE startup_listing
      ERROR_QUIET)
    string(REPLACE "\n" ";" startup_lines "${startup_listing}")
    string(REPLACE "\n" ";" lines "${listing}")
    foreach(line ${lines})
      if(NOT line MATCHES "::")
        continue()
      endif()
      string(REGEX REPLACE "^.*::" "" case "${line}")
      string(REGEX REPLACE "^test_" "" case "${case}")
      string(REGEX REPLACE "\\[(.*)\\]$" ".\\1" case "${case}")
      set(case_labels ${labels})
      list(FIND startup_lines "${line}" startup_index)
      if(startup_index GREATER -1)
        list(APPEND case_labels startup)
      endif()
      vellanto_quoted(command ${pytest} ${line} ${options})
      string(APPEND content "add_test([==[${prefix}.${case}]==]${command})\n"
        "set_tests_properties([==[${prefix}.${case}]==] PROPERTIES"
        " WORKING_DIRECTORY [==[${source_dir}]==] TIMEOUT ${timeout}"
        " LABELS [==[${case_labels}]==] FIXTURES_REQUIRED [==[${fixtures}]==]"
        " SKIP_REGULAR_EXPRESSION [==[ [0-9]+ skipped in ]==])\n")
    endforeach()
    file(WRITE ${cache} "${content}")
  else()
    message(WARNING "pytest did not collect the cases of ${prefix}:\n${listing}${errors}")
    vellanto_quoted(command ${pytest} --collect-only ${suite} ${options})
    string(APPEND content "add_test([==[${prefix}.cases_listed]==]${command})\n"
      "set_tests_properties([==[${prefix}.cases_listed]==] PROPERTIES"
      " WORKING_DIRECTORY [==[${source_dir}]==] LABELS [==[${labels}]==])\n")
    # Not kept: the next ctest collects again.
    file(REMOVE ${cache})
    file(WRITE ${cache}.failed "${content}")
    include(${cache}.failed)
    return()
  endif()
endif()
include(${cache})
