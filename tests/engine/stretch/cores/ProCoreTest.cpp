#include "engine/stretch/cores/CPliventaEffV3Core.h"
#include "engine/stretch/cores/CPliventaEffV3mobileCore.h"
#include "engine/stretch/cores/CPliventaProCore.h"
#include "engine/stretch/interface/CPliventaProV3.h"
#include "engine/stretch/support/ProEngineDriver.h"
#include "engine/stretch/support/InitialisedCore.h"
#include "engine/stretch/support/PeakFrequency.h"
#include "engine/stretch/support/ProTestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
using EnginePtr = std::unique_ptr<CPliventaProV3If, EngineStatus (*) (CPliventaProV3If*)>;

EnginePtr make (int mode, int channels = 1)
{
    CPliventaProV3If* e = nullptr;
    EXPECT_EQ (CPliventaProV3If::createEngine (&e, 1024, channels, 44100.0f, mode, 0.05625f), EngineStatus::Ok);
    return EnginePtr (e, CPliventaProV3If::destroyEngine);
}

CPliventaCoreBase* coreOf (CPliventaProV3If& e)
{
    auto* facade = dynamic_cast<CPliventaProV3*> (&e);
    return facade != nullptr ? facade->getCore() : nullptr;
}
} // namespace

TEST (ProCore, ModesBuildTheirCores)
{
    auto pro = make (0), efficient = make (1), mobile = make (2), other = make (7);
    EXPECT_NE (dynamic_cast<CPliventaProCore*> (coreOf (*pro)), nullptr);
    EXPECT_NE (dynamic_cast<CPliventaEffV3Core*> (coreOf (*efficient)), nullptr);
    EXPECT_NE (dynamic_cast<CPliventaEffV3mobileCore*> (coreOf (*mobile)), nullptr);
    EXPECT_NE (dynamic_cast<CPliventaEffV3mobileCore*> (coreOf (*other)), nullptr);
}

TEST (ProCore, SizesAt44100)
{
    auto e = make (0);
    auto* core = dynamic_cast<CPliventaProCore*> (coreOf (*e));
    ASSERT_NE (core, nullptr);
    EXPECT_EQ (core->getFftSize(), 4096);
    EXPECT_EQ (core->getFormantFrameLength(), 1024);
    EXPECT_EQ (core->getFrameHalf(), 2560);
    EXPECT_EQ (core->getMinimumHop(), 512);
}

TEST (ProCore, PitchSetsTheInnerCutOffAndWarpAndLifterReachTheFormantStage)
{
    auto e = make (0);
    auto* core = dynamic_cast<CPliventaProCore*> (coreOf (*e));
    ASSERT_NE (core, nullptr);
    float pitch = 2.0f;
    ASSERT_EQ (e->setFactorsAdjustingPitch (1.0f, pitch, false), EngineStatus::Ok);
    EXPECT_EQ (core->getInnerCore()->getVocoder().getCutoffBin(), 1024);
    e->setFormantWarp (pitch);
    EXPECT_FLOAT_EQ (core->getFormantWarp(), pitch);
    e->setLifterLength (512);
    EXPECT_EQ (core->getLifterLength(), 256);  // at most a quarter of the stage's frame
    e->setLifterLength (8);
    EXPECT_EQ (core->getLifterLength(), 16);
    float stretch = 0.05f;
    float tooLow = 1.0f;
    EXPECT_EQ (e->setFactorsAdjustingPitch (stretch, tooLow, false), EngineStatus::FactorRefused);
}

TEST (ProCore, MarksStayBoundedOverALongRender)
{
    auto e = make (0);
    auto* core = dynamic_cast<CPliventaProCore*> (coreOf (*e));
    ASSERT_NE (core, nullptr);
    const auto x = protest::harmonicTone (900.0, 8 * 44100, 44100.0);
    protest::RenderSettings s;
    s.outputFrames = static_cast<long long> (x.size());
    const auto r = protest::renderLikePlugin (*e, { x }, s);
    EXPECT_EQ (r.fullBlocks, r.calls);
    // Eight seconds at 900 Hz place thousands of marks; trimming keeps the list short.
    EXPECT_GT (core->getMarkCount(), 0);
    EXPECT_LE (core->getMarkCount(), 400);
    EXPECT_EQ (core->getStarvedHops(), 0);
}

