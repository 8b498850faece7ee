// Runs the table's contract at the level named by PLV_VECTOR_LEVEL (default 0). Each level
// runs in a process of its own, since a process can only lower its level.
#include "engine/foundation/VectorKernelTable.h"
#include "support/RandomFloats.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <vector>

namespace
{
constexpr float pi = 3.1415927f;

// A missing variable gives level 0, and atoi also returns 0 for text that does not start with a
// number.
int requestedLevel()
{
    const char* text = std::getenv ("PLV_VECTOR_LEVEL");
    return text != nullptr ? std::atoi (text) : 0;
}

// Puts the process at the requested level before each test and skips the test when that level was
// not reached, so one set of tests serves all levels. The reference vk is bound while the fixture
// is constructed, before SetUp runs; it relies on get() returning the same object that
// initialisation fills.
class TableAtLevel : public ::testing::Test
{
protected:
    void SetUp() override
    {
        initVectorLibrary (requestedLevel());
        if (getVectorLibraryLevel() != requestedLevel())
            GTEST_SKIP() << "level " << requestedLevel() << " is not available here";
    }
    const VectorKernelTable& vk = VectorKernelTable::get();
};

// Relative closeness for single-precision results of short sums and elementary functions.
void expectClose (double expected, float actual, const char* what, int n)
{
    // The 1 + |expected| term keeps the tolerance usable near zero. The division n / 16 is in
    // integers, so the factor stays 1 up to n = 15 and reaches 4 at n = 48, allowing for error
    // that builds up in longer sums. Element-wise checks pass 1, as nothing accumulates there.
    const double tolerance = 4e-6 * (1.0 + std::fabs (expected)) * (1 + n / 16);
    EXPECT_NEAR (actual, expected, tolerance) << what << " n=" << n;
}
} // namespace

TEST_F (TableAtLevel, EveryEntryIsFilled)
{
    // Reads the table as a plain array of pointers. This works only while its members are all
    // function pointers of pointer size; a member of another kind would break the walk and the
    // count.
    const auto* entries = reinterpret_cast<const void* const*> (&vk);
    for (std::size_t i = 0; i < sizeof (VectorKernelTable) / sizeof (void*); ++i)
        EXPECT_NE (entries[i], nullptr) << "entry " << i;
    // Bins are stored as interleaved pairs, so bin 3 has its real part at 6 and its imaginary part
    // at 7.
    EXPECT_EQ (vk.realIndex (3), 6);
    EXPECT_EQ (vk.imagIndex (3), 7);
    vk.spareNoOp();
}

TEST_F (TableAtLevel, AllocFloatsIsAlignedForTheLevel)
{
    const int level = getVectorLibraryLevel();
    // Level 6 needs 32-byte alignment, levels 3 to 5 need 16 and lower ones 8.
    const std::uintptr_t alignment = level == 6 ? 32 : level >= 3 ? 16 : 8;
    for (int count : { 0, 1, 7, 1000 })
    {
        float* p = vk.allocFloats (count);
        EXPECT_EQ (reinterpret_cast<std::uintptr_t> (p) % alignment, 0u);
        vk.freeAndNull (reinterpret_cast<void**> (&p));
        EXPECT_EQ (p, nullptr);
        // The pointer is already null here, so this second call checks that freeing nothing is
        // accepted.
        vk.freeAndNull (reinterpret_cast<void**> (&p));
    }
    EXPECT_THROW (vk.allocFloats (-1), std::bad_alloc);
}

