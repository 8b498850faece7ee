// The cost of the plug-in's host path over driving the engine directly: both render the demo
// clip at a stretch of 1.5 with the same engine, block size and per-block parameter calls.
// The host path adds the format calls, the framework's parameter objects, the input and
// output FIFOs and the copies between host windows and engine blocks.

#include "host/DemoClip.h"
#include "host/RenderHost.h"
#include "platform/juce_aax/JuceAAX_Entry.h"
#include "engine/stretch/interface/CPliventaProV3If.h"
#include "plugin/processor/OfflineAudioProcessor.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

using namespace pliventa::host;

namespace
{
// Renders the same clip by two routes and splits the time of each into engine and surroundings.
// engineDirect runs its own block loop; hostPath acts as a small host around one PluginInstance,
// with a factory installed that hands out wrapped engines. TimedEngine adds the duration of
// selected calls to the shared engineSeconds, each benchmark sums its whole renders in total, and
// reportShares works out the difference. engineSeconds is a plain global that has to be zeroed
// before each loop, so the benchmarks must not run in parallel.
constexpr int kWindow = 1024;
constexpr float kStretch = 1.5f;

// Built on the first call and kept. Both benchmarks touch it before their timed loops, so making
// the clip is not charged to a render.
const Audio& demo()
{
    static const Audio clip = makeDemoClip();
    return clip;
}

// Rounds down: 1001 input frames times 1.5 is 1501.5, which gives 1501.
std::int64_t targetLength() { return static_cast<std::int64_t> (static_cast<double> (demo().numFrames()) * kStretch); }

// Time spent inside the engine's own calls, so that what lies around them can be told apart
// on a busy machine: both paths wrap their engine in this.
double engineSeconds = 0.0;

class TimedEngine : public CPliventaProV3If
{
public:
    explicit TimedEngine (CPliventaProV3If* e) : engine (e) {}
    // Adds the wall time of one call to engineSeconds. The result is stored before the clock is
    // read again, so f has to return a value; calls that return nothing cannot go through here.
    template <typename F>
    auto timed (F&& f)
    {
        const auto start = std::chrono::steady_clock::now();
        auto result = f();
        engineSeconds += std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        return result;
    }

    ~TimedEngine() override { CPliventaProV3If::destroyEngine (engine); }

