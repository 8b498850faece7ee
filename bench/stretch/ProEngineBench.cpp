// CPU seconds per second of audio for the plug-in's two engines: the Pro engine (mode 0)
// with formant preservation on stereo, and the monophonic LUMO engine (mode 4), both at
// stretch 1.5 and pitch 1.12, 44.1 kHz.

#include "bench/stretch/StretchBenchSupport.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr double rate = 44100.0;
constexpr double seconds = 10.0;

void renderBench (benchmark::State& state, int mode, int channels, bool formants)
{
    const auto material = stretchbench::makeVoiceMaterial (channels, seconds, rate);
    stretchbench::RenderOptions o;
    o.mode = mode;
    o.stretch = 1.5f;
    o.pitch = 1.12f;
    o.formants = formants;
    double cpu = 0.0;
    long long runs = 0;
    for (auto _ : state)
    {
        stretchbench::Channels out;
        cpu += stretchbench::renderClip (material, rate, o, out);
        ++runs;
        benchmark::DoNotOptimize (out.data());
    }
    state.counters["cpu_s_per_audio_s"] = cpu / (runs * seconds);
}

void ProStereoFormants (benchmark::State& state) { renderBench (state, 0, 2, true); }
void ProStereoNoFormants (benchmark::State& state) { renderBench (state, 0, 2, false); }
void LumoMono (benchmark::State& state) { renderBench (state, 4, 1, false); }
} // namespace

BENCHMARK (ProStereoFormants)->Unit (benchmark::kSecond)->Iterations (2);
BENCHMARK (ProStereoNoFormants)->Unit (benchmark::kSecond)->Iterations (2);
BENCHMARK (LumoMono)->Unit (benchmark::kSecond)->Iterations (3);
BENCHMARK_MAIN();
