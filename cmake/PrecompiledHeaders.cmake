# Precompiled headers for the test programs. Every test parses GoogleTest, and most the JUCE
# module headers too: in a cold 2-core build that parsing was a large part of the tests' compile
# time. A test reuses the header of a donor program compiled exactly as the test is (same
# definitions, same options: -fPIE, not a library's -fPIC), so its code sees the declarations it
# saw without one; the compiler refuses a header whose flags do not match (-Winvalid-pch says
# so) and reads the text instead. A source that configures the framework or GoogleTest with a
# #define before including them keeps reading the text: a header included ahead of it would
# ignore the setting. Applied once every test is declared, since a test's libraries, and so its
# definitions, may be added after plv_add_test.
option(PLV_PCH "Precompiled GoogleTest and JUCE headers for the test programs" ON)
set(PLV_PCH_GTEST_HEADERS <gtest/gtest.h>)
set(PLV_PCH_JUCE_HEADERS <juce_audio_processors/juce_audio_processors.h>)

# Whether target's compile definitions include the framework's: plv_juce among the libraries
# whose usage requirements reach it (link-only dependencies carry none).
function(plv_sees_juce target out)
  set(${out} FALSE PARENT_SCOPE)
  get_target_property(queue ${target} LINK_LIBRARIES)
  set(seen)
  while(queue)
    list(POP_FRONT queue lib)
    if(NOT lib OR lib IN_LIST seen OR lib MATCHES "^\\$<LINK_ONLY:" OR NOT TARGET ${lib})
      continue()
    endif()
    list(APPEND seen ${lib})
    get_target_property(aliased ${lib} ALIASED_TARGET)
    if(aliased)
      set(lib ${aliased})
    endif()
    if(lib STREQUAL "plv_juce")
      set(${out} TRUE PARENT_SCOPE)
      return()
    endif()
    get_target_property(next ${lib} INTERFACE_LINK_LIBRARIES)
    if(next)
      list(APPEND queue ${next})
    endif()
  endwhile()
endfunction()

# Whether source sets a macro that configures the framework or GoogleTest.
function(plv_configures_headers source out)
  get_filename_component(path ${source} ABSOLUTE)
  file(STRINGS ${path} settings REGEX "^[ \t]*#[ \t]*define[ \t]+(JUCE|GTEST)_")
  if(settings)
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()

# plv_reuse_pch(program): the test program takes the header of the donor of its framework and
# compile options, made on first use.
function(plv_reuse_pch program)
  plv_sees_juce(${program} juce)
  set(headers ${PLV_PCH_GTEST_HEADERS})
  set(donor_links GTest::gtest)
  if(juce)
    list(APPEND headers ${PLV_PCH_JUCE_HEADERS})
    list(APPEND donor_links plv_juce)
  endif()
  get_target_property(options ${program} COMPILE_OPTIONS)
  string(MD5 key "${headers};${options}")
  string(SUBSTRING ${key} 0 8 key)
  set(donor plv_test_pch_${key})
  if(NOT TARGET ${donor})
    add_executable(${donor} EXCLUDE_FROM_ALL ${PROJECT_SOURCE_DIR}/cmake/PrecompiledHeaderDonor.cpp)
    set_target_properties(${donor} PROPERTIES COMPILE_OPTIONS "${options}")
    target_link_libraries(${donor} PRIVATE ${donor_links})
    target_precompile_headers(${donor} PRIVATE ${headers})
  endif()
  target_precompile_headers(${program} REUSE_FROM ${donor})
  get_target_property(sources ${program} SOURCES)
  get_target_property(source_dir ${program} SOURCE_DIR)
  foreach(source IN LISTS sources)
    if(NOT IS_ABSOLUTE ${source})
      set(source ${source_dir}/${source})
    endif()
    plv_configures_headers(${source} configures)
    if(configures)
      set_source_files_properties(${source} TARGET_DIRECTORY ${program} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    endif()
  endforeach()
endfunction()

function(plv_use_precompiled_headers)
  if(NOT PLV_PCH)
    return()
  endif()
  get_property(programs GLOBAL PROPERTY PLV_TEST_PROGRAMS)
  foreach(program IN LISTS programs)
    plv_reuse_pch(${program})
  endforeach()
endfunction()