    EngineStatus process (float** in, int n, float** out) override { return timed ([&] { return engine->process (in, n, out); }); }
    int inputFramesRequired() override { return timed ([&] { return engine->inputFramesRequired(); }); }
    // Calls forwarded without timed are counted as time around the engine.
    int setOutputBlockLength (int f) override { return engine->setOutputBlockLength (f); }
    int maxInputFramesRequired() const override { return engine->maxInputFramesRequired(); }
    EngineStatus setFactorsAdjustingStretch (float& s, float p, bool k) override { return engine->setFactorsAdjustingStretch (s, p, k); }
    EngineStatus setFactorsAdjustingPitch (float s, float& p, bool k) override
    {
        // The lambda captures p by reference, so a pitch adjusted by the engine reaches the
        // caller.
        return timed ([&] { return engine->setFactorsAdjustingPitch (s, p, k); });
    }
    EngineStatus setFormantWarp (float w) override { return timed ([&] { return engine->setFormantWarp (w); }); }
    EngineStatus setLifterLength (int l) override { return timed ([&] { return engine->setLifterLength (l); }); }
    void reset() override { engine->reset(); }
    int drainOutput (float** out) override { return engine->drainOutput (out); }
    int bufferedOutputFrames() override { return engine->bufferedOutputFrames(); }
    void setIndependentChannels (bool on) override { engine->setIndependentChannels (on); }
    float inputPosition() override { return engine->inputPosition(); }
    EngineStatus setCoreModeFlags (bool a, bool b) override { return engine->setCoreModeFlags (a, b); }

private:
    CPliventaProV3If* engine;
};

// Takes the same arguments as createEngine, so it can serve as the factory's creator. A failed
// creation returns its status and a null pointer, and no wrapper is made.
EngineStatus createTimed (CPliventaProV3If** engine, int block, int channels, float rate, int mode, float minCombined)
{
    CPliventaProV3If* real = nullptr;
    const EngineStatus status = CPliventaProV3If::createEngine (&real, block, channels, rate, mode, minCombined);
    *engine = status == EngineStatus::Ok ? new TimedEngine (real) : nullptr;
    return status;
}

EngineStatus destroyTimed (CPliventaProV3If* engine)
{
    // Runs the TimedEngine destructor, which in turn destroys the real engine.
    delete engine;
    return EngineStatus::Ok;
}

void reportShares (benchmark::State& state, double totalSeconds)
{
    state.counters["engine_ms"] = benchmark::Counter (engineSeconds * 1000.0, benchmark::Counter::kAvgIterations);
    state.counters["around_ms"] = benchmark::Counter ((totalSeconds - engineSeconds) * 1000.0, benchmark::Counter::kAvgIterations);
    // Relative to engine time, not to the total: 3 s in all with 2 s inside the engine gives 50.
    // Both sums cover the same iterations, so no averaging is needed; zero engine time reports 0
    // instead of dividing by it.
    state.counters["around_%"] = engineSeconds > 0.0 ? 100.0 * (totalSeconds - engineSeconds) / engineSeconds : 0.0;
}

// Driving the engine directly: the same calls the offline processor makes per block.
void engineDirect (benchmark::State& state)
{
    const int mode = static_cast<int> (state.range (0));
    const auto& input = demo().channels[0];
    std::vector<float> in (4096), out (kWindow);
    // Whole blocks are written until the target is reached, which needs up to a block of spare
    // room. A target of 1500 takes two blocks, 2048 frames, into a result of 2524.
    std::vector<float> result (static_cast<std::size_t> (targetLength()) + kWindow);
    engineSeconds = 0.0;
    double total = 0.0;
    for (auto _ : state)
    {
        // Creating and destroying the engine fall inside total but outside timed, so they count as
        // time around it.
        const auto start = std::chrono::steady_clock::now();
        CPliventaProV3If* engine = nullptr;
        if (createTimed (&engine, kWindow, 1, 48000.0f, mode, 0.05625f) != EngineStatus::Ok)
        {
            state.SkipWithError ("no engine");
            return;
        }
        in.resize (static_cast<std::size_t> (engine->maxInputFramesRequired()));
        std::int64_t position = 0, produced = 0;
        const std::int64_t target = targetLength();
        while (produced < target)
        {
            // Set afresh for each block because the call below takes it by reference and may
            // change it.
            float pitch = 1.0f;
            engine->setFactorsAdjustingPitch (kStretch, pitch, false);
            engine->setLifterLength (128);
            engine->setFormantWarp (1.0f);
            // Asked after the factors are set, and again for every block. Past the end of the clip
            // the loop below pads with zeros while position keeps counting.
            const int n = engine->inputFramesRequired();
            for (int i = 0; i < n; ++i, ++position)
                in[static_cast<std::size_t> (i)] = position < static_cast<std::int64_t> (input.size()) ? input[static_cast<std::size_t> (position)] : 0.0f;
            float* inputs[] = { in.data() };
            float* outputs[] = { out.data() };
            if (engine->process (inputs, n, outputs) == EngineStatus::Ok)
            {
                std::copy (out.begin(), out.end(), result.begin() + produced);
                produced += kWindow;
            }
        }
        benchmark::DoNotOptimize (result.data());
        destroyTimed (engine);
        total += std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    }
    reportShares (state, total);
}

/// One plug-in instance, made once; every iteration is one whole render through it.
class PluginInstance
{
public:
    PluginInstance()
    {
        readDescription (&GetEffectDescriptions, description);
        parameters = reinterpret_cast<AAX_EffectParametersFactory> (description.factory (AAX_ProcID_EffectParameters)) ();
        processor = reinterpret_cast<AAX_HostProcessorFactory> (description.factory (AAX_ProcID_HostProcessor)) ();
        // The controller needs the parameters object and the delegate, and both Initialize calls
        // need the controller, which fixes this order.
        controller = std::make_unique<Controller> (parameters, &delegate);
        parameters->Initialize (controller.get());
        processor->Initialize (controller.get());
    }
    ~PluginInstance()
    {
        // The processor goes first, while the parameters it can reach through the controller still
        // exist. The controller, a member, is freed after this body.
        processor->Uninitialize();
        delete processor;
        parameters->Uninitialize();
        parameters->Release();
    }

