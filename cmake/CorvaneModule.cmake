# corvane_module(NAME SOURCES ... DEPENDS ...)
# One static library per core module, named corvane_<NAME>, with the core folder as include root
# so that headers are included as "crypto/aead.h".
function(corvane_module name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS" ${ARGN})
  add_library(corvane_${name} STATIC ${ARG_SOURCES})
  target_include_directories(corvane_${name} PUBLIC "${PROJECT_SOURCE_DIR}/core")
  target_link_libraries(corvane_${name} PUBLIC ${ARG_DEPENDS} PRIVATE corvane_flags)
endfunction()

# corvane_module_tests(NAME [SHARDS n] SOURCES ... DEPENDS ...)
# One GoogleTest executable per module; every test in it carries the module's CTest label. SHARDS
# is corvane_add_gtest's.
function(corvane_module_tests name)
  if(NOT CORVANE_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "SHARDS" "SOURCES;DEPENDS" ${ARGN})
  set(target corvane_${name}_tests)
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE corvane_${name} corvane_test_support ${ARG_DEPENDS}
                        GTest::gtest GTest::gtest_main corvane_flags)
  corvane_use_test_pch(${target})
  corvane_add_gtest(${target} LABELS ${name} SHARDS ${ARG_SHARDS})
endfunction()

# corvane_use_test_pch(TARGET): the test executable compiles with the shared precompiled header of
# the test framework and the common standard headers (testing/CMakeLists.txt), and with the test
# compile flags, which the header was built with too.
function(corvane_use_test_pch target)
  corvane_test_compile_flags(${target})
  target_precompile_headers(${target} REUSE_FROM corvane_test_pch)
endfunction()

# corvane_test_compile_flags(TARGET): CORVANE_TEST_FLAGS, given after the build type's flags so
# that they win. Test code needs no optimisation of its own (the code under test keeps the build
# type's), and compiling it at a lower level takes a fraction of the time. Test code also compiles
# in unity batches of CORVANE_TEST_UNITY_BATCH sources: unoptimised, each batch generates its own
# copy of every inline and template function its sources use (the test framework's, the standard
# library's, the fakes'), so larger batches cut what is generated over and over.
function(corvane_test_compile_flags target)
  if(CORVANE_TEST_FLAGS)
    target_compile_options(${target} PRIVATE ${CORVANE_TEST_FLAGS})
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD_BATCH_SIZE ${CORVANE_TEST_UNITY_BATCH})
endfunction()

include(CorvaneTests)

# corvane_all_targets(OUT DIRECTORY): the targets defined in DIRECTORY and every folder below it.
function(corvane_all_targets out directory)
  get_property(targets DIRECTORY "${directory}" PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirectories DIRECTORY "${directory}" PROPERTY SUBDIRECTORIES)
  foreach(subdirectory IN LISTS subdirectories)
    corvane_all_targets(more "${subdirectory}")
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()
