# Instruction-set units. The default is baseline x86-64 (SSE2). Every unit compiled with
# wider instructions must keep its inline helpers and templates in a per-build namespace
# or internal linkage, so the linker never picks an AVX copy for an SSE2 caller.
set(PLV_ISA_AVX_FLAGS -mavx -mno-avx2 -mno-fma)
set(PLV_ISA_SSE42_FLAGS -msse4.2 -mno-avx)
set(PLV_ISA_SSE2ONLY_FLAGS -mno-sse3)

# plv_isa_sources(AVX|SSE42|SSE2ONLY file...)
function(plv_isa_sources isa)
  set(flags ${PLV_ISA_${isa}_FLAGS})
  if(NOT flags)
    message(FATAL_ERROR "plv_isa_sources: unknown instruction set '${isa}'")
  endif()
  set_property(SOURCE ${ARGN} APPEND PROPERTY COMPILE_OPTIONS ${flags})
  set(abs_units)
  foreach(f IN LISTS ARGN)
    get_filename_component(a ${f} ABSOLUTE)
    list(APPEND abs_units ${a})
  endforeach()
  set_property(GLOBAL APPEND PROPERTY PLV_ISA_${isa}_UNITS ${abs_units})
endfunction()

# Written after all folders are added: the SSE2-level units the instruction audit checks.
function(plv_write_isa_unit_list)
  get_property(units GLOBAL PROPERTY PLV_ISA_SSE2ONLY_UNITS)
  string(REPLACE ";" "\n" text "${units}")
  file(WRITE ${PROJECT_BINARY_DIR}/isa-units.txt "${text}\n")
endfunction()
