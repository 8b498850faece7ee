#include "engine/stretch/cores/CpliventaLUMOV3.h"
#include "engine/stretch/support/EngineGridCheck.h"
#include "engine/stretch/support/ProEngineDriver.h"
#include "engine/stretch/support/ProTestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace
{
constexpr float rate = 44100.0f;
constexpr float minCombined = 0.05625f;

using protest::EnginePtr;

EnginePtr makeLumo (int channels, int block = 1024)
{
    return protest::makeEngine (static_cast<int> (EngineMode::Lumo), channels, block, rate, minCombined);
}
} // namespace

TEST (LumoEngine, SizesFollowTheRateBand)
{
    CpliventaLUMOV3 lumo (1024, 1, rate, minCombined, 4);
    EXPECT_EQ (lumo.getFrame(), 2048);
    EXPECT_EQ (lumo.getBufferLength(), 5120);
    EXPECT_EQ (lumo.maxInputFramesRequired(), 42552);
    CpliventaLUMOV3 fast (512, 1, 96000.0f, minCombined, 4);
    EXPECT_EQ (fast.getFrame(), 4096);
}

TEST (LumoEngine, InputEstimateBeforeAnyMarks)
{
    auto e = makeLumo (1);
    float pitch = 1.0f;
    ASSERT_EQ (e->setFactorsAdjustingPitch (0.5f, pitch, false), EngineStatus::Ok);
    EXPECT_EQ (e->inputFramesRequired(), 7168);
    ASSERT_EQ (e->setFactorsAdjustingPitch (2.0f, pitch, false), EngineStatus::Ok);
    EXPECT_EQ (e->inputFramesRequired(), 5120);
}

TEST (LumoEngine, RefusesUnusableFactorsAndBlockLengths)
{
    auto e = makeLumo (1);
    float pitch = 1.0f;
    float bad = std::nanf ("");
    EXPECT_EQ (e->setFactorsAdjustingPitch (bad, pitch, false), EngineStatus::FactorRefused);
    EXPECT_EQ (e->setFactorsAdjustingPitch (0.0f, pitch, false), EngineStatus::FactorRefused);
    float negative = -1.0f;
    EXPECT_EQ (e->setFactorsAdjustingPitch (1.0f, negative, false), EngineStatus::FactorRefused);
    EXPECT_EQ (e->setOutputBlockLength (1025), -1);
    EXPECT_EQ (e->setOutputBlockLength (0), -1);
    EXPECT_GT (e->setOutputBlockLength (512), 0);
}

// The general engine's settings have no meaning here: a render after setting them is the
// same, sample for sample, as one without.
TEST (LumoEngine, GeneralEngineSettingsChangeNothing)
{
    const auto vowel = protest::syntheticVowel (140.0, static_cast<int> (0.5 * rate), rate, 0.005, 5.0);
    protest::RenderSettings s;
    s.stretch = 1.3f;
    s.pitch = 0.8f;
    s.outputFrames = 16384;
    auto plain = makeLumo (1);
    const auto want = protest::renderLikePlugin (*plain, { vowel }, s);
    auto e = makeLumo (1);
    e->setIndependentChannels (true);
    e->setCoreModeFlags (true, true);
    // The render sets these two before every block.
    s.lifterLength = 8;
    s.formantPreservation = true;
    const auto got = protest::renderLikePlugin (*e, { vowel }, s);
    ASSERT_EQ (got.fullBlocks, got.calls);
    ASSERT_EQ (got.channels[0].size(), want.channels[0].size());
    for (size_t i = 0; i < want.channels[0].size(); ++i)
        ASSERT_EQ (got.channels[0][i], want.channels[0][i]) << i;
}

namespace
{
/// A 256-frame engine that has rendered 4096 frames of a 150 Hz tone and awaits its drain.
EnginePtr lumoBeforeItsDrain (int* fullBlocks = nullptr)
{
    auto e = makeLumo (1, 256);
    std::vector<std::vector<float>> input { protest::harmonicTone (150.0, 8000, rate) };
    protest::RenderSettings s;
    s.blockSize = 256;
    s.outputFrames = 4096;
    const auto r = protest::renderLikePlugin (*e, input, s);
    if (fullBlocks != nullptr)
        *fullBlocks = r.fullBlocks;
    return e;
}
} // namespace

