# corvane_module(NAME SOURCES ... DEPENDS ...)
# One static library per core module, named corvane_<NAME>, with the core folder as include root
# so that headers are included as "crypto/aead.h".
function(corvane_module name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS" ${ARGN})
  add_library(corvane_${name} STATIC ${ARG_SOURCES})
  target_include_directories(corvane_${name} PUBLIC "${PROJECT_SOURCE_DIR}/core")
  target_link_libraries(corvane_${name} PUBLIC ${ARG_DEPENDS} PRIVATE corvane_flags)
endfunction()

# corvane_module_tests(NAME SOURCES ... DEPENDS ...)
# One GoogleTest executable per module; every test in it carries the module's CTest label.
function(corvane_module_tests name)
  if(NOT CORVANE_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS" ${ARGN})
  set(target corvane_${name}_tests)
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE corvane_${name} corvane_test_support ${ARG_DEPENDS}
                        GTest::gtest GTest::gtest_main corvane_flags)
  corvane_use_test_pch(${target})
  gtest_discover_tests(${target} PROPERTIES LABELS ${name} DISCOVERY_TIMEOUT 60)
endfunction()

# corvane_use_test_pch(TARGET): the test executable compiles with the shared precompiled header of
# the test framework and the common standard headers (testing/CMakeLists.txt).
function(corvane_use_test_pch target)
  target_precompile_headers(${target} REUSE_FROM corvane_test_pch)
endfunction()

include(GoogleTest)
