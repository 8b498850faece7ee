# JUCE 7 from Debian's juce-modules-source-data, compiled once per build tree into one
# static library from the modules' unity files.
set(PLV_JUCE_MODULES_DIR /usr/share/juce/modules CACHE PATH "JUCE module sources")
set(PLV_JUCE_MODULES juce_core juce_events juce_data_structures juce_graphics
    juce_gui_basics juce_gui_extra juce_audio_basics juce_audio_processors)

if(NOT EXISTS ${PLV_JUCE_MODULES_DIR}/juce_core/juce_core.h)
  message(FATAL_ERROR "JUCE modules not found in ${PLV_JUCE_MODULES_DIR} (apt-get install juce-modules-source-data)")
endif()

find_package(PkgConfig REQUIRED)
pkg_check_modules(PLV_JUCE_DEPS REQUIRED IMPORTED_TARGET freetype2 libpng libjpeg zlib)

set(juce_sources)
foreach(m IN LISTS PLV_JUCE_MODULES)
  list(APPEND juce_sources ${PLV_JUCE_MODULES_DIR}/${m}/${m}.cpp)
endforeach()

add_library(plv_juce STATIC ${juce_sources})
target_include_directories(plv_juce SYSTEM PUBLIC ${PLV_JUCE_MODULES_DIR})
target_compile_options(plv_juce PRIVATE -w)
if(PLV_SANITIZE)
  target_compile_options(plv_juce PRIVATE -fno-sanitize=nonnull-attribute)
endif()
set(juce_defs
  JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1 JUCE_USE_CURL=0 JUCE_WEB_BROWSER=0
  JUCE_MODAL_LOOPS_PERMITTED=1 JUCE_LOG_ASSERTIONS=1 JUCE_DISPLAY_SPLASH_SCREEN=0
  JUCE_REPORT_APP_USAGE=0 JUCE_STANDALONE_APPLICATION=0)
foreach(m IN LISTS PLV_JUCE_MODULES)
  list(APPEND juce_defs JUCE_MODULE_AVAILABLE_${m}=1)
endforeach()
target_compile_definitions(plv_juce PUBLIC ${juce_defs} $<$<CONFIG:Debug>:DEBUG=1 _DEBUG=1>)
target_link_libraries(plv_juce PUBLIC PkgConfig::PLV_JUCE_DEPS Threads::Threads ${CMAKE_DL_LIBS} rt)
