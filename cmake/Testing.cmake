# plv_add_test(name SOURCES ... LIBS ... [JUCE] [LABELS ...] [ENV ...])
# JUCE tests use the shared main that runs the framework's message thread and turns
# JUCE assertion log lines into failures; the others use GoogleTest's own main.
find_package(GTest REQUIRED)
set(PLV_TEST_ENV
  "ASAN_OPTIONS=detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1"
  "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"
  "TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1")

function(plv_add_test name)
  cmake_parse_arguments(T "JUCE;NO_CTEST" "TIMEOUT" "SOURCES;LIBS;LABELS;ENV;ARGS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  set_property(GLOBAL APPEND PROPERTY PLV_TEST_PROGRAMS ${name})
  target_compile_options(${name} PRIVATE ${PLV_WARNINGS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  if(T_JUCE)
    target_link_libraries(${name} PRIVATE plv_juce_test_main ${T_LIBS} GTest::gtest)
  else()
    target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  endif()
  if(NOT T_NO_CTEST)
    plv_add_test_run(${name} PROGRAM ${name} ARGS ${T_ARGS} ENV ${T_ENV} LABELS ${T_LABELS} TIMEOUT ${T_TIMEOUT})
  endif()
endfunction()

# plv_add_test_run(name PROGRAM program [ARGS ...] [LABELS ...] [ENV ...] [TIMEOUT seconds]): one
# more ctest entry for a test program already built, e.g. another slice of its cases under a name
# of its own, so a source that serves several entries is compiled once.
function(plv_add_test_run name)
  cmake_parse_arguments(R "" "PROGRAM;TIMEOUT" "ARGS;LABELS;ENV" ${ARGN})
  add_test(NAME ${name} COMMAND ${R_PROGRAM} ${R_ARGS})
  set(env ${PLV_TEST_ENV} ${R_ENV})
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}")
  if(R_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${R_LABELS}")
  endif()
  if(R_TIMEOUT)
    set_tests_properties(${name} PROPERTIES TIMEOUT ${R_TIMEOUT})
  endif()
endfunction()

# plv_add_screen_test(name SCREEN WxHxD TIMEOUT seconds SOURCES ... LIBS ... [JUCE]): a test
# that opens real windows, run by ctest under a virtual X server of that screen size (xvfb-run).
# Without a display it fails, saying so, rather than skipping: ctest counts a skipped test as
# passed, and a tree without a display would report windows it never opened as working. The
# companion <name>_needs_display runs it with no display at all and passes only when it fails
# there with that message. Both are labelled "xvfb".
function(plv_add_screen_test name)
  cmake_parse_arguments(S "JUCE" "SCREEN;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  set(juce_option)
  if(S_JUCE)
    set(juce_option JUCE)
  endif()
  plv_add_test(${name} SOURCES ${S_SOURCES} LIBS ${S_LIBS} ${juce_option} NO_CTEST)
  find_program(PLV_XVFB_RUN xvfb-run)
  if(PLV_XVFB_RUN)
    add_test(NAME ${name} COMMAND ${PLV_XVFB_RUN} -a -s "-screen 0 ${S_SCREEN}" $<TARGET_FILE:${name}>)
  else()
    message(WARNING "xvfb-run is missing (Debian package xvfb, which scripts/install-deps installs): "
                    "${name} needs the display of the session that runs ctest and fails without one")
    add_test(NAME ${name} COMMAND ${name})
  endif()
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${PLV_TEST_ENV}" LABELS "xvfb" TIMEOUT ${S_TIMEOUT})
  add_test(NAME ${name}_needs_display COMMAND env -u DISPLAY -u WAYLAND_DISPLAY $<TARGET_FILE:${name}>)
  set_tests_properties(${name}_needs_display PROPERTIES ENVIRONMENT "${PLV_TEST_ENV}" LABELS "xvfb" TIMEOUT 120
                       PASS_REGULAR_EXPRESSION "no display.*\\[  FAILED  \\]" FAIL_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
endfunction()

# plv_add_library(name SOURCES ... LIBS ...): a subsystem library with the repository
# root as its include root (#include "engine/foundation/CBuffSrc.h").
function(plv_add_library name)
  cmake_parse_arguments(L "" "" "SOURCES;LIBS;PRIVATE_LIBS" ${ARGN})
  add_library(${name} STATIC ${L_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${PLV_WARNINGS})
  target_link_libraries(${name} PUBLIC ${L_LIBS} PRIVATE ${L_PRIVATE_LIBS})
endfunction()

