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
endif()
if(PLV_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# Warnings for our own code only (JUCE is compiled with -w).
set(PLV_WARNINGS -Wall -Wextra -Wno-unused-parameter)

find_package(Threads REQUIRED)
