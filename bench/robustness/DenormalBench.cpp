// One engine block of denormal input (and, for reference, of a normal signal), processed
// with the caller's floating-point state as it is and inside the render path's guard.
#include "engine/stretch/interface/CPliventaProV3If.h"
#include "plugin/processor/ScopedFlushDenormals.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <optional>
#include <vector>

namespace
{
// Times one engine block per iteration on a fixed input, for two engine modes and three cases: a
// sine, denormals, and denormals with ScopedFlushDenormals in force. processBlocks does the work
// for all of them; the wrappers only choose mode, input and guard. Comparing the cases of one mode
// shows what denormals cost and how much of that the guard wins back.
enum Input { kNormal, kDenormal };

void processBlocks (benchmark::State& state, int mode, Input input, bool flush)
{
    constexpr int kBlock = 1024, kChannels = 2;
    CPliventaProV3If* engine = nullptr;
    if (CPliventaProV3If::createEngine (&engine, kBlock, kChannels, 48000.0f, mode, 0.05625f) != EngineStatus::Ok)
    {
        state.SkipWithError ("no engine");
        return;
    }
    float pitch = 0.89f;
    engine->setFactorsAdjustingPitch (1.37f, pitch, false);
    // Buffers are sized for the largest request, since every iteration asks anew how many frames
    // to pass.
    const int maxInput = engine->maxInputFramesRequired();
    std::vector<std::vector<float>> in (kChannels, std::vector<float> (static_cast<std::size_t> (maxInput)));
    std::vector<std::vector<float>> out (kChannels, std::vector<float> (kBlock));
    // The smallest normal float is about 1.18e-38, so 1.0e-39 and -3.0e-40 are both denormal;
    // their signs alternate from sample to sample.
    for (auto& c : in)
        for (std::size_t i = 0; i < c.size(); ++i)
            c[i] = input == kDenormal ? (i % 2 == 0 ? 1.0e-39f : -3.0e-40f) : 0.5f * std::sin (0.05f * static_cast<float> (i));
    float* inputs[kChannels] = { in[0].data(), in[1].data() };
    float* outputs[kChannels] = { out[0].data(), out[1].data() };

    // An optional lets the guard be chosen at run time. It starts once the engine and input are
    // ready and is reset before the engine is destroyed, so it covers little more than the loop.
    std::optional<tevrak::pliventaAAX::ScopedFlushDenormals> guard;
    if (flush)
        guard.emplace();
    for (auto _ : state)
    {
        engine->process (inputs, engine->inputFramesRequired(), outputs);
        benchmark::DoNotOptimize (out[0].data());
    }
    guard.reset();
    state.SetItemsProcessed (state.iterations() * kBlock);
    CPliventaProV3If::destroyEngine (engine);
}

void BM_General_Normal (benchmark::State& s) { processBlocks (s, 0, kNormal, false); }
void BM_General_Denormal (benchmark::State& s) { processBlocks (s, 0, kDenormal, false); }
void BM_General_Denormal_Flushed (benchmark::State& s) { processBlocks (s, 0, kDenormal, true); }
void BM_Dialogue_Normal (benchmark::State& s) { processBlocks (s, 4, kNormal, false); }
void BM_Dialogue_Denormal (benchmark::State& s) { processBlocks (s, 4, kDenormal, false); }
void BM_Dialogue_Denormal_Flushed (benchmark::State& s) { processBlocks (s, 4, kDenormal, true); }
} // namespace

BENCHMARK (BM_General_Normal);
BENCHMARK (BM_General_Denormal);
BENCHMARK (BM_General_Denormal_Flushed);
BENCHMARK (BM_Dialogue_Normal);
BENCHMARK (BM_Dialogue_Denormal);
BENCHMARK (BM_Dialogue_Denormal_Flushed);
BENCHMARK_MAIN();