TEST (LumoEngine, DrainEndsWithNoData)
{
    int fullBlocks = 0;
    auto e = lumoBeforeItsDrain (&fullBlocks);
    EXPECT_EQ (fullBlocks, 16);
    // Every drained block is a whole block but the last, which may be shorter, every frame of
    // it written, and the tail of the tone comes out before the drain runs dry.
    std::vector<float> block (256);
    float* out[1] = { block.data() };
    int drained = 0;
    double tailEnergy = 0.0;
    bool shortBlockSeen = false;
    for (; drained < 1000; ++drained)
    {
        std::fill (block.begin(), block.end(), std::nanf (""));
        const int n = e->drainOutput (out);
        if (n < 0)
            break;
        ASSERT_FALSE (shortBlockSeen) << "a block after the short last one";
        ASSERT_GE (n, 1);
        ASSERT_LE (n, 256);
        shortBlockSeen = n < 256;
        for (int i = 0; i < n; ++i)
        {
            ASSERT_TRUE (std::isfinite (block[static_cast<size_t> (i)])) << "drain " << drained << " frame " << i;
            tailEnergy += static_cast<double> (block[static_cast<size_t> (i)]) * block[static_cast<size_t> (i)];
        }
    }
    EXPECT_GT (drained, 0);
    EXPECT_LT (drained, 1000);
    EXPECT_GT (tailEnergy, 0.0);
    EXPECT_EQ (e->drainOutput (out), -1);
}

// A drain that cannot write answers its status, which a caller draining until -1 cannot take
// for the end of the clip; the tail is still there for the next good call.
TEST (LumoEngine, FailedDrainIsNotTheEnd)
{
    auto e = lumoBeforeItsDrain();
    EXPECT_EQ (e->drainOutput (nullptr), static_cast<int> (EngineStatus::InvalidArgument));
    std::vector<float> block (256);
    float* out[1] = { block.data() };
    EXPECT_EQ (e->drainOutput (out), 256);
}

// The plug-in collects exactly the stretched length, block by block, and keeps a block only
// when process says Ok: the render's last block must come out whole, so its last 100 ms
// sound like the same stretch of a longer render.
TEST (LumoEngine, LastBlockOfARenderIsKept)
{
    const double f0 = 160.0;
    const int shortFrames = static_cast<int> (0.6 * rate) + 337;  // not a whole number of blocks
    const auto longVowel = protest::syntheticVowel (f0, 2 * shortFrames, rate);
    for (float stretch : { 0.5f, 1.0f, 1.5f })
    {
        SCOPED_TRACE (stretch);
        protest::RenderSettings s;
        s.stretch = stretch;
        s.blockSize = 1024;
        s.outputFrames = static_cast<long long> (static_cast<float> (shortFrames) * stretch);
        auto shortEngine = makeLumo (1);
        const std::vector<float> shortVowel (longVowel.begin(), longVowel.begin() + shortFrames);
        const auto shortRender = protest::renderLikePlugin (*shortEngine, { shortVowel }, s);
        auto longEngine = makeLumo (1);
        const auto longRender = protest::renderLikePlugin (*longEngine, { longVowel }, s);
        ASSERT_EQ (shortRender.fullBlocks, shortRender.calls);

        const auto& y = shortRender.channels[0];
        const auto& reference = longRender.channels[0];
        const int window = static_cast<int> (0.1 * rate);
        // The last 100 ms before the end of the sound, clear of the clip edge's last period.
        const int end = static_cast<int> (s.outputFrames) - static_cast<int> (rate / f0 * 2);
        ASSERT_GE (static_cast<int> (y.size()), end);
        const int start = end - window;
        const auto from = static_cast<size_t> (start), to = static_cast<size_t> (end);
        EXPECT_NEAR (20.0 * std::log10 (protest::rms (y, from, to) / protest::rms (reference, from, to)), 0.0, 1.0);
        const double got = protest::estimateF0 (y.data(), start, window, rate, 60.0, 600.0);
        const double want = protest::estimateF0 (reference.data(), start, window, rate, 60.0, 600.0);
        EXPECT_NEAR (protest::cents (got, want), 0.0, 5.0) << got << " Hz against " << want << " Hz";
    }
}

using LumoCase = protest::StretchAndPitch;
class LumoGrid : public ::testing::TestWithParam<LumoCase> {};

TEST_P (LumoGrid, DurationAndPitchOfToneAndVowel)
{
    protest::expectDurationAndPitchOfToneAndVowel ([] { return makeLumo (1); }, GetParam().stretch, GetParam().pitch);
}

// A few corners of the grid run in every test pass; the whole grid is opt-in.
INSTANTIATE_TEST_SUITE_P (Corners, LumoGrid,
                          ::testing::Values (LumoCase { 0.5f, 2.0f }, LumoCase { 2.0f, 0.5f }));

INSTANTIATE_TEST_SUITE_P (DISABLED_StretchAndPitch, LumoGrid,
                          ::testing::Values (LumoCase { 0.5f, 0.5f }, LumoCase { 0.5f, 1.0f }, LumoCase { 0.5f, 2.0f },
                                             LumoCase { 1.0f, 0.5f }, LumoCase { 1.0f, 1.0f }, LumoCase { 1.0f, 2.0f },
                                             LumoCase { 1.5f, 0.5f }, LumoCase { 1.5f, 1.0f }, LumoCase { 1.5f, 2.0f },
                                             LumoCase { 2.0f, 0.5f }, LumoCase { 2.0f, 1.0f }, LumoCase { 2.0f, 2.0f }));
