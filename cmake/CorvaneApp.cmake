# corvane_app_module(NAME SOURCES ... DEPENDS ...)
# One static library per application module, named corvane_app_<NAME>. Its headers are included from
# the repository root ("app/async/task.h"): the core already has folders of the same names. Qt's meta
# object code is generated for the classes that declare Q_OBJECT.
function(corvane_app_module name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS" ${ARGN})
  add_library(corvane_app_${name} STATIC ${ARG_SOURCES})
  target_include_directories(corvane_app_${name} PUBLIC "${PROJECT_SOURCE_DIR}")
  target_link_libraries(corvane_app_${name} PUBLIC ${ARG_DEPENDS} PRIVATE corvane_flags)
  set_target_properties(corvane_app_${name} PROPERTIES AUTOMOC ON)
endfunction()

# corvane_app_module_tests(NAME [LABEL label] [SHARDS n] [OWN_MAIN] SOURCES ... DEPENDS ...)
# One GoogleTest executable per application module, labelled with the module's folder name unless
# LABEL says otherwise. OWN_MAIN leaves out gtest_main, for tests that start a Qt application
# object in a main of their own. Qt runs without a display. SHARDS is corvane_add_gtest's.
function(corvane_app_module_tests name)
  if(NOT CORVANE_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "OWN_MAIN" "LABEL;SHARDS" "SOURCES;DEPENDS" ${ARGN})
  if(NOT ARG_LABEL)
    set(ARG_LABEL ${name})
  endif()
  set(target corvane_app_${name}_tests)
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE corvane_app_${name} corvane_test_support ${ARG_DEPENDS}
                        GTest::gtest corvane_flags)
  if(NOT ARG_OWN_MAIN)
    target_link_libraries(${target} PRIVATE GTest::gtest_main)
  endif()
  set_target_properties(${target} PROPERTIES AUTOMOC ON)
  corvane_test_compile_flags(${target})
  corvane_add_gtest(${target} LABELS ${ARG_LABEL} SHARDS ${ARG_SHARDS} ENVIRONMENT QT_QPA_PLATFORM=offscreen)
endfunction()

# Qt's test library hands every target that links it the target's absolute build and source folders
# as compile definitions (QT_TESTCASE_BUILDDIR, QT_TESTCASE_SOURCEDIR). Only QFINDTESTDATA and
# QTEST_MAIN read them, which our GoogleTest suites do not use (they find their files through
# testing/build_paths.h), and they keep those targets from hitting the compiler cache in another
# clone. Called after find_package(Qt6 … Test) in the folder that first finds it.
function(corvane_qt_test_without_folders)
  get_target_property(definitions Qt6::Test INTERFACE_COMPILE_DEFINITIONS)
  list(FILTER definitions EXCLUDE REGEX "^QT_TESTCASE_(BUILD|SOURCE)DIR=")
  set_target_properties(Qt6::Test PROPERTIES INTERFACE_COMPILE_DEFINITIONS "${definitions}")
endfunction()
