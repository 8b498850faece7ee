# The Pro and LUMO engines' benchmark and the file tool for comparisons with rubberband.
find_package(PkgConfig REQUIRED)
pkg_check_modules(PLV_PRO_SNDFILE REQUIRED IMPORTED_TARGET sndfile)

add_library(plv_pro_bench_support STATIC ProBenchSupport.cpp
            ${PROJECT_SOURCE_DIR}/tests/engine/stretch/support/ProTestSignals.cpp)
target_include_directories(plv_pro_bench_support PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(plv_pro_bench_support PUBLIC plv_stretch PkgConfig::PLV_PRO_SNDFILE)

plv_add_bench(pro_engine_bench SOURCES ProEngineBench.cpp LIBS plv_pro_bench_support)

add_executable(pro-file-tool ProFileTool.cpp)
target_link_libraries(pro-file-tool PRIVATE plv_pro_bench_support)
