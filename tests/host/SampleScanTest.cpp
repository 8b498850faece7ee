/*
 * Checks two scans over float buffers: one gives the index of the first NaN or infinity, or -1 if
 * there is none, the other the largest absolute value. The tests plant special samples at the
 * start, middle and end of buffers of several lengths and expect exact results. Both scans must
 * also take a null pointer with length 0.
 */
#include "host/SampleScan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace pliventa::host;

namespace
{
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kLargest = std::numeric_limits<float>::max();
constexpr float kTiny = std::numeric_limits<float>::denorm_min();

// Lengths on either side of the four-sample steps, so the bad sample lands in the vector body
// and in the tail.
const int kLengths[] = { 1, 3, 4, 5, 8, 9, 1023 };
} // namespace

TEST (SampleScan, FindsTheFirstNonFiniteSampleWhereverItLies)
{
    for (const float bad : { kNaN, kInf, -kInf })
        for (const int n : kLengths)
            for (const int at : { 0, n / 2, n - 1 })
            {
                std::vector<float> x (static_cast<std::size_t> (n), 0.5f);
                x[static_cast<std::size_t> (at)] = bad;
                // With n = 8 and at = 4, samples 4 and 7 are both bad and 4 must come back.
                if (at + 1 < n)
                    x.back() = bad; // a later one does not hide the first
                EXPECT_EQ (firstNonFiniteSample (x.data(), n), at) << "value " << bad << " length " << n;
            }
}

TEST (SampleScan, PassesFiniteExtremes)
{
    for (const int n : kLengths)
    {
        std::vector<float> x (static_cast<std::size_t> (n));
        // Adding or squaring these samples would overflow to infinity, so a scan built that way
        // would report a finite buffer.
        for (int i = 0; i < n; ++i)
            x[static_cast<std::size_t> (i)] = (i % 3 == 0) ? kLargest : (i % 3 == 1 ? -kTiny : -kLargest);
        EXPECT_EQ (firstNonFiniteSample (x.data(), n), -1) << n;
    }
    EXPECT_EQ (firstNonFiniteSample (nullptr, 0), -1);
}

TEST (SampleScan, LargestMagnitudeSkipsNaNAndCountsNegatives)
{
    for (const int n : kLengths)
        for (const int at : { 0, n / 2, n - 1 })
        {
            std::vector<float> x (static_cast<std::size_t> (n), 0.25f);
            x[static_cast<std::size_t> (at)] = -1.5f;
            // The NaN follows the peak and wraps round: n = 5 with at = 4 puts it at 0. A single
            // sample has no room for both.
            if (n > 1)
                x[static_cast<std::size_t> ((at + 1) % n)] = kNaN;
            EXPECT_EQ (largestMagnitude (x.data(), n), 1.5f) << "length " << n << " at " << at;
        }
    EXPECT_EQ (largestMagnitude (nullptr, 0), 0.0f);
    // The only nonzero sample is the fifth, one float step above 1, so dropping the tail or
    // rounding would fail.
    const float justOver[] = { 0.0f, 0.0f, 0.0f, 0.0f, std::nextafter (1.0f, 2.0f) };
    EXPECT_GT (largestMagnitude (justOver, 5), 1.0f);
    const float infinite[] = { 0.5f, -kInf, 0.5f };
    EXPECT_EQ (largestMagnitude (infinite, 3), kInf);
}
