/*
 * Tests the bare in-place real FFT, which works on a caller's array and on two caller-owned
 * tables. RealFft keeps those tables together for one size, so repeated transforms reuse them.
 * Spectra are packed: element 0 is the DC value, element 1 the Nyquist value, and real and
 * imaginary pairs follow from bin 1. Accuracy is measured against double-precision DFTs with a
 * bound that grows with the order.
 */
#include "engine/foundation/GenericRealFft.h"
#include "support/ReferenceDft.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace
{
// A real FFT of one size with its own tables.
struct RealFft
{
    // Both tables start zeroed and are sized by the library's helpers for this n. They belong to
    // that size and must stay alive between calls to be reused.
    explicit RealFft (int size)
        : n (size), ip (static_cast<std::size_t> (realFftBitReversalInts (size)), 0),
          w (static_cast<std::size_t> (realFftTableFloats (size)), 0.0f)
    {
    }
    void forward (std::vector<float>& a) { realFFT (n, 1, a.data(), ip.data(), w.data()); }
    void inverse (std::vector<float>& a) { realFFT (n, -1, a.data(), ip.data(), w.data()); }
    int n;
    std::vector<int> ip;
    std::vector<float> w;
};

std::vector<double> randomSignal (int n, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<double> d (-1.0, 1.0);
    std::vector<double> x (static_cast<std::size_t> (n));
    for (double& v : x)
        v = static_cast<float> (d (rng)); // exactly representable in float
    return x;
}

// Relative RMS error allowed for a transform of 2^order points: single-precision rounding
// grows with the number of passes. (Measured: 1.9e-8 at 4 points, 1.4e-7 at 32768.)
double bound (int order) { return 3e-8 * order; }
} // namespace

TEST (GenericRealFft, ImpulseAndSineAtEightPoints)
{
    RealFft fft (8);
    std::vector<float> impulse { 1, 0, 0, 0, 0, 0, 0, 0 };
    fft.forward (impulse);
    EXPECT_EQ (impulse, (std::vector<float> { 1, 1, 1, 0, 1, 0, 1, 0 }));

    std::vector<float> sine (8);
    for (int j = 0; j < 8; ++j)
        sine[j] = static_cast<float> (std::sin (2 * M_PI * j / 8));
    fft.forward (sine);
    // One sine cycle lies in bin 1, whose imaginary part is element 3. With the forward kernel
    // exp(-i...) it is -n/2 = -4; the opposite sign convention would give +4.
    for (int i = 0; i < 8; ++i)
        EXPECT_NEAR (sine[i], i == 3 ? -4.0 : 0.0, 1e-6) << "element " << i;
}

TEST (GenericRealFft, MatchesADoublePrecisionDftFrom4To32768Points)
{
    for (int order = 2; order <= 15; ++order)
    {
        const int n = 1 << order;
        const auto x = randomSignal (n, static_cast<unsigned> (order));
        // The direct DFT takes n * n steps, about 10^9 at 32768 points, so larger sizes use the
        // fast reference.
        const auto expected = reference::packed (n <= 512 ? reference::directDft (x) : reference::fastDft (x));
        RealFft fft (n);
        std::vector<float> a (x.begin(), x.end());
        fft.forward (a);
        const double error = reference::relativeRmsError (a, expected);
        EXPECT_LT (error, bound (order)) << "n = " << n;

        // The inverse gives n/2 times the signal.
        fft.inverse (a);
        std::vector<double> scaled (x);
        // This factor is half that of the FFT objects' inverse, which returns the full transform
        // size times the frame.
        for (double& v : scaled)
            v *= n / 2;
        // Two transforms add their rounding errors, hence twice the bound.
        EXPECT_LT (reference::relativeRmsError (a, scaled), 2 * bound (order)) << "round trip n = " << n;
    }
}

TEST (GenericRealFft, TablesAreBuiltOnceAndReused)
{
    RealFft fft (1024);
    const auto x = randomSignal (1024, 5);
    std::vector<float> first (x.begin(), x.end()), second (x.begin(), x.end());
    fft.forward (first);
    const std::vector<float> tables = fft.w;
    fft.forward (second);
    EXPECT_EQ (fft.w, tables);
    // Compares bits, so even a last-digit difference between the first and the later run would
    // fail.
    EXPECT_EQ (std::memcmp (first.data(), second.data(), first.size() * sizeof (float)), 0);
}

TEST (GenericRealFft, SizeHelpers)
{
    EXPECT_EQ (log2Ceil (8), 3);
    EXPECT_EQ (log2Ceil (9), 4);
    EXPECT_EQ (log2Ceil (1), 0);
    EXPECT_EQ (log2Ceil (1 << 30), 30);
    EXPECT_EQ (nextPowerOfTwo (600), 1024);
    EXPECT_EQ (nextPowerOfTwo (512), 512);
    EXPECT_EQ (nextPowerOfTwo (0), 1);
    EXPECT_EQ (nextPowerOfTwo (1 << 30), 1 << 30);
    // The next power would be 2^31, which does not fit an int, so 0 reports that there is none.
    EXPECT_EQ (nextPowerOfTwo ((1 << 30) + 1), 0);
}
