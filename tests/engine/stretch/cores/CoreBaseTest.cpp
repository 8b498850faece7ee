/*
 * Checks the arithmetic that the base class gives a stretch core, by way of a mock core: frame
 * size and hops from the sample rate, the number of cascade stages, channel coupling, the adaptive
 * resampling ratio and the refusal of unusable factors. No audio is rendered; the tests call the
 * base's methods directly and compare the results with worked numbers. Cores come from makeCore,
 * except where the constructor alone is under test. The adaptive ratio keeps state between calls,
 * so the order of its checks is part of the test.
 */
#include "engine/stretch/support/InitialisedCore.h"
#include "engine/stretch/support/MockCore.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace
{
std::unique_ptr<MockCore> makeCore (int channels, float rate) { return stretchtest::initialisedCore<MockCore> (channels, rate); }
} // namespace

TEST (CoreBase, FrameSizeFollowsTheSampleRateBand)
{
    // Pairs such as 31999 and 32000 Hz pin which side of a band limit a rate falls on: the first
    // still gets 2048 frames, the second already 4096. From 256 kHz upwards the size stays at
    // 32768.
    const struct { float rate; int fft; } cases[] = {
        { 8000.0f, 2048 }, { 31999.0f, 2048 }, { 32000.0f, 4096 }, { 44100.0f, 4096 }, { 64000.0f, 8192 },
        { 128000.0f, 16384 }, { 256000.0f, 32768 }, { 384000.0f, 32768 },
    };
    for (const auto& c : cases)
    {
        MockCore core (1, c.rate, 0.25f);
        EXPECT_EQ (core.getFftSize(), c.fft) << c.rate;
        // The analysis hop is an eighth of the frame, so 44.1 kHz gives 4096 / 8 = 512.
        EXPECT_EQ (core.getAnalysisHop(), c.fft / 8);
    }
}

TEST (CoreBase, ResetStateAt44100)
{
    auto core = makeCore (2, 44100.0f);
    core->reset();
    EXPECT_EQ (core->getFftSize(), 4096);
    EXPECT_EQ (core->getAnalysisHop(), 512);
    EXPECT_EQ (core->getSynthesisHop(), 512);
    // The input position starts half a frame before the first sample, at -4096 / 2, so it is
    // negative until the stream has moved on by that much.
    EXPECT_EQ (core->inputPosition(), -2048);
    EXPECT_EQ (core->getMinimumHop(), 64);
    EXPECT_EQ (core->getStageCount(), 1);
    EXPECT_FLOAT_EQ (core->getStageFactor(), 1.0f);
}

