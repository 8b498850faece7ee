/*
 * Exercises the mobile core directly, through its hop choice, ratio bounds and stage-by-stage
 * processing, and then inside engines created with mode 2. The direct tests use a core that has
 * been initialised and reset, and set factors before processing. The engine tests render tones and
 * compare the output with the input or with the known frequency, phase and level, leaving out the
 * edges of the render where the signal is still building up or running out.
 */
#include "engine/stretch/cores/CPliventaEffV3mobileCore.h"
#include "engine/stretch/interface/CPliventaProV3If.h"
#include "engine/stretch/support/ProEngineDriver.h"
#include "engine/stretch/support/InitialisedCore.h"
#include "engine/stretch/support/PeakFrequency.h"
#include "engine/stretch/support/ProTestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace
{
constexpr float rate = 44100.0f;

// Initialisation and reset both come before any use, so each test starts from a cleared core.
std::unique_ptr<CPliventaEffV3mobileCore> makeCore (int channels)
{
    auto core = stretchtest::initialisedCore<CPliventaEffV3mobileCore> (channels, rate);
    core->reset();
    return core;
}
} // namespace

TEST (MobileCore, HopsForTheCombinedFactor)
{
    auto core = makeCore (1);
    struct Case
    {
        float factor;
        int analysis, synthesis;
    };
    // The synthesis hop is the analysis hop times the factor, rounded down: 1024 x 1.4 = 1433.6
    // gives 1433. Between 1.5 and 1.6 the analysis hop halves, so 1.6 gives 512 x 1.6 = 819.2,
    // hence 819, and not 1638.
    for (const Case c : { Case { 1.4f, 1024, 1433 }, Case { 1.5f, 1024, 1536 }, Case { 1.6f, 512, 819 }, Case { 1.0f, 1024, 1024 } })
    {
        float x = c.factor;
        // The factor is passed by pointer, so the constant case is copied first.
        core->chooseAnalysisHop (&x);
        EXPECT_EQ (core->getAnalysisHop(), c.analysis) << c.factor;
        EXPECT_EQ (core->getSynthesisHop(), c.synthesis) << c.factor;
        EXPECT_EQ (core->getInputHop(), c.analysis);
        EXPECT_EQ (core->getOutputHop(), c.synthesis);
    }
}

TEST (MobileCore, RatioStaysWithinBoundsForAnyError)
{
    auto core = makeCore (1);
    // Half a frame of error is ignored: the ratio is 1 and not slightly above it.
    EXPECT_FLOAT_EQ (core->simplifiedRatio (0.5), 1.0f);
    // A larger error is spread over half an FFT: if that is 2048 frames, an error of 100 gives
    // 2148 / 2048 = 1.0488.
    const double d = core->getFftSize() / 2;
    EXPECT_NEAR (core->simplifiedRatio (100.0), (d + 100.0) / d, 1e-6);
    // Huge errors are pulled the right way, at the bound.
    EXPECT_FLOAT_EQ (core->simplifiedRatio (1e300), 2.0f);
    EXPECT_FLOAT_EQ (core->simplifiedRatio (-1e300), 0.5f);
    EXPECT_FLOAT_EQ (core->simplifiedRatio (std::numeric_limits<double>::quiet_NaN()), 1.0f);
}

TEST (MobileCore, AuxiliaryInputChangesNothing)
{
    auto plain = makeCore (1);
    auto withAux = makeCore (1);
    for (auto* core : { plain.get(), withAux.get() })
    {
        // Fresh variables for each core, since the factors go in by pointer and a change made for
        // one must not reach the other.
        float s = 1.3f, p = 1.0f;
        ASSERT_EQ (core->setFactors (&s, &p, false, false), 0);
    }
    const auto tone = protest::harmonicTone (200.0, 1024 * 8, rate);
    std::vector<float> a (4096), b (4096), noise (4096), oa (8192), ob (8192);
    // A repeatable sequence from -0.5 to about 0.49 that visits 101 different values before it
    // repeats, so the auxiliary signal is far from silent and the same on each run.
    for (size_t i = 0; i < noise.size(); ++i)
        noise[i] = static_cast<float> ((i * 7919) % 101) / 101.0f - 0.5f;
    for (int hop = 0; hop < 6; ++hop)
    {
        // Each core gets its own copy of the hop, refilled each time, so that nothing a core might
        // do to its input can reach the other. The 1024 frames match the analysis hop expected at
        // 1.0 and at 1.4 in the hop test, between which 1.3 lies.
        std::copy_n (tone.begin() + hop * 1024, 1024, a.begin());
        std::copy_n (tone.begin() + hop * 1024, 1024, b.begin());
        float* ina[1] = { a.data() };
        float* inb[1] = { b.data() };
        float* aux[1] = { noise.data() };
        float* outa[1] = { oa.data() };
        float* outb[1] = { ob.data() };
        int na = 0, nb = 0;
        // The step count is read once, before the first stage runs, while the current step is read
        // anew for each call. The count kept is the one returned by the hop's last stage.
        for (int step = plain->getStepCount (0); step > 0; --step)
            na = plain->processStage (ina, nullptr, outa, plain->getCurrentStep());
        for (int step = withAux->getStepCount (0); step > 0; --step)
            nb = withAux->processStage (inb, aux, outb, withAux->getCurrentStep());
        // Equal counts are required before the frames are compared. The comparison is exact, with
        // no tolerance, because the auxiliary input must not affect even the rounding.
        ASSERT_EQ (na, nb);
        for (int i = 0; i < na; ++i)
            ASSERT_EQ (oa[i], ob[i]) << "hop " << hop << " frame " << i;
    }
}

