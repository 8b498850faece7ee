// Cost of the pitch tracker per second of mono input at 44100 and 48000 Hz (variant 1: FFT
// 8192, a frame every 128 samples at 11025 Hz; variant 0: FFT 4096, every 256).

#include "engine/stretch/psola/CPitchTrack.h"
#include "engine/stretch/support/TrackerSignals.h"

#include <benchmark/benchmark.h>

namespace
{
void BM_PitchTrackOneSecond (benchmark::State& state)
{
    const int rate = static_cast<int> (state.range (0));
    const int variant = static_cast<int> (state.range (1));
    const auto x = trackersignals::voicedTone (180.0, rate, rate, 20.0);
    CPitchTrack* t = nullptr;
    createPitchTrack (&t, rate, 1, variant);
    PitchTrackResult r {};
    for (auto _ : state)
    {
        t->reset();
        for (size_t pos = 0; pos + 512 <= x.size(); pos += 512)
            t->analyse (x.data() + pos, 512, &r);
        benchmark::DoNotOptimize (r.f0);
    }
    state.SetItemsProcessed (state.iterations() * static_cast<long long> (x.size()));
    destroyPitchTrack (&t);
}
BENCHMARK (BM_PitchTrackOneSecond)->Args ({ 44100, 1 })->Args ({ 48000, 1 })->Args ({ 44100, 0 })->Unit (benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