TEST (CoreBase, CascadeStageCount)
{
    auto core = makeCore (1, 44100.0f);
    // One stage serves factors up to and including 6; beyond that the count grows. NaN and
    // infinity must fall back to one stage, since no usable count could be derived from them.
    const struct { float x; int stages; } cases[] = {
        { 1.0f, 1 }, { 6.0f, 1 }, { 6.5f, 2 }, { 7.0f, 2 }, { 8.0f, 3 }, { 12.0f, 5 }, { 16.0f, 5 }, { 20.0f, 6 }, { 24.0f, 7 },
        { std::numeric_limits<float>::quiet_NaN(), 1 }, { std::numeric_limits<float>::infinity(), 1 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (core->getCascadeStageCount (c.x), c.stages) << c.x;
}

TEST (CoreBase, ChannelCouplingRoundTrips)
{
    {
        auto core = makeCore (2, 44100.0f);
        float l[512], r[512];
        for (int i = 0; i < 512; ++i)
        {
            l[i] = std::sin (0.01f * i);
            r[i] = std::cos (0.037f * i) - 0.2f;
        }
        float lc[512], rc[512];
        std::copy (l, l + 512, lc);
        std::copy (r, r + 512, rc);
        float* ch[] = { lc, rc };
        core->encodeChannelCoupling (ch, 512);
        EXPECT_FLOAT_EQ (lc[10], 0.6f * l[10] + 0.4f * r[10]);
        EXPECT_FLOAT_EQ (rc[10], 0.6f * l[10] - 0.4f * r[10]);
        // Decoding takes no frame count, so the block has to be as long as the core's hop, 512 at
        // this rate. With m = 0.6 l + 0.4 r and s = 0.6 l - 0.4 r, the inputs return as l = (m +
        // s) / 1.2 and r = (m - s) / 0.8.
        core->decodeChannelCoupling (ch);
        for (int i = 0; i < 512; ++i)
        {
            EXPECT_NEAR (lc[i], l[i], 1e-6f);
            EXPECT_NEAR (rc[i], r[i], 1e-6f);
        }

        // The buffers hold the decoded signal again by now, so an encode that leaves them equal to
        // the originals shows that the flag switches stereo coupling off.
        core->setIndependentChannels (true);
        core->encodeChannelCoupling (ch, 512);
        EXPECT_NEAR (lc[3], l[3], 1e-6f);
        EXPECT_NEAR (rc[3], r[3], 1e-6f);
    }
    {
        auto core = makeCore (3, 44100.0f);
        core->setIndependentChannels (true);  // has no effect above two channels
        float a[] = { 1.0f }, b[] = { 2.0f }, c[] = { 3.0f };
        float* ch[] = { a, b, c };
        core->encodeChannelCoupling (ch, 1);
        // The first channel becomes 1 + 2 + 3 = 6 and the second 2 + 3 = 5, while the third stays
        // 3. Had the flag taken effect, the values would still be 1, 2 and 3.
        EXPECT_FLOAT_EQ (a[0], 6.0f);
        EXPECT_FLOAT_EQ (b[0], 5.0f);
        EXPECT_FLOAT_EQ (c[0], 3.0f);
    }
    {
        // Three channels of different content come back from a whole hop of coupling.
        auto core = makeCore (3, 44100.0f);
        const int hop = core->getSynthesisHop();
        ASSERT_EQ (core->getAnalysisHop(), hop);
        std::vector<std::vector<float>> original (3, std::vector<float> (static_cast<size_t> (hop)));
        for (int i = 0; i < hop; ++i)
        {
            original[0][static_cast<size_t> (i)] = std::sin (0.01f * static_cast<float> (i));
            original[1][static_cast<size_t> (i)] = 0.5f - 0.001f * static_cast<float> (i);
            original[2][static_cast<size_t> (i)] = (i % 7 == 0) ? 1.0f : -0.25f;
        }
        auto coded = original;
        float* ch[] = { coded[0].data(), coded[1].data(), coded[2].data() };
        core->encodeChannelCoupling (ch, hop);
        EXPECT_FLOAT_EQ (coded[0][7], original[0][7] + original[1][7] + original[2][7]);
        core->decodeChannelCoupling (ch);
        for (size_t c = 0; c < 3; ++c)
            for (size_t i = 0; i < static_cast<size_t> (hop); ++i)
                ASSERT_NEAR (coded[c][i], original[c][i], 1e-6f) << "channel " << c << " frame " << i;
    }
}

TEST (CoreBase, AdaptiveRatioSequence)
{
    auto core = makeCore (1, 44100.0f);
    float s = 1.0f, p = 1.0f;
    ASSERT_EQ (core->setFactors (&s, &p, true, false), 0);
    // An error below one frame asks for no correction.
    EXPECT_FLOAT_EQ (core->computeAdaptiveRatio (0.9), 1.0f);
    EXPECT_NEAR (core->computeAdaptiveRatio (100.0), (1536.0 + 100.0) / 1536.0, 1e-6);
    // Such an error would call for a ratio far below the lower limit, so 0.5 comes back. The call
    // also raises the held peak to 1.25 x 5000 = 6250, on which the next check depends.
    EXPECT_FLOAT_EQ (core->computeAdaptiveRatio (-5000.0), 0.5f);
    // The error peak now holds 6250 frames, which damps the next correction.
    EXPECT_NEAR (core->computeAdaptiveRatio (100.0), (6250.0 + 100.0) / 6250.0, 1e-6);
    // A huge error is clamped, never converted to an integer.
    EXPECT_FLOAT_EQ (core->computeAdaptiveRatio (1e300), 2.0f);
    EXPECT_FLOAT_EQ (core->computeAdaptiveRatio (-1e300), 0.5f);
    // After it, small errors are never corrected against their direction nor by more than
    // from a fresh start, and an error of nearly the held peak still pulls fully its way.
    for (double error : { 100.0, -100.0, 1.0 })
    {
        const float r = core->computeAdaptiveRatio (error);
        ASSERT_TRUE (std::isfinite (r)) << error;
        EXPECT_GE ((r - 1.0) * error, 0.0) << error;
        EXPECT_LE (std::fabs (r - 1.0), 100.0 / 1536.0 + 1e-6) << error;
    }
    EXPECT_FLOAT_EQ (core->computeAdaptiveRatio (-3.0e38), 0.5f);
}

TEST (CoreBase, FactorsMustBeFiniteAndPositive)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The pair of -2 has a positive product, so testing only stretch x pitch would let it through.
    // The stretch of 0.01 is finite and positive but still too small to be accepted.
    const struct { float stretch, pitch; } bad[] = { { nan, 1.0f }, { 1.0f, nan }, { inf, 1.0f }, { 1.0f, inf }, { 0.0f, 1.0f },
                                                     { -2.0f, -2.0f }, { 1.0f, 0.0f }, { 0.01f, 1.0f } };
    EXPECT_TRUE (CPliventaCoreBase::factorsAcceptable (1.0f, 1.0f));
    for (const auto& c : bad)
    {
        // A new core for each pair keeps one refused call from influencing the next. The stage
        // factor must still be 1 after the refusal.
        auto core = makeCore (1, 44100.0f);
        float s = c.stretch, p = c.pitch;
        EXPECT_EQ (core->setFactors (&s, &p, true, false), 2) << c.stretch << " " << c.pitch;
        EXPECT_FLOAT_EQ (core->getStageFactor(), 1.0f);
    }
}