// Element-wise entries and reductions against a double-precision reference, over the
// lengths where vector kernels have tails and at offsets that break alignment.
TEST_F (TableAtLevel, MatchesAReferenceOverLengthsAndOffsets)
{
    // Takes each length from 1 to 20, then steps by 7 through 27, 34 and on to 62, which mixes
    // full vector blocks with different remainders at little cost.
    for (int n = 1; n <= 67; n += (n < 20 ? 1 : 7))
        for (int offset = 0; offset < 3; ++offset)
        {
            // The arrays hold offset extra elements, so x and y still have n valid ones after the
            // shift. Values in a take both signs, which abs and the thresholds need, while b stays
            // at 0.5 or above so that division is well behaved.
            const auto a = randomFloats (n + offset, 10u + static_cast<unsigned> (n), -2.0f, 2.0f);
            const auto b = randomFloats (n + offset, 99u + static_cast<unsigned> (n), 0.5f, 3.0f);
            const float* x = a.data() + offset;
            const float* y = b.data() + offset;

            // Gives the operation a fresh copy of x to change, then compares it element by element
            // with the reference, which gets the original x[i] and y[i] as doubles. Operations
            // therefore cannot affect one another.
            auto run = [&] (auto op, auto reference, const char* what) {
                std::vector<float> d (a.begin() + offset, a.end());
                op (d.data());
                for (int i = 0; i < n; ++i)
                    expectClose (reference (x[i], y[i]), d[i], what, 1);
            };
            run ([&] (float* d) { vk.addInPlace (d, y, n); }, [] (double p, double q) { return p + q; }, "add");
            run ([&] (float* d) { vk.subtractInPlace (d, y, n); }, [] (double p, double q) { return p - q; }, "sub");
            run ([&] (float* d) { vk.multiplyInPlace (d, y, n); }, [] (double p, double q) { return p * q; }, "mul");
            run ([&] (float* d) { vk.divideInPlace (d, y, n); }, [] (double p, double q) { return p / q; }, "div");
            run ([&] (float* d) { vk.addConstInPlace (d, 0.75f, n); }, [] (double p, double) { return p + 0.75; }, "addConst");
            run ([&] (float* d) { vk.multiplyConstInPlace (d, -1.5f, n); }, [] (double p, double) { return -1.5 * p; }, "mulConst");
            run ([&] (float* d) { vk.addProduct (d, y, y, n); }, [] (double p, double q) { return p + q * q; }, "addProduct");
            run ([&] (float* d) { vk.maxEveryInPlace (d, y, n); }, [] (double p, double q) { return p > q ? p : q; }, "maxEvery");
            run ([&] (float* d) { vk.absInPlace (d, n); }, [] (double p, double) { return std::fabs (p); }, "abs");
            run ([&] (float* d) { vk.expInPlace (d, n); }, [] (double p, double) { return std::exp (p); }, "exp");
            // The absolute value comes first because x also has negative elements, for which a
            // square root would be NaN.
            run ([&] (float* d) { vk.absInPlace (d, n); vk.sqrtInPlace (d, n); },
                 [] (double p, double) { return std::sqrt (std::fabs (p)); }, "sqrt");
            // Elements below 0.1, including the negative ones, are replaced by 0.1 before the
            // logarithm, so the result never drops below ln(0.1).
            run ([&] (float* d) { vk.lnWithFloor (d, 0.1f, 0.1f, n); },
                 [] (double p, double) { return std::log (p < 0.1f ? 0.1f : p); }, "lnWithFloor");
            run ([&] (float* d) { vk.thresholdLessThanValue (d, 0.0f, -9.0f, n); },
                 [] (double p, double) { return p < 0 ? -9.0 : p; }, "thresholdLess");
            run ([&] (float* d) { vk.thresholdGreaterThanValue (d, 0.0f, 9.0f, n); },
                 [] (double p, double) { return p > 0 ? 9.0 : p; }, "thresholdGreater");
            run ([&] (float* d) { vk.zero (d, n); }, [] (double, double) { return 0.0; }, "zero");

            std::vector<float> s (static_cast<std::size_t> (n)), c (static_cast<std::size_t> (n));
            vk.sinCos (s.data(), c.data(), x, n);
            for (int i = 0; i < n; ++i)
            {
                expectClose (std::sin (double (x[i])), s[i], "sin", 1);
                expectClose (std::cos (double (x[i])), c[i], "cos", 1);
            }

            // The reference sums are kept in double, so their own rounding stays far below the
            // tolerance.
            double sum = 0, sumSq = 0, dot = 0;
            for (int i = 0; i < n; ++i)
            {
                sum += x[i];
                sumSq += double (x[i]) * x[i];
                dot += double (x[i]) * y[i];
            }
            float r = 0;
            vk.mean (x, &r, n);
            expectClose (sum / n, r, "mean", n);
            vk.rms (x, &r, n);
            expectClose (std::sqrt (sumSq / n), r, "rms", n);
            vk.dotProduct (x, y, &r, n);
            expectClose (dot, r, "dot", n);
            // The deviation divides by n - 1, so the reference formula has no value for one
            // element. That case has its own check in the empty-length test.
            if (n >= 2)
            {
                vk.stdDev (x, &r, n);
                double m = sum / n, ss = 0;
                for (int i = 0; i < n; ++i)
                    ss += (x[i] - m) * (x[i] - m);
                expectClose (std::sqrt (ss / (n - 1)), r, "stdDev", n);
            }
            // Starts outside the valid range, so an index that is never written is caught.
            int at = -1;
            vk.maxWithIndex (x, &r, &at, n);
            ASSERT_GE (at, 0);
            ASSERT_LT (at, n);
            // Checks that value and index belong together without demanding a certain index,
            // because levels may pick different elements among equal ones. The loop below then
            // shows that no element is larger.
            EXPECT_EQ (r, x[at]);
            for (int i = 0; i < n; ++i)
                EXPECT_LE (x[i], r);
            vk.minWithIndex (x, &r, &at, n);
            EXPECT_EQ (r, x[at]);
            for (int i = 0; i < n; ++i)
                EXPECT_GE (x[i], r);
        }
}

