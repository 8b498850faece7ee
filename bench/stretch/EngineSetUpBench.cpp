// What making an engine costs before the first sample: its buffers are sized for the smallest
// combined factor it is made for (the offline processor asks for the render's own, and no
// less room than down to 0.5) and cleared at creation, so a short render pays mostly for
// this. Stereo, 44.1 kHz, blocks of 1024, for the vocoder engine (mode 0) and the dialogue
// engine (mode 4), with one block rendered so that nothing set up lazily is left out. After
// the first iteration the allocator hands back memory already mapped in; a render's only
// engine also pays the page faults, so a render's set-up costs more than these figures.

#include "engine/stretch/interface/CPliventaProV3If.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
void engineSetUp (benchmark::State& state)
{
    const int mode = static_cast<int> (state.range (0));
    const float smallestFactor = static_cast<float> (state.range (1)) / 100000.0f;
    constexpr int channels = 2, block = 1024;
    std::vector<std::vector<float>> in (channels), out (channels, std::vector<float> (block));
    float* inputs[channels];
    float* outputs[channels] = { out[0].data(), out[1].data() };
    for (auto _ : state)
    {
        CPliventaProV3If* engine = nullptr;
        if (CPliventaProV3If::createEngine (&engine, block, channels, 44100.0f, mode, smallestFactor) != EngineStatus::Ok)
        {
            state.SkipWithError ("no engine");
            return;
        }
        float pitch = 1.12f;
        engine->setFactorsAdjustingPitch (1.5f, pitch, false);
        const int needed = engine->inputFramesRequired();
        for (int c = 0; c < channels; ++c)
        {
            in[static_cast<std::size_t> (c)].assign (static_cast<std::size_t> (needed), 0.0f);
            inputs[c] = in[static_cast<std::size_t> (c)].data();
        }
        benchmark::DoNotOptimize (engine->process (inputs, needed, outputs));
        CPliventaProV3If::destroyEngine (engine);
    }
}
} // namespace

// Smallest combined factor in hundred-thousandths: the whole range, a quarter, and the offline
// processor's usual size.
BENCHMARK (engineSetUp)
    ->ArgNames ({ "mode", "factor_x100000" })
    ->ArgsProduct ({ { 0, 4 }, { 5625, 25000, 50000 } })
    ->Unit (benchmark::kMillisecond);
BENCHMARK_MAIN();
