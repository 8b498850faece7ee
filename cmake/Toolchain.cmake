# Compiler-wide settings: strict IEEE arithmetic, no host-specific code generation.
find_program(PLV_CCACHE ccache)
if(PLV_CCACHE)
  set(CMAKE_C_COMPILER_LAUNCHER ${PLV_CCACHE})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${PLV_CCACHE})
endif()

add_compile_options(-ffp-contract=off)
set(CMAKE_CXX_FLAGS_RELEASE "-O2 -DNDEBUG")
set(CMAKE_C_FLAGS_RELEASE "-O2 -DNDEBUG")
set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-O2 -g -DNDEBUG")
if(PLV_BUILD_FUZZ)
  # The fuzzing tree (scripts/fuzz-*) compiles all of JUCE and the engine instrumented, and with
  # -O2 and full debug information that build took longer than the fuzzing. -O1 keeps the
  # sanitizers' checks and most of the speed; line tables are all a crash report needs.
  set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-O1 -g1 -DNDEBUG")
  set(CMAKE_C_FLAGS_RELWITHDEBINFO "-O1 -g1 -DNDEBUG")
endif()

find_program(PLV_LLD ld.lld)
if(PLV_LLD)
  add_link_options(-fuse-ld=lld)
endif()

if(PLV_SANITIZE)
  set(PLV_SANITIZER_COMPILE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    list(APPEND PLV_SANITIZER_COMPILE -fsanitize=float-cast-overflow)
  endif()
  add_compile_options(${PLV_SANITIZER_COMPILE})
  add_link_options(-fsanitize=address,undefined)
  # The engine's code under the sanitizers, unoptimised, was most of the test run: a test renders
  # seconds of audio through it many times over. Optimised as in a release build, as the FFT
  # libraries already are, the sanitizers check the same accesses in well under half the time
  # (-O2 runs the engine's tests about an eighth faster than -O1 and costs little more to build).
  # plv_optimise_under_sanitizers(target) applies it to a library.
  set(PLV_SANITIZED_ENGINE_OPTIONS $<$<CONFIG:Debug>:-O2>)
endif()
if(PLV_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
if(PLV_SANITIZE OR PLV_TSAN)
  # Some two hundred test programs each link the framework in: with full debug information a
  # sanitizer tree grows past 10 GB and compiling and linking it dominate a 2-core build. Line
  # tables are all a sanitizer report needs; PLV_FULL_DEBUG_INFO=ON brings back the rest for a
  # debugger.
  option(PLV_FULL_DEBUG_INFO "Full debug information in a sanitizer build" OFF)
  if(NOT PLV_FULL_DEBUG_INFO)
    set(CMAKE_CXX_FLAGS_DEBUG "-g1")
    set(CMAKE_C_FLAGS_DEBUG "-g1")
  endif()
endif()

# Warnings for our own code only (JUCE is compiled with -w).
set(PLV_WARNINGS -Wall -Wextra -Wno-unused-parameter)

find_package(Threads REQUIRED)

# plv_optimise_under_sanitizers(target): the light optimisation above, in a sanitizer tree only
# (a plain Debug build stays unoptimised for the debugger).
function(plv_optimise_under_sanitizers target)
  if(PLV_SANITIZE)
    target_compile_options(${target} PRIVATE ${PLV_SANITIZED_ENGINE_OPTIONS})
  endif()
endfunction()
