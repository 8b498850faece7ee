/*
 * Compares the vectorised phase wrapping and complex multiply-accumulate with the generic
 * versions, which serve as the reference. Wrapping may differ at one narrowly defined kind of
 * input, and a shared helper checks that for both widths. The multiply-accumulate must match bit
 * for bit. Lengths are varied so that whole vectors and leftover elements are both exercised, with
 * extra elements at the end to reveal writes past the requested count.
 */
#include "engine/foundation/CpuFeatures.h"
#include "engine/foundation/GenericVectorOps.h"
#include "engine/foundation/VectorisedPhaseOps.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace
{
using WrapFn = void (*) (float*, const float*, int);

// Level 6 is the AVX level, and -1 sets no limit. The 8-wide test must ask first, since running
// AVX instructions without support would crash the process.
bool avxUsable() { return selectVectorLibraryLevel (readProcessorFeatures(), -1) == 6; }

// Every result equals the generic one, except where the quotient is exactly a negative
// whole number: there it is 2 pi lower.
void expectWrapLikeGeneric (WrapFn wrap, const char* name)
{
    std::vector<float> in;
    for (float x = -50.0f; x <= 50.0f; x = std::nextafter (x, 100.0f) + 0.0007f)
        in.push_back (x);
    in.push_back (GenericVectorOps::pi);
    in.push_back (-GenericVectorOps::pi);
    // 1e12 divided by 2 pi is about 1.6e11, beyond the range of a 32-bit integer.
    in.push_back (1e12f);
    in.push_back (-3e9f);
    std::vector<float> expected (in.size()), got (in.size());
    GenericVectorOps::wrapPhase (expected.data(), in.data(), static_cast<int> (in.size()));
    wrap (got.data(), in.data(), static_cast<int> (in.size()));
    int differences = 0;
    for (std::size_t i = 0; i < in.size(); ++i)
    {
        if (got[i] == expected[i])
            continue;
        // Recomputes the quotient in float to prove that a mismatch is the permitted one. For an
        // input of pi it is 2 pi * (-1 / 2 pi) = -1, a negative whole number.
        const float q = (in[i] + GenericVectorOps::pi) * GenericVectorOps::minusInverseTwoPi;
        ASSERT_TRUE (q < 0 && q == std::floor (q)) << name << " at " << in[i];
        EXPECT_FLOAT_EQ (got[i], expected[i] - GenericVectorOps::twoPi) << name;
        ++differences;
    }
    // Within the sweep such quotients, -1 to -8, arise only around pi, 3 pi and so on up to 15 pi,
    // so mismatches must stay rare.
    EXPECT_LT (differences, 20) << name;

    // pi wraps to -pi in the vector form; in place and every tail length.
    for (int n = 0; n <= 19; ++n)
    {
        // The extra last element keeps the value 42 unless the wrap writes past n. Lengths 0 to 19
        // cover every remainder for both 4 and 8 lanes.
        std::vector<float> data (static_cast<std::size_t> (n) + 1, 42.0f), reference (static_cast<std::size_t> (n));
        for (int i = 0; i < n; ++i)
            data[i] = reference[i] = 0.37f * static_cast<float> (i * i) - 20.0f;
        GenericVectorOps::wrapPhase (reference.data(), reference.data(), n);
        wrap (data.data(), data.data(), n);
        // No exception is allowed here, so the inputs chosen above must not land on an exact
        // negative quotient.
        for (int i = 0; i < n; ++i)
            ASSERT_EQ (data[i], reference[i]) << name << " n=" << n << " i=" << i;
        EXPECT_EQ (data[n], 42.0f);
    }
}
} // namespace

TEST (VectorisedPhaseOps, WrapPhase4WideMatchesGenericButForExactNegativeQuotients)
{
    expectWrapLikeGeneric (VectorisedPhaseOps::wrapPhase4Wide, "4-wide");
    float pi = GenericVectorOps::pi, out[4];
    const float four[4] = { pi, pi, pi, pi };
    VectorisedPhaseOps::wrapPhase4Wide (out, four, 4);
    EXPECT_EQ (out[0], -pi);
}

TEST (VectorisedPhaseOps, WrapPhase8WideMatchesGenericButForExactNegativeQuotients)
{
    if (! avxUsable())
        GTEST_SKIP() << "no usable AVX";
    expectWrapLikeGeneric (VectorisedPhaseOps::wrapPhase8Wide, "8-wide");
}

TEST (VectorisedPhaseOps, ComplexMultiplyAccumulateIsBitIdenticalToGeneric)
{
    std::mt19937 rng (3);
    std::uniform_real_distribution<float> d (-3.0f, 3.0f);
    for (int pairs = -1; pairs <= 11; ++pairs)
    {
        // Counts of -1 and 0 must leave the accumulator untouched. The two additional floats form
        // one more pair: with 3 pairs, elements 6 and 7 must keep their values.
        const std::size_t floats = static_cast<std::size_t> (pairs > 0 ? 2 * pairs : 0);
        std::vector<float> a (floats + 2), b (floats + 2), acc (floats + 2);
        for (std::size_t i = 0; i < floats + 2; ++i)
        {
            a[i] = d (rng);
            b[i] = d (rng);
            acc[i] = d (rng);
        }
        std::vector<float> expected = acc;
        GenericVectorOps::complexMultiplyAccumulate (expected.data(), a.data(), b.data(), pairs);
        VectorisedPhaseOps::complexMultiplyAccumulate4Wide (acc.data(), a.data(), b.data(), pairs);
        // Comparing bytes is stricter than ==, as it also tells -0 from +0.
        EXPECT_EQ (std::memcmp (acc.data(), expected.data(), acc.size() * sizeof (float)), 0) << "pairs " << pairs;
    }
}