TEST_F (TableAtLevel, SpectralEntriesMatchAReference)
{
    for (int pairs = 1; pairs <= 33; ++pairs)
    {
        const int n = 2 * pairs;
        const auto a = randomFloats (n, 7u + static_cast<unsigned> (pairs), -2.0f, 2.0f);
        const auto b = randomFloats (n, 70u + static_cast<unsigned> (pairs), -2.0f, 2.0f);
        const auto original = a;

        // One spare element behind each result catches a write past the last pair.
        std::vector<float> mag (static_cast<std::size_t> (pairs) + 1, 42.0f);
        std::vector<float> ph (static_cast<std::size_t> (pairs) + 1, 42.0f);
        vk.magnitude (mag.data(), a.data(), pairs);
        vk.phase (ph.data(), a.data(), pairs);
        EXPECT_EQ (a, original) << "the source must not be written";
        EXPECT_EQ (mag[pairs], 42.0f);
        // Element 1 of the packed spectrum is a separate real value, so it must not enter the
        // first magnitude. The first phase is pi whatever the sign of a[0].
        EXPECT_EQ (mag[0], std::fabs (a[0]));
        EXPECT_EQ (ph[0], pi);
        for (int k = 1; k < pairs; ++k)
        {
            expectClose (std::hypot (double (a[2 * k]), double (a[2 * k + 1])), mag[k], "magnitude", 1);
            expectClose (std::atan2 (double (a[2 * k + 1]), double (a[2 * k])), ph[k], "phase", 1);
        }

        std::vector<float> product = a;
        product.push_back (42.0f);
        vk.multiplyPackedInPlace (product.data(), b.data(), pairs);
        // Starting from 1 tells adding apart from overwriting, and the last element serves as a
        // guard.
        std::vector<float> acc (static_cast<std::size_t> (n) + 1, 1.0f);
        vk.complexMultiplyAccumulate (acc.data(), a.data(), b.data(), pairs);
        EXPECT_EQ (product[n], 42.0f);
        EXPECT_EQ (acc[n], 1.0f);
        // The first pair multiplies as two separate reals. For (2, 3) and (4, 5) the result is (8,
        // 15), where a complex product would give (-7, 22). The loop after this one uses the
        // complex rule from pair 1 on.
        for (int e = 0; e < 2; ++e)
        {
            if (e >= n)
                break;
            expectClose (double (a[e]) * b[e], product[e], "packed real", 1);
            expectClose (1.0 + double (a[e]) * b[e], acc[e], "accumulate real", 1);
        }
        for (int k = 1; k < pairs; ++k)
        {
            const double re = double (a[2 * k]) * b[2 * k] - double (a[2 * k + 1]) * b[2 * k + 1];
            const double im = double (a[2 * k]) * b[2 * k + 1] + double (a[2 * k + 1]) * b[2 * k];
            expectClose (re, product[2 * k], "packed re", 2);
            expectClose (im, product[2 * k + 1], "packed im", 2);
            expectClose (1.0 + re, acc[2 * k], "accumulate re", 2);
            expectClose (1.0 + im, acc[2 * k + 1], "accumulate im", 2);
        }

        std::vector<float> sum = a;
        // Addition works per component, so the first pair needs no special case here.
        vk.complexAddInPlace (sum.data(), b.data(), pairs);
        for (int i = 0; i < n; ++i)
            expectClose (double (a[i]) + b[i], sum[i], "complexAdd", 1);
    }
}

