/*
 * Checks the FFT-based cross-correlation object against sums computed directly in double. Tests
 * create it for a maximum signal length, then pass two signals and their lengths to compute, which
 * writes lenA + lenB - 1 lags starting at -(lenB - 1). The remaining tests cover the normalised
 * mode, refused arguments and allocation failure. CcfHolder frees the object at the end of a test,
 * even when an assertion leaves early.
 */
#include "engine/foundation/CtvkfCcf_If.h"
#include "engine/foundation/VectorKernelTable.h"
#include "support/AllocationProbe.h"
#include "support/RandomFloats.h"

#include <gtest/gtest.h>

#include <cmath>
#include <new>
#include <vector>

namespace
{
struct CcfHolder
{
    CtvkfCcf_If* ccf = nullptr;
    ~CcfHolder() { destroyCcf (&ccf); }
};

// r(k) = sum of a[m + k] b[m] for k = -(lenB - 1) .. lenA - 1, in double.
std::vector<double> directCorrelation (const std::vector<float>& a, const std::vector<float>& b)
{
    // Lag 0 lands at index lenB - 1, and the range test on m + k treats samples outside a as zero.
    const int lenA = static_cast<int> (a.size()), lenB = static_cast<int> (b.size());
    std::vector<double> r;
    for (int k = -(lenB - 1); k <= lenA - 1; ++k)
    {
        double sum = 0;
        for (int m = 0; m < lenB; ++m)
            if (m + k >= 0 && m + k < lenA)
                sum += double (a[m + k]) * b[m];
        r.push_back (sum);
    }
    return r;
}

// Runs compute with one spare element after the output. That element must still hold 42 afterwards
// and is then dropped, so callers get exactly the lags.
std::vector<float> correlate (CtvkfCcf_If& ccf, const std::vector<float>& a, const std::vector<float>& b)
{
    const int lengths[2] = { static_cast<int> (a.size()), static_cast<int> (b.size()) };
    std::vector<float> out (a.size() + b.size(), 42.0f);
    EXPECT_TRUE (ccf.compute (out.data(), a.data(), b.data(), lengths));
    EXPECT_EQ (out.back(), 42.0f) << "writes lenA + lenB - 1 values";
    out.pop_back();
    return out;
}
} // namespace

TEST (Ccf, CreateChoosesTheFftSizeAndRefusesBadSizes)
{
    // The expected size is the smallest power of two that holds 2n - 1 lags, with 4 as the
    // minimum: 300 needs 599 and gets 1024, 256 needs 511 and gets 512, 1 still gets 4.
    for (auto [n, size] : { std::pair { 300, 1024 }, { 256, 512 }, { 1, 4 }, { 2, 4 }, { 3, 8 } })
    {
        CcfHolder h;
        ASSERT_EQ (createCcf (&h.ccf, n, false), EngineStatus::Ok);
        EXPECT_EQ (h.ccf->getFftSize(), size) << "n = " << n;
    }
    for (int n : { 0, -5, (1 << 28) + 1 })
    {
        CtvkfCcf_If* ccf = nullptr;
        EXPECT_EQ (createCcf (&ccf, n, false), EngineStatus::InvalidArgument);
        EXPECT_EQ (ccf, nullptr);
    }
    EXPECT_EQ (createCcf (nullptr, 4, false), EngineStatus::InvalidArgument);
    EXPECT_EQ (destroyCcf (nullptr), EngineStatus::InvalidArgument);
}

TEST (Ccf, SmallExamples)
{
    CcfHolder h;
    ASSERT_EQ (createCcf (&h.ccf, 3, false), EngineStatus::Ok);
    const auto same = correlate (*h.ccf, { 1, 2, 3 }, { 1, 2, 3 });
    // Lag -2 pairs a[0] with b[2], giving 3; lag -1 gives 1*2 + 2*3 = 8; lag 0 gives 1 + 4 + 9 =
    // 14. Equal inputs make the result symmetric.
    const float expected[] = { 3, 8, 14, 8, 3 };
    for (int i = 0; i < 5; ++i)
        EXPECT_NEAR (same[i], expected[i], 1e-5);

    // The ones sit at a[0] and b[2], so they meet where 2 + k = 0, which is the first output.
    const auto shifted = correlate (*h.ccf, { 1, 0, 0 }, { 0, 0, 1 });
    EXPECT_NEAR (shifted[0], 1.0, 1e-6) << "lag -2";
    for (int i = 1; i < 5; ++i)
        EXPECT_NEAR (shifted[i], 0.0, 1e-6);

    const auto single = correlate (*h.ccf, { 2 }, { 3 });
    EXPECT_NEAR (single[0], 6.0, 1e-5);
}

