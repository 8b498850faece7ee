// The named operations every build's four-step path and passes offer, run against what they
// must achieve: permutations that are bit reversals (and so their own inverses), twiddle
// tables of the documented size, passes that leave natural order in the blocked layout.
#include "FftTestSupport.h"
#include "simd/fft_avx/FftTables.h"
#include "simd/fft_avx/FourStepFft.h"
#include "simd/fft_avx/RadixFft.h"
#include "simd/fft_sse3/FftSse3.h"
#include "simd/fft_sse42/FftSse42.h"
#include "simd/fft_sse42/FourStepSse42.h"

#include <complex>
#include <random>

using namespace ffttest;

namespace
{
// Runs the same checks over the AVX, SSE4.2 and SSE3 builds by calling their four-step and radix
// operations through one table of function pointers. Permutations act on points numbered by
// position, so the result shows where each point came from, and a second application must restore
// the input. Twiddle tables are built from a quarter-sine table before the passes that read them.
// The column passes are compared with a direct eight-point sum in double precision, and the factor
// functions with literal ranges.
struct BuildEntries
{
    const char* name;
    int groupPoints; // points per group of the blocked layout
    // Works in place on interleaved points; the arguments are data, point count and swap list.
    void (*permuteBySwapList) (float*, int, const simd::int32*);
    void (*bitReversePermute) (const float*, float*, int, const simd::int32*);
    void (*bitReversePermuteInPlace) (float*, int, const simd::int32*);
    // Takes the log2 of the point count, a quarter-sine source, the log2 of that source's circle
    // and the output, and returns the end of the region.
    float* (*makeRadixTwiddles) (int, const float*, int, float*);
    // Expects data already in bit-reversed order. The last argument selects the output layout: 0
    // leaves the blocked one, with g real parts followed by g imaginary parts.
    void (*forwardPasses) (float*, int, const float*, float*, int);
    // Writes both results through the pointers; zeros mean that the size has no four-step split.
    void (*fourStepFactors) (int, int*, int*);
    // Arguments are the data, the span (the distance in points between legs), the number of groups
    // of 8 * span points, and the twiddles.
    void (*columnRadix8Forward) (float*, int, int, const float*);
    void (*columnRadix8Inverse) (float*, int, int, const float*);
};

// Initialisation is by position, so each row must follow the field order of the struct. The two
// column passes have the same type, and the compiler would accept them swapped.
const BuildEntries builds[] = {
    { "avx", 8, simd::avx::permuteBySwapList, simd::avx::bitReversePermute, simd::avx::bitReversePermuteInPlace,
      simd::avx::makeRadixTwiddles, simd::avx::complexFftForwardPasses, simd::avx::fourStepFactors,
      simd::avx::columnRadix8Forward, simd::avx::columnRadix8Inverse },
    { "sse42", 4, simd::sse42::permuteBySwapList, simd::sse42::bitReversePermute, simd::sse42::bitReversePermuteInPlace,
      simd::sse42::makeRadixTwiddles, simd::sse42::complexFftForwardPasses, simd::sse42::fourStepFactors,
      simd::sse42::columnRadix8Forward, simd::sse42::columnRadix8Inverse },
    { "sse3", 4, simd::sse3::permuteBySwapList, simd::sse3::bitReversePermute, simd::sse3::bitReversePermuteInPlace,
      simd::sse3::makeRadixTwiddles, simd::sse3::complexFftForwardPasses, simd::sse3::fourStepFactors,
      simd::sse3::columnRadix8Forward, simd::sse3::columnRadix8Inverse },
};

// Groups of eight points stand for the AVX build here, the one row that needs a processor check. A
// further build with groups of eight would be tied to the same check.
bool runnable (const BuildEntries& b) { return b.groupPoints != 8 || __builtin_cpu_supports ("avx"); }

// Moves bit b to position bits - 1 - b: reversed (1, 12) is 2048 and reversed (6, 3) is 3.
std::int64_t reversed (std::int64_t i, int bits)
{
    std::int64_t r = 0;
    for (int b = 0; b < bits; ++b) r |= ((i >> b) & 1) << (bits - 1 - b);
    return r;
}

/// Point p holds the pair (p, -p), so a permutation's result names where each point came from.
std::vector<float> numberedPoints (int n)
{
    // Floats hold integers exactly up to 2^24, so the numbers stay distinct at the largest size
    // used, 2^19 points. Point 0 is (0, -0), and only the bitwise comparisons see that sign.
    std::vector<float> v (2 * std::size_t (n));
    for (int p = 0; p < n; ++p) v[2 * std::size_t (p)] = float (p), v[2 * std::size_t (p) + 1] = -float (p);
    return v;
}

// Position p must hold the point numbered by the reversal of p, so with 12 bits position 1 holds
// (2048, -2048). A failed ASSERT leaves this helper but not the calling test.
void expectBitReversed (const std::vector<float>& v, int bits, const char* what)
{
    for (std::int64_t p = 0; p < (std::int64_t (1) << bits); ++p)
    {
        ASSERT_EQ (v[2 * std::size_t (p)], float (reversed (p, bits))) << what << " point " << p;
        ASSERT_EQ (v[2 * std::size_t (p) + 1], -float (reversed (p, bits))) << what << " point " << p;
    }
}

TEST (FourStepEntries, SwapListPermutationIsABitReversalAndItsOwnInverse)
{
    std::vector<simd::int32> list (2048);
    simd::makeBitReverseSwapList (12, list.data());
    for (const BuildEntries& b : builds)
    {
        if (! runnable (b)) continue;
        SCOPED_TRACE (b.name);
        for (int offsetFloats : { 0, 1, 2 }) // 16-byte, 4-byte and 8-byte aligned data
        {
            // The offset is given in bytes from a 64-byte boundary, hence the factor 4.
            GuardedFloats data (2 * 4096, 4 * offsetFloats);
            const std::vector<float> start = numberedPoints (4096);
            std::memcpy (data.get(), start.data(), start.size() * 4);
            b.permuteBySwapList (data.get(), 4096, list.data());
            expectBitReversed (std::vector<float> (data.get(), data.get() + 2 * 4096), 12, "once");
            // Reversing the bits twice gives the original index, so the second run must bring back
            // the starting bits.
            b.permuteBySwapList (data.get(), 4096, list.data());
            EXPECT_TRUE (bitwiseEqual (data.get(), start.data(), start.size()));
            EXPECT_TRUE (data.guardsIntact());
        }
    }
}

TEST (FourStepEntries, PlainTablePermutationsAreBitReversalsAndTheirOwnInverses)
{
    // 4 and 8 points have no whole row; 2^16 and 2^17 points are either side of the switch from
    // the source-order to the destination-order walk; data 16-byte aligned and 8 bytes off it
    for (const int m : { 2, 3, 4, 5, 12, 16, 17, 19 })
    {
        const int n = 1 << m;
        const std::size_t floats = 2 * std::size_t (n);
        // One entry for every four points and one for the closing 0; with m = 2 that is two
        // entries.
        std::vector<simd::int32> table (std::size_t (n / 4) + 1);
        simd::makeBitReverseTable (m, table.data());
        const std::vector<float> start = numberedPoints (n);
        for (const BuildEntries& b : builds)
        {
            if (! runnable (b)) continue;
            for (const int offset : { 0, 8 })
            {
                SCOPED_TRACE (std::string (b.name) + " m " + std::to_string (m) + " offset " + std::to_string (offset));
                // 8 - offset turns 0 into 8 and 8 into 0, so this destination always has the other
                // alignment from the source.
                GuardedFloats src (floats, offset), out (floats, offset), inPlace (floats, offset), misaligned (floats, 8 - offset);
                std::copy (start.begin(), start.end(), src.get());
                std::copy (start.begin(), start.end(), inPlace.get());
                b.bitReversePermute (src.get(), out.get(), n, table.data());
                // Only this result is compared with the definition. The later ones are compared
                // bit for bit with it or with the input.
                expectBitReversed (std::vector<float> (out.get(), out.get() + floats), m, "out of place");
                b.bitReversePermute (src.get(), misaligned.get(), n, table.data());
                EXPECT_TRUE (bitwiseEqual (misaligned.get(), out.get(), floats)) << "src and dst aligned differently";
                b.bitReversePermuteInPlace (inPlace.get(), n, table.data());
                EXPECT_TRUE (bitwiseEqual (inPlace.get(), out.get(), floats));
                b.bitReversePermuteInPlace (inPlace.get(), n, table.data());
                EXPECT_TRUE (bitwiseEqual (inPlace.get(), start.data(), floats));
                EXPECT_TRUE (src.guardsIntact() && out.guardsIntact() && inPlace.guardsIntact() && misaligned.guardsIntact());
            }
        }
    }
}

TEST (FourStepEntries, RadixTwiddleTablesTakeEightBytesPerPoint)
{
    for (const int m : { 7, 12, 17 })
    {
        const std::size_t n = std::size_t (1) << m;
        std::vector<float> sine ((n / 2) + 1);
        simd::avx::makeQuarterSineTable (m, sine.data());
        for (const BuildEntries& b : builds)
        {
            if (! runnable (b)) continue;
            // all stages hold 2n - 8 floats; the region is 2n floats, its last 8 unwritten
            GuardedFloats out (2 * n - 8);
            // The guards begin right after 2n - 8 floats, so a stage that wrote into the unwritten
            // tail would damage them. For m = 7 that is 248 floats written, while the returned end
            // is 256 floats from the start.
            const float* end = b.makeRadixTwiddles (m, sine.data(), m, out.get());
            EXPECT_EQ (end, out.get() + 2 * n) << b.name << " m " << m;
            EXPECT_TRUE (out.guardsIntact()) << b.name << " m " << m;
        }
    }
}

TEST (FourStepEntries, PassesWithFlagZeroLeaveTheBlockedLayout)
{
    const int m = 12, n = 1 << m;
    std::vector<float> sine (std::size_t (n / 4) + 1);
    for (const BuildEntries& b : builds)
    {
        if (! runnable (b)) continue;
        SCOPED_TRACE (b.name);
        // The source is sampled on a circle of 2^m points, which is why m is passed twice to the
        // twiddle maker below.
        simd::avx::makeQuarterSineTable (m, sine.data());
        GuardedFloats tw (2 * std::size_t (n)), data (2 * std::size_t (n)), work (2 * std::size_t (n));
        b.makeRadixTwiddles (m, sine.data(), m, tw.get());
        std::fill (data.get(), data.get() + 2 * n, 0.0f);
        data[0] = 1.0f; // an impulse at point 0 is its own bit reversal
        b.forwardPasses (data.get(), n, tw.get(), work.get(), 0);
        const int g = b.groupPoints;
        // The transform of an impulse at point 0 is 1 + 0i at every point, so only the layout
        // decides the pattern: with g = 4, floats 0 to 3 are 1 and floats 4 to 7 are 0, then it
        // repeats.
        for (int i = 0; i < 2 * n; ++i)
            ASSERT_EQ (data[std::size_t (i)], (i % (2 * g)) < g ? 1.0f : 0.0f) << "float " << i;
    }
}

/// Real and imaginary part of point p in the blocked layout of groups of g points.
float& blockedRe (std::vector<float>& v, int p, int g) { return v[std::size_t (2 * g * (p / g) + p % g)]; }
// Within a block of 2g floats the imaginary part lies g floats after its real part. With g = 4,
// point 5 has its real part at float 9 and its imaginary part at 13.
float& blockedIm (std::vector<float>& v, int p, int g) { return v[std::size_t (2 * g * (p / g) + g + p % g)]; }

// Uses random unit twiddles instead of roots of unity, so that a factor applied to the wrong leg
// or position changes the result.
TEST (FourStepEntries, ColumnRadix8PassesAreTwiddledEightPointTransforms)
{
    // span 8, two groups: legs t of position j at group start + j + 8t hold residue rev_3(t);
    // v_u = W_u(j) leg(rev_3(u)), P_t = sum over u of e^(-+2 pi i t u / 8) v_u
    const int span = 8, groups = 2, points = 8 * span * groups;
    std::mt19937 rng (8);
    std::uniform_real_distribution<double> angle (0.0, 2 * M_PI), value (-1.0, 1.0);
    for (const BuildEntries& b : builds)
    {
        if (! runnable (b)) continue;
        const int g = b.groupPoints;
        // Row u = 0 keeps its initial 1, since the packed table has factors for u = 1 to 7 only.
        std::vector<std::complex<double>> W (8 * std::size_t (span), 1.0); // W[u * span + j]
        // the passes read twiddles and block with aligned vector loads
        GuardedFloats tw (std::size_t (span / g) * 7 * 2 * g);
        for (int j = 0; j < span; ++j)
            for (int u = 1; u < 8; ++u)
            {
                const std::complex<double> w = std::polar (1.0, angle (rng));
                const std::complex<float> wf (float (w.real()), float (w.imag()));
                // The reference uses the factor after rounding to float, exactly as the pass reads
                // it, so that the comparison measures the arithmetic of the pass alone.
                W[std::size_t (u * span + j)] = { double (wf.real()), double (wf.imag()) };
                // Each run of g positions takes 14g floats: seven legs, each with g cosines and
                // then g sines. For g = 4, j = 5, u = 3 the real part is at 56 + 16 + 1 = 73 and
                // the imaginary part at 77.
                const std::size_t at = std::size_t ((j / g) * 14 * g + (u - 1) * 2 * g + j % g);
                tw[at] = wf.real();
                tw[at + std::size_t (g)] = wf.imag();
            }
        for (const bool inverse : { false, true })
        {
            SCOPED_TRACE (std::string (b.name) + (inverse ? " inverse" : " forward"));
            std::vector<float> start (2 * std::size_t (points));
            for (float& x : start) x = float (value (rng));
            GuardedFloats data (start.size());
            std::copy (start.begin(), start.end(), data.get());
            (inverse ? b.columnRadix8Inverse : b.columnRadix8Forward) (data.get(), span, groups, tw.get());
            std::vector<float> block (data.get(), data.get() + start.size());
            EXPECT_TRUE (data.guardsIntact());
            const double sign = inverse ? 1.0 : -1.0;
            for (int grp = 0; grp < groups; ++grp)
                for (int j = 0; j < span; ++j)
                {
                    const int base = grp * 8 * span + j;
                    std::complex<double> v[8];
                    for (int u = 0; u < 8; ++u)
                    {
                        // Input legs lie in bit-reversed order: u = 1 is read from leg 4, which is
                        // 32 points past the base.
                        const int leg = base + int (reversed (u, 3)) * span;
                        const std::complex<double> x (blockedRe (start, leg, g), blockedIm (start, leg, g));
                        const std::complex<double> w = W[std::size_t (u * span + j)];
                        // Both directions share one twiddle table; the inverse uses the
                        // conjugates.
                        v[u] = x * (inverse ? std::conj (w) : w);
                    }
                    for (int t = 0; t < 8; ++t)
                    {
                        std::complex<double> P = 0.0;
                        for (int u = 0; u < 8; ++u) P += std::polar (1.0, sign * 2 * M_PI * t * u / 8) * v[u];
                        // Outputs are in natural order, with t = 1 one span past the base.
                        const int at = base + t * span;
                        // An output can reach a magnitude of about 11.3, where neighbouring floats
                        // are roughly 1e-6 apart, so the tolerance allows a few rounding errors.
                        EXPECT_NEAR (blockedRe (block, at, g), P.real(), 1e-5) << "group " << grp << " j " << j << " t " << t;
                        EXPECT_NEAR (blockedIm (block, at, g), P.imag(), 1e-5) << "group " << grp << " j " << j << " t " << t;
                    }
                }
        }
    }
}

TEST (FourStepEntries, FactorTablesOfEveryBuild)
{
    // k1 * 100 + k2 over a range of m: each build's rows (log2 of the rows) and column-block
    // size (log2 of its points) from the first four-step level on, 0 below it
    struct Span { int from, to, factors; };
    struct Table { const char* name; void (*fourStepFactors) (int, int*, int*); std::vector<Span> spans; };
    // Each build's ranges include both ends and join without gaps from 0 to 28. A value of 410
    // means k1 = 4 and k2 = 10, and 814 means 8 and 14.
    const Table tables[] = {
        { "avx", simd::avx::fourStepFactors, { { 0, 18, 0 }, { 19, 22, 410 }, { 23, 28, 814 } } },
        { "sse42", simd::sse42::fourStepFactors, { { 0, 17, 0 }, { 18, 19, 410 }, { 20, 28, 814 } } },
        { "sse3", simd::sse3::fourStepFactors,
          { { 0, 16, 0 }, { 17, 17, 409 }, { 18, 20, 410 }, { 21, 21, 613 }, { 22, 28, 815 } } },
    };
    for (const Table& t : tables)
        for (const Span& s : t.spans)
            for (int m = s.from; m <= s.to; ++m)
            {
                // Starting from -1 shows that the function writes both results even when there is
                // no split: untouched values would give -101, not 0.
                int k1 = -1, k2 = -1;
                t.fourStepFactors (m, &k1, &k2);
                EXPECT_EQ (k1 * 100 + k2, s.factors) << t.name << " m " << m;
            }
}
} // namespace
