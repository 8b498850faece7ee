/*
 * Checks a block-based cubic resampler against a reference that interpolates the whole signal at
 * once, so that state lost between blocks shows up as a difference. The tests follow one order of
 * calls: construct, init with the largest block, reset, then process, whose return value is the
 * number of frames written. They cover the two-frame delay, random block splits, the frame count
 * per block at large steps, and refused calls.
 */
#include "engine/stretch/filters/CFastResample.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace
{
// Catmull-Rom through a whole signal at read positions 0, step, 2 step ..., two frames behind.
std::vector<float> referenceResample (const std::vector<float>& x, double step, int count)
{
    auto at = [&] (long i) { return i < 0 || i >= static_cast<long> (x.size()) ? 0.0 : static_cast<double> (x[static_cast<size_t> (i)]); };
    std::vector<float> out;
    double pos = 0.0;
    for (int k = 0; k < count; ++k, pos += step)
    {
        // The whole part of the read position picks four neighbouring frames and the remainder
        // blends the middle two. At position 5.25 the frames are 2, 3, 4 and 5 with t = 0.25, so
        // the value lies a quarter of the way from frame 3 to frame 4, which is the two-frame
        // delay.
        const long i = static_cast<long> (pos);
        const double t = pos - i;
        const double y0 = at (i - 3), y1 = at (i - 2), y2 = at (i - 1), y3 = at (i);
        const double m0 = (y2 - y0) / 2, m1 = (y3 - y1) / 2;
        const double t2 = t * t, t3 = t2 * t;
        out.push_back (static_cast<float> ((2 * t3 - 3 * t2 + 1) * y1 + (t3 - 2 * t2 + t) * m0 + (3 * t2 - 2 * t3) * y2 + (t3 - t2) * m1));
    }
    return out;
}

/// Frames a fresh one-channel resampler gives for each of `blocks` blocks of 8 frames at `step`.
std::vector<int> framesOutOfBlocksOfEight (float step, int blocks)
{
    CFastResample r (1, 64, 1);
    EXPECT_EQ (r.init (64), 0);
    r.reset();
    std::vector<float> in (8, 1.0f), out (9);
    float* ip[] = { in.data() };
    float* op[] = { out.data() };
    std::vector<int> frames;
    for (int b = 0; b < blocks; ++b)
        frames.push_back (r.process (ip, 8, op, step));
    return frames;
}
} // namespace

TEST (FastResample, UnitStepDelaysByTwoFrames)
{
    // At step 1 the fraction stays 0, where the cubic reduces to the frame two back. Exact
    // equality can therefore be asked, with two zeros in front from the cleared history.
    CFastResample r (1, 64, 1);
    ASSERT_EQ (r.init (64), 0);
    r.reset();
    std::vector<float> in (16), out (17);
    for (int i = 0; i < 16; ++i)
        in[static_cast<size_t> (i)] = static_cast<float> (i + 1);
    float* ip[] = { in.data() };
    float* op[] = { out.data() };
    ASSERT_EQ (r.process (ip, 16, op, 1.0f), 16);
    EXPECT_EQ (out[0], 0.0f);
    EXPECT_EQ (out[1], 0.0f);
    for (int i = 2; i < 16; ++i)
        EXPECT_EQ (out[static_cast<size_t> (i)], in[static_cast<size_t> (i - 2)]);
}

TEST (FastResample, BlocksJoinWithoutSeam)
{
    std::mt19937 rng (7);
    std::uniform_real_distribution<float> value (-1.0f, 1.0f);
    std::uniform_int_distribution<int> blockSize (1, 300);
    for (double step : { 0.37, 1.0, 2.0, 2.71 })
    {
        std::vector<float> x (6000);
        for (auto& v : x)
            v = value (rng);
        CFastResample r (2, 512, 1);
        ASSERT_EQ (r.init (512), 0);
        r.reset();
        std::vector<float> got, gotRight;
        std::vector<float> out0 (2000), out1 (2000);
        for (size_t pos = 0; pos < x.size();)
        {
            const int n = std::min<int> (blockSize (rng), static_cast<int> (x.size() - pos));
            // The right channel is the left one negated, so samples mixed up between the channels
            // or a wrong per-channel history cannot cancel out unnoticed.
            std::vector<float> right (x.begin() + static_cast<long> (pos), x.begin() + static_cast<long> (pos) + n);
            for (auto& v : right)
                v = -v;
            float* ip[] = { x.data() + pos, right.data() };
            float* op[] = { out0.data(), out1.data() };
            const int k = r.process (ip, n, op, static_cast<float> (step));
            got.insert (got.end(), out0.begin(), out0.begin() + k);
            gotRight.insert (gotRight.end(), out1.begin(), out1.begin() + k);
            pos += static_cast<size_t> (n);
        }
        // The step is narrowed to float as in the process call. With the double 0.37 the two read
        // positions would drift apart over some 16000 output frames.
        const auto want = referenceResample (x, static_cast<float> (step), static_cast<int> (got.size()));
        EXPECT_NEAR (static_cast<double> (got.size()), x.size() / static_cast<float> (step), 1.0) << step;
        for (size_t i = 0; i < got.size(); ++i)
        {
            ASSERT_NEAR (got[i], want[i], 2e-5f) << "step " << step << " frame " << i;
            ASSERT_NEAR (gotRight[i], -want[i], 2e-5f);
        }
    }
}

TEST (FastResample, StepTwoHalvesTheFrames)
{
    // Reads fall at 0, 2, 4 and 6, then at 8, 10, 12 and 14, so each block of eight gives four
    // frames.
    EXPECT_EQ (framesOutOfBlocksOfEight (2.0f, 2), (std::vector<int> { 4, 4 }));
}

TEST (FastResample, BlockBehindTheReadPositionYieldsNothing)
{
    // Frame 0 is read, then the position jumps to 20: 12 into the second block, still beyond
    // it, and 4 into the third.
    EXPECT_EQ (framesOutOfBlocksOfEight (20.0f, 3), (std::vector<int> { 1, 0, 1 }));
}

TEST (FastResample, RefusesBadStepsAndOversizedBlocks)
{
    CFastResample r (1, 16, 1);
    ASSERT_EQ (r.init (16), 0);
    r.reset();
    // The marker value shows whether a refused call wrote to the output; one check at the end
    // covers all five calls, since nothing refills the buffer in between.
    std::vector<float> in (32, 1.0f), out (64, -7.0f);
    float* ip[] = { in.data() };
    float* op[] = { out.data() };
    for (float step : { 0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() })
        EXPECT_EQ (r.process (ip, 8, op, step), 0) << step;
    // One frame more than the 16 given to init.
    EXPECT_EQ (r.process (ip, 17, op, 1.0f), 0);
    EXPECT_EQ (out[0], -7.0f);
}
