// Quarter-sine sources, permutation tables and split tables, value by value.
#include "FftTestSupport.h"
#include "simd/fft_avx/FftBuildTraits.h"
#include "simd/fft_avx/FftTables.h"

#include <cmath>

using namespace ffttest;

namespace
{
// Checks the lookup tables that the transforms read: bit-reversal orders, quarter sine waves and
// split factors. A quarter-sine table is the input of the split-table makers, which are also told
// the log2 of the circle it was sampled on, so one source can serve smaller orders. Several output
// buffers are pre-filled with -1 so that a write beyond the expected end is noticed. Expected
// values are literals, recomputed from the definition, or taken from a second way of building the
// same table.
TEST (BitReverseTable, SixBitsAndTooSmall)
{
    std::vector<simd::int32> t (32, -1);
    simd::int32* end = simd::makeBitReverseTable (6, t.data());
    // Entry i is twice the 4-bit reversal of i: for i = 1 the reversal is 8 and the entry 16. Six
    // bits give 2^(6-2) = 16 entries, then a closing 0.
    const std::vector<simd::int32> expect { 0, 16, 8, 24, 4, 20, 12, 28, 2, 18, 10, 26, 6, 22, 14, 30, 0 };
    EXPECT_EQ (std::vector<simd::int32> (t.begin(), t.begin() + 17), expect);
    EXPECT_EQ (t[17], -1);
    EXPECT_EQ (reinterpret_cast<std::uintptr_t> (end) % 32, 0u);
    // One bit is too few for a table: the output pointer comes back unchanged and nothing is
    // written.
    EXPECT_EQ (simd::makeBitReverseTable (1, t.data() + 20), t.data() + 20);
    EXPECT_EQ (t[20], -1);
}

TEST (BitReverseTable, SwapListForTwelveBits)
{
    std::vector<simd::int32> list (1100, -1);
    simd::makeBitReverseSwapList (12, list.data());
    EXPECT_EQ (list[0], 4);
    EXPECT_EQ (list[1], 2048);
    EXPECT_EQ (list[2], 8);
    EXPECT_EQ (list[3], 1024);
    // Entries come in pairs of 4i and 4 rev_10(i), such as 4 and 2048 for i = 1. Of the 1024
    // ten-bit values 32 equal their own reversal, which leaves 496 pairs, or 992 entries, before
    // the first 0.
    for (int i = 0; i < 992; ++i) EXPECT_NE (list[std::size_t (i)], 0) << i;
    EXPECT_EQ (list[992], 0);
    // The second part holds values that are their own reversal, again times 4: 4092 is 4 * 1023
    // and 192 is 4 * 48. Without zero there are 31 of them, at 993 to 1023.
    EXPECT_EQ (list[993], 4092);
    EXPECT_EQ (list[1023], 192);
    EXPECT_EQ (list[1024], 0);
    EXPECT_EQ (list[1025], -1);
}

TEST (BitReverseTable, BlockTableThenSwapList)
{
    std::vector<simd::int32> t (2000, -1);
    simd::makeBlockBitReverseTable (19, 6, t.data()); // 2^7 entries of rev_7(i) * 64
    for (int i = 0; i < 128; ++i)
    {
        int r = 0;
        for (int b = 0; b < 7; ++b) r |= ((i >> b) & 1) << (6 - b);
        EXPECT_EQ (t[std::size_t (i)], r * 64);
    }
    // The 12-bit swap list follows the 128 block entries without padding.
    EXPECT_EQ (t[128], 4);
    EXPECT_EQ (t[129], 2048);
    EXPECT_EQ (t[128 + 1024], 0);
}

TEST (QuarterSine, StaticTableIsNearestFloat)
{
    for (int k = 0; k <= 256; ++k)
    {
        const long double exact = std::sin (2.0L * 3.141592653589793238462643383279502884L * k / 1024.0L);
        const float f = simd::quarterSineTable[k];
        const float up = std::nextafter (f, 2.0f), down = std::nextafter (f, -2.0f);
        // A float is the nearest one when neither neighbour lies closer to the exact sine.
        EXPECT_LE (std::fabs ((long double) f - exact), std::fabs ((long double) up - exact)) << k;
        EXPECT_LE (std::fabs ((long double) f - exact), std::fabs ((long double) down - exact)) << k;
    }
    EXPECT_EQ (simd::quarterSineTable[0], 0.0f);
    EXPECT_EQ (simd::quarterSineTable[256], 1.0f);
}

TEST (QuarterSine, ComputedOrder11AndStaticEquivalent)
{
    std::vector<float> t (600, -1.0f);
    float* end = simd::avx::makeQuarterSineTable (11, t.data());
    EXPECT_EQ (t[0], 0.0f);
    EXPECT_EQ (t[256], float (std::sin (6.283185307179586 / 2048 * 256)));
    EXPECT_EQ (t[512], 1.0f);
    EXPECT_EQ (t[513], -1.0f);
    // 513 entries plus at most seven floats of padding.
    EXPECT_LE (end - t.data(), 520);
    std::vector<float> t10 (300);
    simd::avx::makeQuarterSineTable (10, t10.data());
    EXPECT_TRUE (bitwiseEqual (t10.data(), simd::quarterSineTable, 257)) << "the formula reproduces the static table";
}

TEST (SplitTable, OrderFiveBinOrderAndEdgeBin)
{
    std::vector<simd::pair> f (16, { -1, -1 }), inv (16, { -1, -1 });
    simd::avx::makeForwardSplitTable (5, simd::quarterSineTable, 10, f.data());
    simd::avx::makeInverseSplitTable (5, simd::quarterSineTable, 10, inv.data());
    const int bins[8] = { 2, 1, 4, 3, 6, 5, 8, 7 };
    for (int slot = 0; slot < 8; ++slot)
    {
        const int k = bins[slot];
        // A circle of 32 points sampled from one of 1024 has stride 32, and the cosine is the sine
        // read backwards from the quarter turn. Bin 2 reads index 192 for c and 64 for s.
        const float c = simd::quarterSineTable[(8 - k) * 32], s = simd::quarterSineTable[k * 32];
        EXPECT_EQ (f[std::size_t (slot)].re, 0.5f * c);
        EXPECT_EQ (f[std::size_t (slot)].im, float (0.5 - 0.5 * double (s)));
        EXPECT_EQ (inv[std::size_t (slot)].re, c);
        EXPECT_EQ (inv[std::size_t (slot)].im, 0.0f - s);
    }
    EXPECT_EQ (f[6].re, 0.0f);
    EXPECT_EQ (f[6].im, 0.0f);
    // EXPECT_EQ takes -0 for +0, so the sign needs its own check.
    EXPECT_FALSE (std::signbit (f[6].re));
    EXPECT_EQ (inv[6].re, 0.0f);
    EXPECT_EQ (inv[6].im, -1.0f);
    EXPECT_EQ (f[8].re, -1.0f) << "nothing past the table";
}

TEST (SplitTable, TwoLevelFromOrder19)
{
    const int order = 19;
    std::vector<float> source ((1 << order) / 4 + 64);
    simd::avx::makeQuarterSineTable (order, source.data());
    std::vector<simd::pair> f (1024 + 200), inv (1024 + 200);
    simd::pair* end = simd::avx::makeForwardSplitTable (order, source.data(), order, f.data());
    simd::avx::makeInverseSplitTable (order, source.data(), order, inv.data());
    // 1024 fine entries and 128 coarse ones; the next table starts at the first 32-byte
    // boundary after them, wherever the vector's storage happens to lie.
    EXPECT_EQ (end, simd::fftdetail::alignUp32 (f.data() + 1024 + 128));
    // At this order both directions get identical tables, unlike at order 5.
    EXPECT_EQ (std::memcmp (f.data(), inv.data(), (1024 + 128) * sizeof (simd::pair)), 0);
    EXPECT_EQ (f[1024].re, 1.0f);
    EXPECT_EQ (f[1024].im, 0.0f);
    EXPECT_FALSE (std::signbit (f[1024].im));

    std::vector<simd::pair> single ((1 << 16) + 4);
    simd::pair* start = simd::fftdetail::alignUp32 (single.data());
    // Order 18 still gets a single table of 2^18 / 4 pairs, here read from the order-19 sine
    // source. The aligned start keeps padding out of the difference.
    EXPECT_EQ (simd::avx::makeForwardSplitTable (18, source.data(), order, start) - start, 65536);
}

TEST (SplitTable, StaticAndComputedSourceAgreeAtOrder10)
{
    std::vector<float> computed (300);
    simd::avx::makeQuarterSineTable (10, computed.data());
    std::vector<simd::pair> a (256), b (256);
    simd::avx::makeForwardSplitTable (10, simd::quarterSineTable, 10, a.data());
    simd::avx::makeForwardSplitTable (10, computed.data(), 10, b.data());
    EXPECT_EQ (std::memcmp (a.data(), b.data(), a.size() * sizeof (simd::pair)), 0);
}
} // namespace
