/*
 * Checks that the 4-wide and 8-wide forms of two envelope kernels, raising and smoothing, give the
 * same bits as their scalar "Rest" routines. Each test builds a list of widths the processor can
 * run, then feeds every length in the table to a kernel and to the scalar reference with identical
 * seeded data. The kernels write into their arguments, so each side works on its own copy.
 */
#include "engine/foundation/CpuFeatures.h"
#include "engine/stretch/formant/SpectralEnvelopeRounds.h"
#include "engine/foundation/support/RandomFloats.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace
{
bool avxUsable() { return selectVectorLibraryLevel (readProcessorFeatures(), -1) == 6; }

// Compares bytes rather than values, so -0.0f and 0.0f count as different, which a float
// comparison would miss.
bool sameBits (const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp (a.data(), b.data(), sizeof (float) * a.size()) == 0;
}

// Lengths around both vector widths and the envelope's own frame sizes, with ties between the
// log magnitudes and the envelope (where the maximum's choice matters) and signed zeros.
const int lengths[] = { 1, 3, 4, 5, 7, 8, 9, 15, 16, 17, 255, 1024 };

struct RaiseCase
{
    std::vector<float> x, envelope;
    float largest = 0.0f;
};

RaiseCase raised (float (*raise) (float*, float*, float, int), int n, unsigned seed)
{
    // The envelope range is eight times that of x, so after scaling by 0.125 both span -55 to 10
    // and either side can win.
    RaiseCase c { randomFloats (n, seed, -55.0f, 10.0f), randomFloats (n, seed + 1, -440.0f, 80.0f) };
    // Multiplying by 8 and then by 0.125 is exact in binary floats: x = -3.3f comes back bit for
    // bit, giving a true tie. Index 1 is never touched here, which leaves it free for the signed
    // zeros.
    for (int i = 0; i < n; i += 3)
        c.envelope[static_cast<std::size_t> (i)] = c.x[static_cast<std::size_t> (i)] * 8.0f; // equal once scaled
    if (n > 1)
    {
        c.x[1] = -0.0f;
        c.envelope[1] = 0.0f;
    }
    c.largest = raise (c.x.data(), c.envelope.data(), 0.125f, n);
    return c;
}

// The one-at-a-time rest from the first element is the reference.
float raiseOneByOne (float* x, float* envelope, float scale, int n)
{
    // Negative infinity as the starting maximum lets any finite element replace it.
    return SpectralEnvelopeRounds::raiseToEnvelopeRest (x, envelope, scale, 0, n, -HUGE_VALF);
}

void smoothOneByOne (float* cepstrum, float* smoothed, const float* lifter, int n)
{
    SpectralEnvelopeRounds::smoothTowardsRest (cepstrum, smoothed, lifter, 0, n);
}
} // namespace

TEST (SpectralEnvelopeRounds, EveryWidthRaisesLikeTheElementByElementForm)
{
    std::vector<float (*) (float*, float*, float, int)> widths { SpectralEnvelopeRounds::raiseToEnvelope4Wide };
    // Running the 8-wide form without processor support would crash the test, so such machines
    // check only the 4-wide one.
    if (avxUsable())
        widths.push_back (SpectralEnvelopeRounds::raiseToEnvelope8Wide);
    for (const int n : lengths)
        for (auto* raise : widths)
        {
            // Both calls use the same seed and so start from equal inputs.
            const RaiseCase expected = raised (raiseOneByOne, n, 7u + static_cast<unsigned> (n));
            const RaiseCase got = raised (raise, n, 7u + static_cast<unsigned> (n));
            EXPECT_TRUE (sameBits (got.x, expected.x)) << n;
            EXPECT_TRUE (sameBits (got.envelope, expected.envelope)) << n;
            EXPECT_EQ (got.largest, expected.largest) << n;
            EXPECT_GE (got.largest, 0.0f) << n; // x ends at or above the envelope everywhere
        }
}

TEST (SpectralEnvelopeRounds, EveryWidthSmoothsLikeTheElementByElementForm)
{
    std::vector<void (*) (float*, float*, const float*, int)> widths { SpectralEnvelopeRounds::smoothTowards4Wide };
    if (avxUsable())
        widths.push_back (SpectralEnvelopeRounds::smoothTowards8Wide);
    for (const int n : lengths)
        for (auto* smooth : widths)
        {
            const auto seed = 100u + static_cast<unsigned> (n);
            const std::vector<float> lifter = randomFloats (n, seed + 2, 0.0f, 1.0f);
            std::vector<float> cepstrum = randomFloats (n, seed, -30.0f, 30.0f), smoothed = randomFloats (n, seed + 1, -30.0f, 30.0f);
            // Copied before the call below overwrites both buffers.
            std::vector<float> expectedCepstrum = cepstrum, expectedSmoothed = smoothed;
            smooth (cepstrum.data(), smoothed.data(), lifter.data(), n);
            smoothOneByOne (expectedCepstrum.data(), expectedSmoothed.data(), lifter.data(), n);
            EXPECT_TRUE (sameBits (cepstrum, expectedCepstrum)) << n;
            // Both buffers must end up equal, so the cepstrum just checked serves as the reference
            // for smoothed.
            EXPECT_TRUE (sameBits (smoothed, cepstrum)) << n;
        }
}
