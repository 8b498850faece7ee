# The tracker's resamplers and pitch tracker measured beside libsamplerate, libsoxr and aubio.
find_package(PkgConfig REQUIRED)
pkg_check_modules(PLV_TRACKER_PEERS IMPORTED_TARGET samplerate soxr sndfile)
if(NOT PLV_TRACKER_PEERS_FOUND)
  message(STATUS "libsamplerate, libsoxr or libsndfile missing: the tracker comparisons are not built")
  return()
endif()

add_executable(tracker-resampler-quality TrackerResamplerQuality.cpp)
target_include_directories(tracker-resampler-quality PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(tracker-resampler-quality PRIVATE plv_stretch PkgConfig::PLV_TRACKER_PEERS)

plv_add_bench(tracker_resampler_bench SOURCES TrackerResamplerBench.cpp LIBS plv_stretch PkgConfig::PLV_TRACKER_PEERS)
plv_add_bench(tracker_pitch_bench SOURCES TrackerPitchBench.cpp LIBS plv_stretch)
target_include_directories(tracker_pitch_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests)

add_executable(tracker-pitch-compare TrackerPitchCompare.cpp)
target_include_directories(tracker-pitch-compare PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(tracker-pitch-compare PRIVATE plv_stretch PkgConfig::PLV_TRACKER_PEERS)
