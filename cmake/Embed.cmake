# plv_embed_resources(target NAMESPACE ns FILES f1 f2 ...)
# Turns each file into a C++ byte array `ns::<name>` with `ns::<name>Size`, where <name>
# is the file name with every character outside [A-Za-z0-9] replaced by '_'.
function(plv_embed_resources target)
  cmake_parse_arguments(E "" "NAMESPACE" "FILES" ${ARGN})
  set(out_dir ${CMAKE_CURRENT_BINARY_DIR}/${target}_embedded)
  file(MAKE_DIRECTORY ${out_dir})
  set(header ${out_dir}/${target}_resources.h)
  set(header_text "#pragma once\n#include <cstddef>\nnamespace ${E_NAMESPACE} {\n")
  set(sources)
  foreach(f IN LISTS E_FILES)
    get_filename_component(abs ${f} ABSOLUTE)
    get_filename_component(fname ${f} NAME)
    string(MAKE_C_IDENTIFIER ${fname} sym)
    set(cpp ${out_dir}/${sym}.cpp)
    add_custom_command(OUTPUT ${cpp}
      COMMAND ${CMAKE_COMMAND} -DIN=${abs} -DOUT=${cpp} -DSYM=${sym} -DNS=${E_NAMESPACE}
              -P ${PLV_EMBED_SCRIPT}
      DEPENDS ${abs} ${PLV_EMBED_SCRIPT} VERBATIM)
    list(APPEND sources ${cpp})
    string(APPEND header_text "extern const unsigned char ${sym}[];\nextern const std::size_t ${sym}Size;\n")
  endforeach()
  string(APPEND header_text "}\n")
  file(WRITE ${header}.tmp "${header_text}")
  configure_file(${header}.tmp ${header} COPYONLY)
  target_sources(${target} PRIVATE ${sources})
  target_include_directories(${target} PUBLIC ${out_dir})
endfunction()
set(PLV_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/EmbedFile.cmake)
