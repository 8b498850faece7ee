# The Pro and LUMO engines' benchmarks (rendering, and making an engine) and the file tool for comparisons with rubberband.
# They share the stretch bench support (CMakeLists.txt).
plv_add_bench(pro_engine_bench SOURCES ProEngineBench.cpp LIBS plv_stretch_bench_support)

add_executable(pro-file-tool ProFileTool.cpp)
target_link_libraries(pro-file-tool PRIVATE plv_stretch_bench_support)
plv_add_bench(engine_setup_bench SOURCES EngineSetUpBench.cpp LIBS plv_stretch_bench_support)