TEST (MobileCore, UnitFactorGivesTheInputBack)
{
    CPliventaProV3If* engine = nullptr;
    ASSERT_EQ (CPliventaProV3If::createEngine (&engine, 512, 1, rate, 2, 0.05625f), EngineStatus::Ok);
    // Releases the engine through the factory's own function, also when a later assertion leaves
    // the test early.
    std::unique_ptr<CPliventaProV3If, EngineStatus (*) (CPliventaProV3If*)> owner (engine, CPliventaProV3If::destroyEngine);
    const auto x = protest::harmonicTone (220.0, 30000, rate);
    protest::RenderSettings s;
    s.blockSize = 512;
    s.outputFrames = 30000;
    const auto r = protest::renderLikePlugin (*engine, { x }, s);
    const auto& y = r.channels[0];
    // Input and output are compared at the same index, so the render must also be free of delay.
    // The first 8000 and last 4000 frames are left out.
    double worst = 0.0;
    for (int i = 8000; i < 26000; ++i)
        worst = std::max (worst, static_cast<double> (std::fabs (y[i] - x[i])));
    EXPECT_LT (worst, 1e-3);
}

TEST (MobileCore, HopChangeMidStreamKeepsTheLevel)
{
    CPliventaProV3If* engine = nullptr;
    ASSERT_EQ (CPliventaProV3If::createEngine (&engine, 512, 1, rate, 2, 0.05625f), EngineStatus::Ok);
    std::unique_ptr<CPliventaProV3If, EngineStatus (*) (CPliventaProV3If*)> owner (engine, CPliventaProV3If::destroyEngine);
    const auto x = protest::harmonicTone (220.0, 120000, rate);
    std::vector<float> in (static_cast<size_t> (engine->maxInputFramesRequired())), block (512), y;
    float* ip[1] = { in.data() };
    float* op[1] = { block.data() };
    long long consumed = 0;
    // 200 blocks of 512 frames, with the factor changed at block 100, which is output frame 51200.
    // The factors 1.3 and 1.7 lie on either side of the point between 1.5 and 1.6 where the
    // analysis hop halves.
    for (int b = 0; b < 200; ++b)
    {
        float pitch = 1.0f;
        engine->setFactorsAdjustingPitch (b < 100 ? 1.3f : 1.7f, pitch, false);
        // Asked after the factors are set, since the count depends on them; the buffer was sized
        // for the largest count.
        const int n = engine->inputFramesRequired();
        for (int i = 0; i < n; ++i)
            in[i] = consumed + i < static_cast<long long> (x.size()) ? x[consumed + i] : 0.0f;
        consumed += n;
        ASSERT_EQ (engine->process (ip, n, op), EngineStatus::Ok);
        y.insert (y.end(), block.begin(), block.end());
    }
    // One range ends before the change at 51200 and the other starts 4800 frames after it, so the
    // transition itself is not measured.
    const double before = protest::rms (y, 30000, 50000), after = protest::rms (y, 56000, 90000);
    EXPECT_NEAR (20.0 * std::log10 (after / before), 0.0, 1.0);
    EXPECT_TRUE (protest::allFinite (y));
}