TEST (Ccf, MatchesADirectCorrelationForEqualAndUnequalLengths)
{
    CcfHolder h;
    ASSERT_EQ (createCcf (&h.ccf, 300, false), EngineStatus::Ok);
    const std::pair<int, int> lengths[] = { { 300, 300 }, { 2, 4 }, { 4, 2 }, { 300, 17 }, { 17, 300 }, { 1, 300 }, { 128, 128 } };
    unsigned seed = 1;
    for (auto [lenA, lenB] : lengths)
    {
        const auto a = randomFloats (lenA, seed++), b = randomFloats (lenB, seed++);
        const auto got = correlate (*h.ccf, a, b);
        const auto expected = directCorrelation (a, b);
        // FFT rounding error spreads over all lags, so the tolerance follows the largest value and
        // not the one being compared; small values near the ends would otherwise fail.
        double scale = 0;
        for (double v : expected)
            scale = std::max (scale, std::fabs (v));
        for (std::size_t i = 0; i < expected.size(); ++i)
            ASSERT_NEAR (got[i], expected[i], 1e-5 * (1 + scale)) << lenA << " x " << lenB << " at " << i;
    }
}

TEST (Ccf, NormalisedCorrelation)
{
    CcfHolder h;
    ASSERT_EQ (createCcf (&h.ccf, 64, true), EngineStatus::Ok);
    const auto x = randomFloats (50, 9);
    const auto r = correlate (*h.ccf, x, x);
    double mean = 0, sumSq = 0;
    for (float v : x)
    {
        mean += v;
        sumSq += double (v) * v;
    }
    // The variance divides by 49, while the expected value divides by 50 times that variance. The
    // mean is not removed from the products themselves, so lag 0, at index 49, need not be 1.
    mean /= 50;
    double var = 0;
    for (float v : x)
        var += (v - mean) * (v - mean);
    var /= 49;
    EXPECT_NEAR (r[49], sumSq / (50 * var), 1e-4);

    // A constant signal has no deviation: every value is 0, never inf or NaN.
    const auto flat = correlate (*h.ccf, std::vector<float> (20, 0.5f), x);
    for (float v : flat)
        EXPECT_EQ (v, 0.0f);
    // A single sample also has no deviation, so its normalised result is 0.
    const auto one = correlate (*h.ccf, { 1.0f }, { 2.0f });
    EXPECT_EQ (one[0], 0.0f);
}

TEST (Ccf, RefusesLengthsOutOfRange)
{
    CcfHolder h;
    ASSERT_EQ (createCcf (&h.ccf, 8, false), EngineStatus::Ok);
    // The arrays are longer than the limit of 8, so the length 9 cases are refused for the limit
    // and not for lack of data.
    std::vector<float> a (16, 1.0f), out (40, 42.0f);
    for (auto [lenA, lenB] : { std::pair { 0, 4 }, { 4, 0 }, { 9, 4 }, { 4, 9 }, { -1, 3 } })
    {
        const int lengths[2] = { lenA, lenB };
        EXPECT_FALSE (h.ccf->compute (out.data(), a.data(), a.data(), lengths));
    }
    EXPECT_EQ (out[0], 42.0f);
    const int fine[2] = { 8, 8 };
    EXPECT_TRUE (h.ccf->compute (nullptr, a.data(), a.data(), fine)) << "a null dst writes nothing";
}

TEST (Ccf, EveryFailingAllocationOfCreateLeaksNothing)
{
    initVectorLibrary (VectorLibraryLevel::Best);
    for (int k = 1;; ++k)
    {
        AllocationProbe probe (k);
        CtvkfCcf_If* ccf = nullptr;
        bool failed = false;
        try
        {
            EXPECT_EQ (createCcf (&ccf, 100, true), EngineStatus::Ok);
        }
        catch (const std::bad_alloc&)
        {
            failed = true;
            EXPECT_EQ (ccf, nullptr);
        }
        // After a failed create the handle is still null, and on the last pass this call frees the
        // finished object before the block count is read.
        destroyCcf (&ccf);
        EXPECT_EQ (probe.liveBlocks(), 0) << "failing call " << k;
        if (! failed)
            break;
    }
}
