# Folders shared by several developers list their files by pattern, so adding a file never
# means editing a shared list.

# plv_globbed_library(name [LIBS ...]): every .cpp in the current folder (and below).
function(plv_globbed_library name)
  cmake_parse_arguments(G "" "" "LIBS;PRIVATE_LIBS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    return()  # nothing built here yet
  endif()
  plv_add_library(${name} SOURCES ${sources} LIBS ${G_LIBS} PRIVATE_LIBS ${G_PRIVATE_LIBS})
endfunction()

# plv_globbed_tests(prefix [JUCE] [DIRS sub ...] LIBS ...): one test binary per *Test.cpp in
# the current folder, or in the listed sub-folders of it, named
# <prefix>_<file name without Test.cpp>.
function(plv_globbed_tests prefix)
  cmake_parse_arguments(G "JUCE" "" "LIBS;DIRS" ${ARGN})
  plv_test_sources(tests DIRS ${G_DIRS})
  foreach(t IN LISTS tests)
    get_filename_component(stem ${t} NAME_WE)
    string(REGEX REPLACE "Test$" "" stem ${stem})
    if(G_JUCE)
      plv_add_test(${prefix}_${stem} SOURCES ${t} LIBS ${G_LIBS} JUCE)
    else()
      plv_add_test(${prefix}_${stem} SOURCES ${t} LIBS ${G_LIBS})
    endif()
  endforeach()
endfunction()

# plv_test_sources(var [DIRS sub ...]): the *Test.cpp files of the current folder, or of the
# listed sub-folders of it.
function(plv_test_sources var)
  cmake_parse_arguments(G "" "" "DIRS" ${ARGN})
  set(patterns ${CMAKE_CURRENT_SOURCE_DIR}/*Test.cpp)
  if(G_DIRS)
    set(patterns)
    foreach(d IN LISTS G_DIRS)
      list(APPEND patterns ${CMAKE_CURRENT_SOURCE_DIR}/${d}/*Test.cpp)
    endforeach()
  endif()
  file(GLOB found CONFIGURE_DEPENDS ${patterns})
  set(${var} ${found} PARENT_SCOPE)
endfunction()
