// The mid-order complex FFT: twiddle table layout, accuracy, working-buffer invariances and
// the passes on bit-reversed data; and the four-step helpers.
#include "FftTestSupport.h"
#include "simd/fft_avx/FftTables.h"
#include "simd/fft_avx/FourStepFft.h"
#include "simd/fft_avx/RadixFft.h"

using namespace ffttest;

namespace
{
// Tests the complex transforms of 2^7 to 2^18 points, along with the swap-list permutation, the
// checked copy and the AVX four-step records. The helper here builds tables in the order they
// depend on each other: a quarter-sine source, then the bit-reversal table and the radix twiddles
// made from that source. The transform tests compare one run with a double-precision reference,
// then require the same bits from other alignments, in-place use and the separate passes. The
// member twiddles points into storage, so a copy of the struct would still refer to the original's
// memory.
struct RadixTables
{
    // Stays empty when the static sine table is used.
    std::vector<float> source;
    std::vector<simd::int32> bitReverse;
    std::vector<float> storage;
    float* twiddles;
    RadixTables (int m)
    {
        // A real transform of this order has a complex half of 2^m points, so the sine source is
        // sampled on a circle twice as fine as m needs.
        const int order = m + 1;
        const float* s = simd::quarterSineTable;
        // T is the log2 of the source's circle and must change together with s. The static table
        // has 1024 points per circle and serves m up to 9; from m = 10 on the source is computed.
        int T = 10;
        if (order > 10)
        {
            source.resize ((std::size_t (1) << order) / 4 + 16);
            simd::avx::makeQuarterSineTable (order, source.data());
            s = source.data();
            T = order;
        }
        bitReverse.resize ((std::size_t (1) << m) / 4 + 1);
        simd::makeBitReverseTable (m, bitReverse.data());
        // The 16 extra floats leave room for moving the start up to a 32-byte boundary.
        storage.resize (2 * (std::size_t (1) << m) + 16);
        twiddles = alignUp (storage.data());
        simd::avx::makeRadixTwiddles (m, s, T, twiddles);
    }
};

TEST (RadixTwiddles, SizesAndZeroIndexFactors)
{
    std::vector<float> buf (2048 + 64, -7.0f);
    float* out = alignUp (buf.data());
    float* end = simd::avx::makeRadixTwiddles (7, simd::quarterSineTable, 10, out);
    // The span-16 stage takes 3 * 8 = 24 floats and the radix-8 stage 7 * 2 * 16 = 224. These 248
    // floats are followed by eight unwritten ones.
    EXPECT_EQ (end - out, 256); // returns start + 1024 bytes
    EXPECT_NE (out[247], -7.0f); // 992 bytes written
    for (int i = 248; i < 256; ++i) EXPECT_EQ (out[i], -7.0f) << "last 32 bytes untouched";
    // span-16 stage: cos then -sin of k = 0..3 for j = 1, 2, 3; k = 0 is (1, +0)
    for (int j = 0; j < 3; ++j)
    {
        // Each j takes eight floats here, four cosines and then four sines, so the sine of k = 0
        // is at 8j + 4.
        EXPECT_EQ (out[8 * j], 1.0f);
        EXPECT_EQ (out[8 * j + 4], 0.0f);
        EXPECT_FALSE (std::signbit (out[8 * j + 4]));
    }
    // radix-8 stage of span 128: first group, j = 1..7, k = 0 is (1, +0)
    for (int j = 0; j < 7; ++j)
    {
        // The second stage starts after the first one's 24 floats and works in groups of eight,
        // which puts the sine of k = 0 eight floats after its cosine.
        EXPECT_EQ (out[24 + 16 * j], 1.0f);
        EXPECT_FALSE (std::signbit (out[24 + 16 * j + 8]));
    }
    std::vector<float> big ((std::size_t (1) << 19) + 64);
    std::vector<float> src ((1 << 19) / 4 + 16);
    simd::avx::makeQuarterSineTable (19, src.data());
    float* o = alignUp (big.data());
    // For 2^18 points the region is 2^19 floats, the same 2n as in the small case.
    EXPECT_EQ (simd::avx::makeRadixTwiddles (18, src.data(), 19, o) - o, 1 << 19);
}

// The parameter is m, the log2 of the number of complex points.
class ComplexFft : public ::testing::TestWithParam<int>
{
};

TEST_P (ComplexFft, AccurateAndTheSameBitsThroughEveryBuffer)
{
    const int m = GetParam();
    const std::size_t n = std::size_t (1) << m;
    RadixTables t (m);
    GuardedFloats z (2 * n), Z (2 * n), work (2 * n), back (2 * n);
    fillRandom (z.get(), 2 * n, unsigned (m));
    // The marker value shows whether the out-of-place forward transform writes to the working
    // buffer.
    for (std::size_t i = 0; i < 2 * n; ++i) work[i] = 42.0f;
    simd::avx::complexFftForward (z.get(), Z.get(), int (n), t.twiddles, t.bitReverse.data(), work.get());
    for (std::size_t i = 0; i < 2 * n; ++i) ASSERT_EQ (work[i], 42.0f) << "work untouched";
    std::vector<cd> ref (n);
    for (std::size_t j = 0; j < n; ++j) ref[j] = cd (z[2 * j], z[2 * j + 1]);
    referenceFft (ref, false);
    std::vector<double> flat (2 * n);
    for (std::size_t j = 0; j < n; ++j) flat[2 * j] = ref[j].real(), flat[2 * j + 1] = ref[j].imag();
    // The bound grows with m as rounding errors build up over the stages: 1.35e-6 for m = 7 and
    // 3e-6 for m = 18.
    EXPECT_LE (compare (Z.get(), flat).relativeRms, 1.5e-7 * (m + 2));

    simd::avx::complexFftInverse (Z.get(), back.get(), int (n), t.twiddles, t.bitReverse.data(), work.get());
    std::vector<double> nz (2 * n);
    // Neither direction scales, so forward followed by inverse gives n times the input. The bound
    // below is doubled because two transforms add their errors.
    for (std::size_t i = 0; i < 2 * n; ++i) nz[i] = double (z[i]) * double (n);
    EXPECT_LE (compare (back.get(), nz).relativeRms, 3e-7 * (m + 2));

    // Byte offsets for source and destination. The choice of alignment may change the route
    // through the code but not a single bit of the result.
    for (const auto& [srcOff, dstOff] : { std::pair { 4, 0 }, std::pair { 0, 8 }, std::pair { 16, 28 } })
    {
        GuardedFloats s (2 * n, srcOff), d (2 * n, dstOff);
        std::memcpy (s.get(), z.get(), 8 * n);
        simd::avx::complexFftForward (s.get(), d.get(), int (n), t.twiddles, t.bitReverse.data(), work.get());
        EXPECT_TRUE (bitwiseEqual (d.get(), Z.get(), 2 * n)) << srcOff << " " << dstOff;
        EXPECT_TRUE (d.guardsIntact());
    }
    // Source and destination are the same buffer, 4 bytes off a 64-byte boundary.
    GuardedFloats inPlace (2 * n, 4);
    std::memcpy (inPlace.get(), z.get(), 8 * n);
    simd::avx::complexFftForward (inPlace.get(), inPlace.get(), int (n), t.twiddles, t.bitReverse.data(), work.get());
    EXPECT_TRUE (bitwiseEqual (inPlace.get(), Z.get(), 2 * n));

    if (m >= 12)
    {
        // passes on bit-reversed data, interleaved out: the same bits as the full transform
        for (const bool inverse : { false, true })
        {
            GuardedFloats rev (2 * n, inverse ? 8 : 0), full (2 * n);
            for (std::size_t p = 0; p < n; ++p)
            {
                std::size_t r = 0;
                for (int b = 0; b < m; ++b) r |= ((p >> b) & 1) << (m - 1 - b);
                // Does by hand the permutation that the full transform performs itself, because
                // the passes expect bit-reversed input.
                rev[2 * p] = z[2 * r];
                rev[2 * p + 1] = z[2 * r + 1];
            }
            if (inverse)
            {
                simd::avx::complexFftInversePasses (rev.get(), int (n), t.twiddles, work.get(), 1);
                // The buffer holds the permuted z, not its spectrum, so the inverse needs a full
                // transform of z to compare with. The forward branch can reuse Z.
                simd::avx::complexFftInverse (z.get(), full.get(), int (n), t.twiddles, t.bitReverse.data(), work.get());
            }
            else
            {
                simd::avx::complexFftForwardPasses (rev.get(), int (n), t.twiddles, work.get(), 1);
                std::memcpy (full.get(), Z.get(), 8 * n);
            }
            EXPECT_TRUE (bitwiseEqual (rev.get(), full.get(), 2 * n)) << (inverse ? "inverse" : "forward");
        }
    }
}

// Position 0 is its own bit reversal, so the impulse needs no permutation before the passes. Flag
// 0 leaves eight real parts and then eight imaginary parts in every 16 floats.
TEST (ComplexFftPasses, BlockedOutputOfAnImpulse)
{
    const int m = 12;
    const std::size_t n = std::size_t (1) << m;
    RadixTables t (m);
    GuardedFloats data (2 * n), work (2 * n);
    std::fill (data.get(), data.get() + 2 * n, 0.0f);
    data[0] = 1.0f;
    simd::avx::complexFftForwardPasses (data.get(), int (n), t.twiddles, work.get(), 0);
    for (std::size_t g = 0; g < n / 8; ++g)
        for (int l = 0; l < 16; ++l) ASSERT_EQ (data[16 * g + std::size_t (l)], l < 8 ? 1.0f : 0.0f) << g << " " << l;
}

TEST (FourStepHelpers, SwapListPermutationIsTheTwelveBitReversal)
{
    std::vector<simd::int32> list (1100);
    simd::makeBitReverseSwapList (12, list.data());
    for (int offset : { 0, 8, 4 })
    {
        GuardedFloats data (8192, offset);
        // The two parts have opposite signs, so a mix-up of real and imaginary parts is noticed as
        // well as a misplaced point.
        for (int p = 0; p < 4096; ++p) data[2 * std::size_t (p)] = float (p), data[2 * std::size_t (p) + 1] = -float (p);
        simd::avx::permuteBySwapList (data.get(), 4096, list.data());
        for (int p = 0; p < 4096; ++p)
        {
            int r = 0;
            for (int b = 0; b < 12; ++b) r |= ((p >> b) & 1) << (11 - b);
            ASSERT_EQ (data[2 * std::size_t (p)], float (r)) << "offset " << offset << " point " << p;
            ASSERT_EQ (data[2 * std::size_t (p) + 1], -float (r));
        }
        EXPECT_TRUE (data.guardsIntact());
    }
}

TEST (FourStepHelpers, CopyCheckedStatuses)
{
    std::vector<char> a (40000, 'a'), b (40000, 'b');
    // A null pointer on either side gives -8, and a length of zero or less gives -6. The
    // destination is still unchanged after these calls.
    EXPECT_EQ (simd::avx::copyChecked (nullptr, b.data(), 4), -8);
    EXPECT_EQ (simd::avx::copyChecked (a.data(), nullptr, 4), -8);
    EXPECT_EQ (simd::avx::copyChecked (a.data(), b.data(), 0), -6);
    EXPECT_EQ (simd::avx::copyChecked (a.data(), b.data(), -3), -6);
    EXPECT_EQ (b[0], 'b');
    EXPECT_EQ (simd::avx::copyChecked (a.data(), b.data(), 100), 0);
    // Copies 39990 bytes to offset 3, so the last byte written is 39992 and 39993 must keep its
    // old value.
    EXPECT_EQ (simd::avx::copyChecked (a.data() + 1, b.data() + 3, 39990), 0);
    EXPECT_EQ (std::memcmp (a.data(), b.data(), 100), 0);
    EXPECT_EQ (b[39992], 'a');
    EXPECT_EQ (b[39993], 'b');
}

TEST (FourStepRecord, TablesOfOrders20And24)
{
    struct Row { int order, d, firstRadixLog; };
    // Order 20 has 2^19 points split as 4 + 15 bits with a first pass of radix 4; order 24 has
    // 2^23 points split as 8 + 15 with radix 8. The circles of the first pass therefore have 2^17
    // and 2^18 points.
    for (const Row r : { Row { 20, 15, 2 }, Row { 24, 15, 3 } })
    {
        FftSetup<AvxBuild> fft (r.order);
        const simd::RealFftSpec* rec = fft.spec;
        EXPECT_EQ (reinterpret_cast<const std::uint8_t*> (rec->bitReverseTable) - reinterpret_cast<const std::uint8_t*> (rec), 136);
        EXPECT_NE (rec->columnTwiddles[0], nullptr);
        // The 2^15-point rows are below the first four-step size of this build, so there is no
        // second level and no table for one.
        EXPECT_EQ (rec->columnTwiddles[1], nullptr);
        EXPECT_EQ (rec->columnTwiddles[2], nullptr);
        const float* c = rec->columnTwiddles[0];
        const double L = std::ldexp (1.0, r.d + r.firstRadixLog);
        for (int j = 0; j < 8; ++j) EXPECT_NEAR (c[j], std::cos (2 * M_PI * j / L), 1e-7) << r.order;
        EXPECT_EQ (c[0], 1.0f);
        EXPECT_EQ (c[8], 0.0f);
        EXPECT_FALSE (std::signbit (c[8]));
        int s, i, w;
        simd::avx::realFftGetSize (r.order, 8, 1, &s, &i, &w);
        // The reported size is the record's own work size plus 32 bytes.
        EXPECT_EQ (rec->workBytes + 32, w);
    }
}

std::string name (const ::testing::TestParamInfo<int>& i) { return "m" + std::to_string (i.param); }
// The upper end of Range is exclusive, so m runs from 7 to 18.
INSTANTIATE_TEST_SUITE_P (Sizes, ComplexFft, ::testing::Range (7, 19), name);
} // namespace
