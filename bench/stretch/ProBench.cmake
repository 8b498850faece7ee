# The Pro and LUMO engines' benchmark and the file tool for comparisons with rubberband.
# They share the stretch bench support (CMakeLists.txt).
plv_add_bench(pro_engine_bench SOURCES ProEngineBench.cpp LIBS plv_stretch_bench_support)

add_executable(pro-file-tool ProFileTool.cpp)
target_link_libraries(pro-file-tool PRIVATE plv_stretch_bench_support)
