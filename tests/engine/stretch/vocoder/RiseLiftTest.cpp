// The lift of frames that hold a rise out of quiet: gain = (summed products x wanted level -
// what other frames bring) / held products, bounded; checked against values worked out by hand.

#include "engine/stretch/vocoder/RiseLift.h"

#include <gtest/gtest.h>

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
        { "a quotient of 4 stops at a cascade's bound", 2.0f, 1.0f, 0.0f, 0.5f, RiseLift::largestCascadeLift, 1.5f },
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
} // namespace