namespace
{
// Renders in blocks of 512 and returns the only channel. Failed creation is reported without
// stopping, as the function returns a value.
std::vector<float> renderMobile (const std::vector<float>& x, float stretch, long long frames)
{
    CPliventaProV3If* engine = nullptr;
    EXPECT_EQ (CPliventaProV3If::createEngine (&engine, 512, 1, rate, 2, 0.05625f), EngineStatus::Ok);
    std::unique_ptr<CPliventaProV3If, EngineStatus (*) (CPliventaProV3If*)> owner (engine, CPliventaProV3If::destroyEngine);
    protest::RenderSettings s;
    s.blockSize = 512;
    s.stretch = stretch;
    s.outputFrames = frames;
    return protest::renderLikePlugin (*engine, { x }, s).channels[0];
}
} // namespace

// A steady tone stays on its frequency however far it is stretched: the rounding noise
// between its partials must never be taken for an onset whose phase reset moves the tone.
TEST (MobileCore, SteadySineKeepsItsFrequencyWhenStretched)
{
    const double f = 220.0;
    const int frames = 40000;
    std::vector<float> x (static_cast<size_t> (frames));
    for (int i = 0; i < frames; ++i)
        x[static_cast<size_t> (i)] = static_cast<float> (0.5 * std::sin (2.0 * 3.14159265358979323846 * f * i / rate));
    const float stretch = 4.0f;
    const auto y = renderMobile (x, stretch, static_cast<long long> (frames * stretch));
    // Windows of 4096 frames every 2048 frames, clear of the start and of the clip's end.
    double low = 1e9, high = -1e9;
    // The output is 160000 frames long, which gives 65 windows, the last from 139264. The extremes
    // are kept rather than an average, so a single window off pitch is enough to fail.
    for (int start = 8192; start + 4096 <= static_cast<int> (frames * stretch) - 16384; start += 2048)
    {
        // The search range of 150 to 300 Hz holds the tone but not its octaves. Three cents at 220
        // Hz are about 0.38 Hz.
        const double c = protest::cents (protest::peakFrequency (y.data(), start, 4096, rate, 150.0, 300.0), f);
        low = std::min (low, c);
        high = std::max (high, c);
    }
    EXPECT_GT (low, -3.0);
    EXPECT_LT (high, 3.0);
}

namespace
{
// The extremes start inverted so that the first window replaces both. A track needs at least three
// windows, or one and a half window lengths of signal, to be filled in at all.
struct SineTrack
{
    double lowCents = 1e9, highCents = -1e9;  ///< frequency from the phase advance between windows
    double worstPhaseDeviation = 0.0;         ///< radians from the straight line through the phases
    double lowDb = 1e9, highDb = -1e9;        ///< level against `amplitude`
};

// The phase and level of a sine of known frequency along y[from, to): Hann windows of at least
// ten periods, a quarter window apart, demodulated at the frequency.
SineTrack trackSine (const std::vector<float>& y, int from, int to, double hz, double sampleRate, double amplitude)
{
    constexpr double pi = 3.14159265358979323846;
    // At 44.1 kHz a 100 Hz tone gets 4410 frames, while 1000 Hz would need only 441 and is raised
    // to 1024.
    const int w = std::max (1024, static_cast<int> (10.0 * sampleRate / hz)), step = w / 4;
    std::vector<double> phase, level, centre;
    for (int s = from; s + w <= to; s += step)
    {
        double re = 0.0, im = 0.0, weight = 0.0;
        for (int i = 0; i < w; ++i)
        {
            const double h = 0.5 - 0.5 * std::cos (2.0 * pi * (i + 0.5) / w);
            // The reference runs on the absolute frame index, so a steady sine shows the same
            // phase in each window and any drift is a real one. Whole turns are removed before
            // scaling, which keeps the angle small and precise late in the signal.
            const double a = 2.0 * pi * std::fmod (hz * (s + i) / sampleRate, 1.0);
            re += h * y[static_cast<size_t> (s + i)] * std::cos (a);
            im -= h * y[static_cast<size_t> (s + i)] * std::sin (a);
            weight += h;
        }
        double p = std::atan2 (im, re);
        // Unwraps the phase by taking the shortest way from the previous window: after 3.0 a
        // reading of -3.1 becomes 3.18, a step of 0.18 rather than -6.1. This holds while the
        // phase moves less than half a turn between windows.
        if (! phase.empty())
            p = phase.back() + std::remainder (p - phase.back(), 2.0 * pi);
        phase.push_back (p);
        // A sine of amplitude A leaves A x weight / 2 after demodulation, so doubling and dividing
        // by the weight gives back A.
        level.push_back (2.0 * std::hypot (re, im) / weight);
        centre.push_back (s + w / 2);
    }
    SineTrack t;
    const size_t m = phase.size();
    // A line through two points fits them exactly and would hide any deviation, so at least three
    // are needed.
    if (m < 3)
        return t;
    double st = 0.0, sp = 0.0, stt = 0.0, stp = 0.0;
    for (size_t i = 0; i < m; ++i)
    {
        st += centre[i];
        sp += phase[i];
        stt += centre[i] * centre[i];
        stp += centre[i] * phase[i];
    }
    // Least-squares line through the phases. A constant phase offset is absorbed by it, and only
    // departures from the line count as deviation.
    const double slope = (m * stp - st * sp) / (m * stt - st * st), offset = (sp - slope * st) / m;
    for (size_t i = 0; i < m; ++i)
    {
        t.worstPhaseDeviation = std::max (t.worstPhaseDeviation, std::fabs (phase[i] - offset - slope * centre[i]));
        const double db = 20.0 * std::log10 (level[i] / amplitude);
        t.lowDb = std::min (t.lowDb, db);
        t.highDb = std::max (t.highDb, db);
        if (i == 0)
            continue;
        // Turns the phase advance into a frequency error: 0.01 radians over 256 frames at 44.1 kHz
        // is about 0.27 Hz.
        const double f = hz + (phase[i] - phase[i - 1]) / (centre[i] - centre[i - 1]) * sampleRate / (2.0 * pi);
        t.lowCents = std::min (t.lowCents, protest::cents (f, hz));
        t.highCents = std::max (t.highCents, protest::cents (f, hz));
    }
    return t;
}
} // namespace

