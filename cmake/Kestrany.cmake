# Project-wide target helpers: one place for warnings, sanitizers and test labels.
include(GoogleTest)

function(kestrany_defaults target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Werror)
  target_compile_definitions(${target} PRIVATE QT_NO_KEYWORDS QT_NO_CAST_FROM_ASCII)
  if(KESTRANY_SANITIZE)
    target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
  endif()
endfunction()

# kestrany_library(<name> SOURCES ... DEPS ...)
function(kestrany_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  kestrany_defaults(${name})
endfunction()

# kestrany_test(<name> SOURCES ... DEPS ... [CORE] [GUI] [PROCESS])
# CORE marks tests of QtCore-only libraries (ctest -L core runs just those).
# GUI tests get a QApplication (offscreen) instead of a QCoreApplication.
# PROCESS tests start the built kestrany (KESTRANY_BINARY_PATH) and so wait
# for it; no other test does, so a change in a view or a front end relinks no
# test that never starts the program.
function(kestrany_test name)
  cmake_parse_arguments(ARG "CORE;GUI;PROCESS" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  if(ARG_GUI)
    set(test_main kestrany_gui_test_main)
  else()
    set(test_main kestrany_test_main)
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock ${test_main})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  if("Qt6::Test" IN_LIST ARG_DEPS)
    # QTRY_* that fail the GoogleTest test on a timeout (see the header).
    target_compile_options(${name} PRIVATE -include ${PROJECT_SOURCE_DIR}/tests/support/qtry_gtest.h)
  endif()
  kestrany_defaults(${name})
  # One label per test: gtest_discover_tests flattens list-valued properties.
  set(label unit)
  if(ARG_CORE)
    set(label core)
  endif()
  if(ARG_PROCESS)
    target_compile_definitions(${name} PRIVATE KESTRANY_BINARY_PATH="$<TARGET_FILE:kestrany>")
    add_dependencies(${name} kestrany)
  endif()
  gtest_discover_tests(${name} PROPERTIES LABELS ${label} DISCOVERY_TIMEOUT 60)
endfunction()