TEST_F (TableAtLevel, MagnitudeAndPhaseWorkInPlace)
{
    // The 99 in element 1 would show up in the first magnitude if it were treated as an imaginary
    // part. Results shrink to half the length, so m[1] replaces that 99 while later pairs are
    // still to be read.
    std::vector<float> spectrum { -3.0f, 99.0f, 3.0f, 4.0f, 0.0f, -1.0f, -1.0f, 0.0f };
    std::vector<float> m = spectrum;
    vk.magnitude (m.data(), m.data(), 4);
    EXPECT_EQ (m[0], 3.0f);
    expectClose (5.0, m[1], "in-place magnitude", 1);
    expectClose (1.0, m[2], "in-place magnitude", 1);
    std::vector<float> p = spectrum;
    vk.phase (p.data(), p.data(), 4);
    EXPECT_EQ (p[0], pi);
    expectClose (-pi / 2, p[2], "phase of (0, -1) follows the sign of im", 1);
    // A zero imaginary part beside a negative real part has to give +pi, not -pi.
    expectClose (pi, p[3], "phase of (-1, 0)", 1);
}

TEST_F (TableAtLevel, EmptyLengthsWriteZeroResultsAndTouchNothingElse)
{
    float data[4] = { 5, 6, 7, 8 };
    float result = 123.0f;
    int index = 77;
    for (int n : { 0, -3 })
    {
        // The three reductions share one signature, so one loop can call them through their table
        // entries.
        for (auto reduce : { vk.mean, vk.rms, vk.stdDev })
        {
            result = 123.0f;
            reduce (data, &result, n);
            EXPECT_EQ (result, 0.0f);
        }
        result = 123.0f;
        vk.dotProduct (data, data, &result, n);
        EXPECT_EQ (result, 0.0f);
        vk.maxWithIndex (data, &result, &index, n);
        EXPECT_EQ (result, 0.0f);
        EXPECT_EQ (index, 0);
        // maxWithIndex has just set the index to 0, so without this reset a missing write by
        // minWithIndex would go unnoticed.
        index = 77;
        vk.minWithIndex (data, &result, &index, n);
        EXPECT_EQ (index, 0);

        // A single element processed by mistake would show: zero would clear canary[0], and
        // addInPlace would turn 1 into 6. The last element also covers writes further along.
        float canary[4] = { 1, 2, 3, 4 };
        vk.magnitude (canary, data, n);
        vk.phase (canary, data, n);
        vk.multiplyPackedInPlace (canary, data, n);
        vk.complexMultiplyAccumulate (canary, data, data, n);
        vk.zero (canary, n);
        vk.addInPlace (canary, data, n);
        EXPECT_EQ (canary[0], 1.0f);
        EXPECT_EQ (canary[3], 4.0f);
    }
    // With one element n - 1 is 0, so the function must return 0 and not the NaN of 0 / 0.
    result = 123.0f;
    vk.stdDev (data, &result, 1);
    EXPECT_EQ (result, 0.0f) << "stdDev of one element";
}