// A steady sine keeps its frequency, phase and level at every sample rate: the peak that
// stands for the bins above the cut-off must never take the place of the tone's own peak,
// or the tone's bins follow a noise peak's rotation on every hop where no stray peak lies
// above it (at 11.025 kHz a 220 Hz tone wandered -32 ... +15 cents with phase steps).
TEST (MobileCore, SinesKeepFrequencyPhaseAndLevelAtEveryRate)
{
    const double rates[] = { 8000.0, 11025.0, 16000.0, 22050.0, 44100.0, 48000.0, 96000.0, 192000.0 };
    for (double sampleRate : rates)
    {
        // Used only to set the lengths below: one FFT length is left out at each end of the
        // measured output.
        const int fft = sampleRate < 32000.0 ? 2048 : sampleRate < 64000.0 ? 4096 : sampleRate < 128000.0 ? 8192 : 16384;
        // The highest tone is held to 0.42 of the sample rate, so it stays below half the rate:
        // 3360 Hz at 8 kHz, and the full 10000 Hz from 44.1 kHz up.
        for (double hz : { 100.0, 1000.0, std::min (10000.0, 0.42 * sampleRate) })
            for (float stretch : { 0.5f, 2.0f, 4.0f })
            {
                SCOPED_TRACE (testing::Message() << hz << " Hz at " << sampleRate << " Hz, stretch " << stretch);
                // The same formula as in trackSine, and it must stay so: the six window lengths
                // measured then give about 21 windows.
                const int w = std::max (1024, static_cast<int> (10.0 * sampleRate / hz));
                const int outFrames = 2 * fft + 6 * w;
                // Two FFT lengths more than the stretch calls for, so the tone does not run out
                // within the measured part.
                const int frames = static_cast<int> (outFrames / stretch) + 2 * fft;
                std::vector<float> x (static_cast<size_t> (frames));
                for (int i = 0; i < frames; ++i)
                    x[static_cast<size_t> (i)] = static_cast<float> (0.5 * std::sin (2.0 * 3.14159265358979323846 * std::fmod (hz * i / sampleRate, 1.0)));
                protest::RenderSettings s;
                s.stretch = stretch;
                s.outputFrames = outFrames;
                const auto y = protest::renderMonoLikePlugin (2, x, s, static_cast<float> (sampleRate));
                ASSERT_GE (static_cast<int> (y.size()), outFrames);
                const SineTrack t = trackSine (y, fft, outFrames - fft, hz, sampleRate, 0.5);
                EXPECT_GT (t.lowCents, -3.0);
                EXPECT_LT (t.highCents, 3.0);
                EXPECT_LT (t.worstPhaseDeviation, 0.2);
                EXPECT_GT (t.lowDb, -0.5);
                EXPECT_LT (t.highDb, 0.5);
            }
    }
}
