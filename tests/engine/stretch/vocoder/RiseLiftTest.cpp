// The lift of frames that hold a rise out of quiet: gain = (summed products x wanted level -
// what other frames bring) / held products, bounded; checked against values worked out by hand.

#include "engine/stretch/vocoder/ExpandedRise.h"
#include "engine/stretch/vocoder/PhaseVocoderSteps.h"
#include "engine/stretch/vocoder/RiseLift.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace
{
struct GainCase
{
    const char* what;
    float summed, wanted, others, held, cap;
    float expected;
};

TEST (RiseLift, GainIsWhatTheOverlapLacksOverWhatTheLiftedFramesHoldWithinItsBounds)
{
    const GainCase cases[] = {
        { "the lifted frames hold half of what is wanted", 2.0f, 0.5f, 0.0f, 0.5f, RiseLift::largestLift, 2.0f },
        { "they hold all of it", 1.0f, 1.0f, 0.0f, 1.0f, RiseLift::largestLift, 1.0f },
        { "a quotient of 8 stops at the largest lift", 2.0f, 1.0f, 0.0f, 0.25f, RiseLift::largestLift, 4.0f },
        { "a quotient of 4 stops at a caller's bound of 1.5", 2.0f, 1.0f, 0.0f, 0.5f, 1.5f, 1.5f },
        { "other frames bring half of the wanted 1", 2.0f, 0.5f, 0.5f, 0.25f, RiseLift::largestLift, 2.0f },
        { "other frames bring more than is wanted", 1.0f, 0.5f, 0.75f, 0.5f, RiseLift::largestLift, 0.0f },
        { "a quotient of 2 stops at a caller's bound of 0.5", 2.0f, 1.0f, 0.0f, 1.0f, 0.5f, 0.5f },
    };
    for (const GainCase& c : cases)
    {
        EXPECT_FLOAT_EQ (RiseLift::gainBeside (c.summed, c.wanted, c.others, c.held, c.cap), c.expected) << c.what;
        if (c.others == 0.0f)
        {
            EXPECT_FLOAT_EQ (RiseLift::gain (c.summed, c.wanted, c.held, c.cap), c.expected) << c.what;
        }
    }
}

TEST (RiseLift, OnlyProductsAboveTheLeastHoldTheRiseAndOnlyGainsAwayFromOneLift)
{
    EXPECT_FALSE (RiseLift::holds (0.0f));
    EXPECT_FALSE (RiseLift::holds (1e-7f));
    EXPECT_FALSE (RiseLift::holds (std::numeric_limits<float>::quiet_NaN()));
    EXPECT_TRUE (RiseLift::holds (1e-3f));
    EXPECT_FALSE (RiseLift::lifts (1.0f));
    EXPECT_FALSE (RiseLift::lifts (1.0005f));
    EXPECT_TRUE (RiseLift::lifts (1.01f));
    EXPECT_TRUE (RiseLift::lifts (0.99f));
}

TEST (RiseLift, SummedProductsTakeEveryFrameOverlappingThePlace)
{
    // Frames of 8 at a hop of 3: place 4 of this frame is place 1 of the next frame and 7 of the
    // one before (products 2, 5, 8); without earlier frames only this frame and the next count.
    const std::vector<float> wp { 1, 2, 3, 4, 5, 6, 7, 8 };
    EXPECT_FLOAT_EQ (RiseLift::summedProducts (wp.data(), 8, 3, 4), 15.0f);
    EXPECT_FLOAT_EQ (RiseLift::summedProducts (wp.data(), 8, 3, 4, false), 7.0f);
    EXPECT_FLOAT_EQ (RiseLift::summedProducts (wp.data(), 8, 3, 0), 12.0f);
    EXPECT_FLOAT_EQ (RiseLift::summedProducts (wp.data(), 8, 3, 0, false), 1.0f);

    // A squared sine over a frame overlaps to 1 everywhere at half a frame's hop.
    constexpr int n = 64;
    std::vector<float> sine (n);
    for (int i = 0; i < n; ++i)
        sine[i] = static_cast<float> (std::pow (std::sin (M_PI * i / n), 2.0));
    for (int i = 0; i < n; ++i)
        EXPECT_NEAR (RiseLift::summedProducts (sine.data(), n, n / 2, i), 1.0f, 1e-6f) << "place " << i;
}

TEST (RiseLift, LaterFramesBringTheirProductsAtTheLevelEachHolds)
{
    // Place 7 at a hop of 3: the next frame meets it at 4 (product 5, level 1), the one after at
    // 1 (product 2, level 1/2).
    const std::vector<float> wp { 1, 2, 3, 4, 5, 6, 7, 8 };
    const auto fallingLevel = [] (int k) { return 1.0f / static_cast<float> (k); };
    EXPECT_FLOAT_EQ (RiseLift::laterFramesBring (wp.data(), 3, 7, fallingLevel), 6.0f);
    EXPECT_FLOAT_EQ (RiseLift::laterFramesBring (wp.data(), 3, 2, fallingLevel), 0.0f);
}

struct ToneRiseCase
{
    double hz, fadeMs;
};

// A tone's envelope read from the frame's analytic magnitude follows the rise itself: a sine
// after silence at 44.1 kHz, stepped or faded in linearly, in a frame of 4096 from 1000 on. The
// largest sample so far stands flat between the tone's crests and trails the rise by up to half
// a cycle (a fade of one cycle of 100 Hz reads as a staircase of two steps, up to a quarter of
// the level off). The running largest of the analytic magnitude resolves nothing finer than a
// fraction of a cycle: from a quarter cycle after the start on it lies within 8 % of the envelope.
TEST (ExpandedRise, AnalyticEnvelopeFollowsAToneRiseFromItsStart)
{
    constexpr int n = 4096, from = 1000;
    constexpr double rate = 44100.0, within = 0.08;
    const ToneRiseCase cases[] = { { 100.0, 0.0 }, { 440.0, 0.0 }, { 100.0, 20.0 }, { 100.0, 10.0 }, { 100.0, 3.0 },
                                   { 220.0, 10.0 }, { 1000.0, 5.0 } };
    CFFT fft (n);
    ASSERT_TRUE (fft.isValid());
    std::vector<float> magnitude (n), spectrum (n), envelope (n);
    for (const ToneRiseCase& c : cases)
    {
        SCOPED_TRACE (::testing::Message() << c.hz << " Hz, fade " << c.fadeMs << " ms");
        const auto envelopeAt = [&c] (double t) { return c.fadeMs > 0.0 ? std::min (1.0, t * 1000.0 / c.fadeMs) : 1.0; };
        std::vector<float> frame (n, 0.0f);
        for (int i = from; i < n; ++i)
        {
            const double t = (i - from) / rate;
            frame[i] = static_cast<float> (0.5 * envelopeAt (t) * std::sin (2.0 * M_PI * c.hz * t));
        }
        PhaseVocoderSteps::analyticMagnitude (fft, magnitude.data(), spectrum.data(), frame.data(), n, n);
        const int count = ExpandedRise::keepRunningEnvelope (envelope.data(), magnitude.data(), n, from);
        ASSERT_EQ (count, n - from);
        EXPECT_EQ (ExpandedRise::level (envelope.data(), count, 0.0f), 0.0f) << "nothing before the start";
        EXPECT_EQ (ExpandedRise::level (envelope.data(), count, static_cast<float> (n)), 1.0f) << "full past the frame";
        const int quarterCycle = static_cast<int> (rate / c.hz / 4.0);
        for (int at = quarterCycle; at < n - from; at += 7)
            EXPECT_NEAR (ExpandedRise::level (envelope.data(), count, static_cast<float> (at)), envelopeAt (at / rate), within) << at << " frames in";
    }
}
} // namespace