    void setMode (int dialogue)
    {
        double v = 0.0;
        // This text has to stay equal to kStretch, since hostPath sizes its result with
        // targetLength.
        parameters->GetParameterNormalizedValueFromString ("0", "1.5", &v);
        parameters->SetParameterNormalizedValue ("0", v);
        parameters->SetParameterNormalizedValue ("3", dialogue != 0 ? 1.0 : 0.0);
        parameters->SettleParameterChanges();
    }

    // Renders the clip window by window and returns false at the first call that fails. result
    // must hold at least end - start frames. The in buffer is not filled here; the clip is offered
    // through Delegate::GetAudio.
    bool renderOnce (std::vector<float>& result)
    {
        std::int64_t start = 0, end = 0;
        if (processor->InitOutputBounds (0, demo().numFrames(), &start, &end) != AAX_SUCCESS
            || processor->PreRender (1, 1, kWindow) != AAX_SUCCESS)
            return false;
        std::int64_t produced = 0;
        float* inputs[] = { in.data() };
        float* outputs[] = { out.data() };
        while (produced < end - start)
        {
            // Passed by address, so the call can hand back another count; it is set to kWindow
            // again each time round.
            std::int32_t window = kWindow;
            if (processor->RenderAudio (inputs, 1, outputs, 1, &window) != AAX_SUCCESS)
                return false;
            // Cuts the last window to what is left: with 2500 frames wanted and 2048 done, 452 are
            // copied.
            const auto take = std::min<std::int64_t> (window, end - start - produced);
            std::copy (out.begin(), out.begin() + take, result.begin() + produced);
            produced += take;
        }
        return processor->PostRender() == AAX_SUCCESS;
    }

private:
    struct Delegate : AAX_IHostProcessorDelegate
    {
        // Leaves *n as it came, so the request counts as fully met. For a clip of 1000 frames, 16
        // asked for at 990 yield 10 samples and 6 zeros.
        AAX_Result GetAudio (float* const* audio, std::int32_t, std::int64_t location, std::int32_t* n) override
        {
            const auto& x = demo().channels[0];
            for (std::int32_t i = 0; i < *n; ++i)
                audio[0][i] = location + i < static_cast<std::int64_t> (x.size()) ? x[static_cast<std::size_t> (location + i)] : 0.0f;
            return AAX_SUCCESS;
        }
    } delegate;
    struct Controller : AAX_IController
    {
        Controller (AAX_IEffectParameters* p, AAX_IHostProcessorDelegate* d) : parameters (p), hostDelegate (d) {}
        // The same rate engineDirect gives its engine, which keeps the two routes comparable.
        AAX_Result GetSampleRate (float* rate) const override { *rate = 48000.0f; return AAX_SUCCESS; }
        AAX_IEffectParameters* GetEffectParameters() const override { return parameters; }
        AAX_IHostProcessorDelegate* GetHostProcessorDelegate() const override { return hostDelegate; }
        AAX_IEffectParameters* parameters;
        AAX_IHostProcessorDelegate* hostDelegate;
    };

    EffectDescription description;
    AAX_IEffectParameters* parameters = nullptr;
    AAX_IHostProcessor* processor = nullptr;
    std::unique_ptr<Controller> controller;
    std::vector<float> in = std::vector<float> (kWindow), out = std::vector<float> (kWindow);
};

void hostPath (benchmark::State& state)
{
    // Installed before the instance is made, so that an engine taken from the factory at any later
    // point is a timed one.
    tevrak::pliventaAAX::EngineFactory::setCurrent ({ &createTimed, &destroyTimed });
    static PluginInstance instance;
    instance.setMode (static_cast<int> (state.range (0)));
    std::vector<float> result (static_cast<std::size_t> (targetLength()));
    // Zeroed after the instance and its mode are set up, so engine calls made there are not
    // counted.
    engineSeconds = 0.0;
    double total = 0.0;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        if (! instance.renderOnce (result))
        {
            state.SkipWithError ("render failed");
            return;
        }
        total += std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    }
    benchmark::DoNotOptimize (result.data());
    reportShares (state, total);
}
} // namespace

// Argument: engine mode (0 general / Pro, 4 dialogue / Lumo); for the host path the "Mode"
// parameter (0 or 1) that selects it.
BENCHMARK (engineDirect)->Arg (0)->Arg (4)->Unit (benchmark::kMillisecond)->MinTime (3.0);
BENCHMARK (hostPath)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond)->MinTime (3.0);

BENCHMARK_MAIN();