TEST_F (TableAtLevel, PackedSpectrumHelpers)
{
    const std::vector<float> original { 1, 2, 3, 4, 5, 6, 7, 8 };
    std::vector<float> packed = original;
    // Elements 0 and 1 are real values and keep their signs; imaginary parts begin at element 3,
    // so 4, 6 and 8 are negated.
    vk.conjugatePacked (packed.data(), 8);
    EXPECT_EQ (packed, (std::vector<float> { 1, 2, 3, -4, 5, -6, 7, -8 }));
    packed = original;
    // Three elements hold the two real values and half a pair, so there is no complete bin to
    // conjugate.
    vk.conjugatePacked (packed.data(), 3);
    EXPECT_EQ (packed, original);

    // Eight packed floats describe bins 0 to 4: five real parts but three imaginary ones, since
    // the first and last bins have none. The last bin's real value, 2, moves from packed element 1
    // to the end of re.
    std::vector<float> re (5, -1.0f), im (3, -1.0f);
    vk.unpackToSplit (re.data(), im.data(), original.data(), 8);
    EXPECT_EQ (re, (std::vector<float> { 1, 3, 5, 7, 2 }));
    EXPECT_EQ (im, (std::vector<float> { 4, 6, 8 }));
    std::vector<float> back (8, 0.0f);
    // Packing has to undo the split exactly, including putting re[4] back at element 1.
    vk.packFromSplit (back.data(), re.data(), im.data(), 8);
    EXPECT_EQ (back, original);
}

TEST_F (TableAtLevel, WrapPhaseGivesThePrincipalValue)
{
    const float in[] = { 0.0f, pi, -pi, 3.0f * pi / 2.0f, 7.5f, -20.0f };
    float out[6];
    vk.wrapPhase (out, in, 6);
    EXPECT_EQ (out[0], 0.0f);
    // The vector levels' 4- and 8-wide forms floor by truncation: at an exact tie pi comes out as -pi.
    if (getVectorLibraryLevel() == 0)
        EXPECT_NEAR (out[1], pi, 1e-6);
    else
        EXPECT_NEAR (std::fabs (out[1]), pi, 1e-6);
    // -pi and pi are the same angle, so either sign is accepted at this boundary.
    EXPECT_NEAR (std::fabs (out[2]), pi, 1e-6);
    EXPECT_NEAR (out[3], -pi / 2.0f, 1e-6);
    // One turn is taken from 7.5, leaving about 1.217; three turns are added to -20, leaving about
    // -1.150.
    EXPECT_NEAR (out[4], 7.5 - 2 * M_PI, 1e-5);
    EXPECT_NEAR (out[5], -20.0 + 6 * M_PI, 1e-5);
    for (float x = -50.0f; x < 50.0f; x += 0.173f)
    {
        float y;
        vk.wrapPhase (&y, &x, 1);
        EXPECT_GE (y, -pi - 1e-6f);
        EXPECT_LE (y, pi);
        // The remainder is the distance to the nearest multiple of 2 pi, so a value near 0 shows
        // that wrapping changed x by whole turns only. The range checks alone would accept any
        // angle between -pi and pi.
        EXPECT_NEAR (std::remainder (double (y) - x, 2 * M_PI), 0.0, 2e-5);
    }
}

TEST_F (TableAtLevel, GenericTieBreaksAndSentinels)
{
    if (getVectorLibraryLevel() != 0)
        GTEST_SKIP() << "tie-breaks differ at the vector levels";
    float value = 0;
    int index = -1;
    const float ties[] = { 1, 3, 3, 2 };
    vk.maxWithIndex (ties, &value, &index, 4);
    EXPECT_EQ (value, 3.0f);
    // Among equal maxima the later one wins, while the minimum search below reports the first of
    // its equal values, at index 1.
    EXPECT_EQ (index, 2);
    // Both values lie below -1e37, the value the search starts from, so neither replaces it and
    // the result is -1e37 with index 0. This is why the reported maximum need not be an element of
    // the input.
    const float low[] = { -1e38f, -2e38f };
    vk.maxWithIndex (low, &value, &index, 2);
    EXPECT_EQ (value, -1e37f);
    EXPECT_EQ (index, 0);
    const float mins[] = { 2, 1, 1 };
    vk.minWithIndex (mins, &value, &index, 3);
    EXPECT_EQ (value, 1.0f);
    EXPECT_EQ (index, 1);

    // Zero is raised to the floor, ln(1) is exactly 0, and NaN passes through because comparing it
    // with the floor is false.
    float logs[] = { 0.0f, 1.0f, std::numeric_limits<float>::quiet_NaN() };
    vk.lnWithFloor (logs, 1e-10f, 1e-10f, 3);
    EXPECT_FLOAT_EQ (logs[0], std::log (1e-10f));
    EXPECT_EQ (logs[1], 0.0f);
    EXPECT_TRUE (std::isnan (logs[2]));
}
