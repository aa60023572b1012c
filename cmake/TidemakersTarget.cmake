# Shared settings for the project's own targets: strict warnings, src/ as the
# include root (headers are included as "base/Report.h", "vm/VMController.h").
# Warnings are errors only where TM_WERROR asks (the Makefile's builds and CI):
# another compiler or optimisation level must not stop a user's own build.
function(tm_target_defaults target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(TM_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
endfunction()

# tm_library(NAME SOURCES... [LIBS ...]) -> static library tm_NAME
function(tm_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(tm_${name} STATIC ${ARG_SOURCES})
  set_target_properties(tm_${name} PROPERTIES AUTOMOC ON)
  tm_target_defaults(tm_${name})
  target_link_libraries(tm_${name} PUBLIC ${ARG_LIBS})
endfunction()

# tm_test(NAME SOURCES... [LIBS ...] [LABELS label] [TIMEOUT s] [SERIAL] [QT_MAIN | X_MAIN | DESKTOP_MAIN])
# (one label: gtest_discover_tests flattens a list and would lose the properties after it)
# A GoogleTest executable whose cases are registered with CTest one by one.
# QT_MAIN: the test runs inside a QApplication (offscreen unless a display is given).
# X_MAIN: inside a QApplication on a private Xvfb; DESKTOP_MAIN: the same with openbox.
function(tm_test name)
  cmake_parse_arguments(ARG "SERIAL;QT_MAIN;X_MAIN;DESKTOP_MAIN" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES AUTOMOC ON
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  tm_target_defaults(${name})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock tm_testsupport)
  if(ARG_QT_MAIN)
    target_link_libraries(${name} PRIVATE tm_qttestmain)
  elseif(ARG_X_MAIN)
    target_link_libraries(${name} PRIVATE tm_xvfbtestmain)
  elseif(ARG_DESKTOP_MAIN)
    target_link_libraries(${name} PRIVATE tm_desktoptestmain)
  else()
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  set(props TIMEOUT ${ARG_TIMEOUT})
  list(LENGTH ARG_LABELS label_count)
  if(label_count GREATER 1)
    message(FATAL_ERROR "tm_test(${name}): give one label, not ${ARG_LABELS}")
  endif()
  if(ARG_LABELS)
    list(APPEND props LABELS "${ARG_LABELS}")
  endif()
  if(ARG_SERIAL)
    list(APPEND props RUN_SERIAL TRUE)
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 DISCOVERY_MODE PRE_TEST PROPERTIES ${props})
endfunction()