// Hops longer than the formant stage's (as the look-ahead start scales them) find the
// full-band queue short now and then: such a hop delivers nothing and must leave the output
// times where they are, and the formant block it left pending must still reach the queue,
// so that the next hops carry on with the signal where it was.
TEST (ProCore, StarvedHopDeliversNothingAndLosesNoInput)
{
    auto core = stretchtest::initialisedCore<CPliventaProCore> (1, 44100.0f);
    core->reset();
    float s = 1.0f, p = 1.0f;
    ASSERT_EQ (core->setFactors (&s, &p, false, false), 0);
    core->scaleHops (1.25f);
    const double f = 220.0;
    std::vector<float> x (200000);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = static_cast<float> (0.5 * std::sin (2.0 * 3.14159265358979323846 * f * static_cast<double> (i) / 44100.0));
    std::vector<float> in (8192), hopOut (8192), y;
    float* ip[1] = { in.data() };
    float* op[1] = { hopOut.data() };
    size_t pos = 0;
    int starved = 0;
    for (int hop = 0; hop < 120; ++hop)
    {
        const int n = core->getHopInputFrames();
        std::copy_n (x.begin() + static_cast<long> (pos), n, in.begin());
        pos += static_cast<size_t> (n);
        const int starvedBefore = core->getStarvedHops();
        const double delivered = core->getDeliveredOutputTime(), expected = core->getExpectedOutputTime(),
                     nominal = core->getNominalOutputTime();
        int produced = 0;
        for (int step = core->getStepCount (0); step > 0; --step)
            produced += core->processStage (ip, nullptr, op, core->getCurrentStep());
        y.insert (y.end(), hopOut.begin(), hopOut.begin() + produced);
        if (core->getStarvedHops() == starvedBefore)
            continue;
        ++starved;
        EXPECT_EQ (produced, 0) << "hop " << hop;
        EXPECT_EQ (core->getDeliveredOutputTime(), delivered) << "hop " << hop;
        EXPECT_EQ (core->getExpectedOutputTime(), expected) << "hop " << hop;
        EXPECT_EQ (core->getNominalOutputTime(), nominal) << "hop " << hop;
    }
    ASSERT_GT (starved, 5);
    // At stretch 1 the frames that came out are the frames counted as delivered ...
    EXPECT_NEAR (static_cast<double> (y.size()), core->getDeliveredOutputTime(), 2.0);
    // ... and they are the input tone itself, with neither a formant block twice nor one lost:
    // the same frequency and level in every stretch of it once the start is past.
    const int window = 4096;
    for (int start = 8192; start + window <= static_cast<int> (y.size()); start += window)
    {
        EXPECT_NEAR (protest::cents (protest::peakFrequency (y.data(), start, window, 44100.0, 150.0, 300.0), f), 0.0, 5.0)
            << "frames from " << start;
        double energy = 0.0;
        for (int i = start; i < start + window; ++i)
            energy += static_cast<double> (y[static_cast<size_t> (i)]) * y[static_cast<size_t> (i)];
        EXPECT_NEAR (20.0 * std::log10 (std::sqrt (energy / window) / (0.5 / std::sqrt (2.0))), 0.0, 1.0) << "frames from " << start;
    }
}

// The first mode flag holds every engine on its last analysed frame (the second lets input
// keep flowing in). However the flags are set, at every combined factor down to the creation
// minimum, the held output must stay finite and at the input's level: a repeated hop of the
// Pro core once synthesised its upper band again from the frame it had just written, and the
// output grew to 1e15 and NaN under compression.
TEST (ProCore, ModeFlagsKeepTheOutputFiniteAndAtTheInputsLevel)
{
    const float factors[][2] = { { 0.225f, 0.25f }, { 1.0f, 0.25f }, { 0.667f, 0.376f }, { 1.0f, 0.5f }, { 2.0f, 1.0f } };
    const bool flagPairs[][2] = { { true, false }, { true, true }, { false, true } };
    constexpr int block = 512, blocks = 48, flagBlock = 5, measuredFrom = 16;
    for (int mode = 0; mode <= 2; ++mode)
        for (const auto& flags : flagPairs)
            for (const auto& f : factors)
            {
                SCOPED_TRACE (testing::Message() << "mode " << mode << ", flags " << int (flags[0]) << int (flags[1]) << ", stretch "
                                                 << f[0] << " x pitch " << f[1]);
                CPliventaProV3If* raw = nullptr;
                ASSERT_EQ (CPliventaProV3If::createEngine (&raw, block, 1, 44100.0f, mode, 0.05625f), EngineStatus::Ok);
                EnginePtr e (raw, CPliventaProV3If::destroyEngine);
                unsigned seed = 7u;
                double phase = 0.0, inEnergy = 0.0, outEnergy = 0.0, peak = 0.0;
                long long inFrames = 0, outFrames = 0;
                bool finite = true;
                std::vector<float> in, out (block);
                for (int b = 0; b < blocks; ++b)
                {
                    float pitch = f[1];
                    ASSERT_EQ (e->setFactorsAdjustingPitch (f[0], pitch, false), EngineStatus::Ok);
                    if (b == flagBlock)
                        e->setCoreModeFlags (flags[0], flags[1]);
                    const int n = e->inputFramesRequired();
                    ASSERT_GE (n, 0);
                    in.assign (static_cast<size_t> (std::max (1, n)), 0.0f);
                    for (int i = 0; i < n; ++i)
                    {
                        // A 330 Hz sine at 0.3 and uniform noise of +-0.2.
                        seed = seed * 1664525u + 1013904223u;
                        const double noise = 0.4 * (static_cast<double> (seed >> 8) / 16777216.0 - 0.5);
                        const double x = 0.3 * std::sin (phase) + noise;
                        phase += 2.0 * 3.14159265358979323846 * 330.0 / 44100.0;
                        in[static_cast<size_t> (i)] = static_cast<float> (x);
                        inEnergy += x * x;
                    }
                    inFrames += n;
                    float* ip[1] = { in.data() };
                    float* op[1] = { out.data() };
                    ASSERT_EQ (e->process (ip, n, op), EngineStatus::Ok);
                    for (float v : out)
                    {
                        finite = finite && std::isfinite (v);
                        peak = std::max (peak, static_cast<double> (std::fabs (v)));
                        if (b >= measuredFrom)
                        {
                            outEnergy += static_cast<double> (v) * v;
                            ++outFrames;
                        }
                    }
                }
                ASSERT_TRUE (finite);
                const double levelDb = 10.0 * std::log10 ((outEnergy / outFrames + 1e-30) / (inEnergy / inFrames));
                EXPECT_GT (levelDb, -6.0);
                EXPECT_LT (levelDb, 6.0);
                EXPECT_LT (peak, 1.0);  // the input's peak is 0.5
            }
}
