// CPU seconds per second of stereo 44.1 kHz audio for the Efficient path at stretch 1.5:
// first at the best level of the vector table, then at the generic level (the level of a
// process can only go down, so the generic run comes last).

#include "bench/stretch/StretchBenchSupport.h"

#include "engine/foundation/VectorKernelTable.h"

#include <benchmark/benchmark.h>

namespace
{
void runStretch (benchmark::State& state, int maxLevel)
{
    initVectorLibrary (maxLevel);
    const double rate = 44100.0, seconds = 10.0;
    const auto input = stretchbench::makeMaterial (2, seconds, rate);
    stretchbench::Channels output;
    for (auto _ : state)
    {
        stretchbench::stretchClip (input, rate, 1.5f, 1.0f, output);
        benchmark::DoNotOptimize (output.data());
    }
    state.counters["level"] = getVectorLibraryLevel();
    state.counters["cpu_s_per_audio_s"]
        = benchmark::Counter (seconds * static_cast<double> (state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void EfficientStretch15_BestLevel (benchmark::State& state) { runStretch (state, -1); }
void EfficientStretch15_GenericLevel (benchmark::State& state) { runStretch (state, 0); }
} // namespace

BENCHMARK (EfficientStretch15_BestLevel)->Unit (benchmark::kMillisecond)->MinTime (3.0);
BENCHMARK (EfficientStretch15_GenericLevel)->Unit (benchmark::kMillisecond)->MinTime (3.0);
BENCHMARK_MAIN();
