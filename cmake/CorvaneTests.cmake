# corvane_add_gtest(TARGET LABELS label... [NAME name] [SHARDS n] [TIMEOUT s] [ENVIRONMENT var=value...]
#                   [RUNNER script] [ARGS arg...] [SKIP_RETURN_CODE code])
# Registers a GoogleTest executable with CTest as a few shards, each one process running its share
# of the executable's tests (GoogleTest's own sharding), instead of one process per test: a
# sanitized test process costs more to start than most tests take to run. A shard's output names
# every test it ran, so a failure shows its test and what it printed (ctest --output-on-failure);
# one test alone runs with the executable's --gtest_filter. NAME (default: TARGET without its
# "corvane_" prefix and "_tests" suffix) starts each shard's name, "NAME.shard-I-of-N". SHARDS
# (default CORVANE_TEST_SHARDS) is 1 for an executable whose tests take a few CPU-seconds in all:
# one process runs them, rather than several that each pay for starting a sanitized executable.
# RUNNER is a
# script that runs the executable with ARGS in a setting of its own (a private bus, a keyring).
#
# Death tests run in the threadsafe style: a shard's earlier tests may have left threads behind,
# and forking such a process is unsafe, so a death test starts the executable afresh.
set(CORVANE_TEST_SHARDS 3 CACHE STRING "Processes each test executable's tests are shared among")

function(corvane_add_gtest target)
  cmake_parse_arguments(ARG "" "NAME;SHARDS;TIMEOUT;RUNNER;SKIP_RETURN_CODE" "LABELS;ENVIRONMENT;ARGS" ${ARGN})
  if(NOT ARG_NAME)
    string(REGEX REPLACE "^corvane_" "" ARG_NAME "${target}")
    string(REGEX REPLACE "_tests$" "" ARG_NAME "${ARG_NAME}")
  endif()
  if(NOT ARG_SHARDS)
    set(ARG_SHARDS ${CORVANE_TEST_SHARDS})
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 900)
  endif()
  # A position-dependent executable has its own code's addresses fixed at link time; a sanitized
  # test executable as a PIE spends much of each process's start on millions of relocations, and a
  # test run starts over a hundred of them (more with death tests).
  target_link_options(${target} PRIVATE -no-pie)
  # Under the sanitizers a shard whose leak check crashed at exit runs once more (see the script).
  set(leak_check_retry "")
  if(CORVANE_SANITIZE)
    set(leak_check_retry "${PROJECT_SOURCE_DIR}/cmake/leak_check_retry.sh")
  endif()
  math(EXPR last "${ARG_SHARDS} - 1")
  foreach(index RANGE ${last})
    math(EXPR number "${index} + 1")
    set(name "${ARG_NAME}.shard-${number}-of-${ARG_SHARDS}")
    add_test(NAME ${name} COMMAND ${leak_check_retry} ${ARG_RUNNER} $<TARGET_FILE:${target}> ${ARG_ARGS})
    set_tests_properties(${name} PROPERTIES
      LABELS "${ARG_LABELS}" TIMEOUT ${ARG_TIMEOUT}
      ENVIRONMENT "GTEST_TOTAL_SHARDS=${ARG_SHARDS};GTEST_SHARD_INDEX=${index};GTEST_DEATH_TEST_STYLE=threadsafe;${ARG_ENVIRONMENT}")
    if(ARG_SKIP_RETURN_CODE)
      set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE ${ARG_SKIP_RETURN_CODE})
    endif()
  endforeach()
endfunction()
