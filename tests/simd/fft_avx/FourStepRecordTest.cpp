// The four-step records of the SSE builds: the plain bit-reversal table where the class starts,
// and one column-twiddle table per level, the second appearing where the rows recurse.
#include "FftTestSupport.h"
#include "simd/fft_avx/FftTables.h"
#include "simd/fft_avx/FourStepFft.h"
#include "simd/fft_sse3/FftSse3.h"
#include "simd/fft_sse42/FourStepSse42.h"

#include <functional>

using namespace ffttest;

namespace
{
const std::uint8_t* bytes (const void* p) { return static_cast<const std::uint8_t*> (p); }

template <class Build>
void expectPlainTableAtOrder19()
{
    SCOPED_TRACE (Build::name);
    FftSetup<Build> fft (19);
    const simd::RealFftSpec* rec = fft.spec;
    ASSERT_NE (rec, nullptr);
    EXPECT_EQ (bytes (rec->bitReverseTable) - bytes (rec), 136);
    // 2^16 entries of 2 rev_16(i) and a closing 0, where a blocked table would hold rev_5(i) * 64
    std::vector<simd::int32> expect (65537 + 8, -1);
    simd::makeBitReverseTable (18, expect.data());
    EXPECT_EQ (std::memcmp (rec->bitReverseTable, expect.data(), 65537 * sizeof (simd::int32)), 0);
    EXPECT_EQ (rec->bitReverseTable[65536], 0);
    int s, i, w;
    Build::getSize (19, 8, 1, &s, &i, &w);
    EXPECT_EQ (w, 131104) << "no 64 KB minimum for the whole-array permutation";
    EXPECT_EQ (rec->workBytes + 32, w);
}

TEST (FourStepRecord, SseOrder19UsesThePlainBitReversalTable)
{
    expectPlainTableAtOrder19<Sse42Build>();
    expectPlainTableAtOrder19<Sse3Build>();
}

struct Level
{
    int m, k1;
};

/// The four-step levels of 2^m points, outermost first, by the build's factor table.
std::vector<Level> levels (void (*factors) (int, int*, int*), int m)
{
    std::vector<Level> out;
    for (int k1 = 0, k2 = 0;; m -= k1)
    {
        factors (m, &k1, &k2);
        if (k1 == 0) return out;
        out.push_back ({ m, k1 });
    }
}

struct RecordCase
{
    const char* build;
    int order;
    int levels; // column-twiddle tables expected in the record
};

void PrintTo (const RecordCase& c, std::ostream* os) { *os << c.build << " order " << c.order; }

template <class Build>
void expectColumnTwiddles (const RecordCase& c, void (*factors) (int, int*, int*))
{
    FftSetup<Build> fft (c.order);
    const simd::RealFftSpec* rec = fft.spec;
    ASSERT_NE (rec, nullptr);
    const std::vector<Level> lv = levels (factors, c.order - 1);
    ASSERT_EQ (int (lv.size()), c.levels) << "the factor table decides the depth";
    int s, i, w;
    Build::getSize (c.order, 8, 1, &s, &i, &w);
    const std::uint8_t* end = bytes (fft.specMemory.data()) + fft.specMemory.size();
    for (int l = 0; l < 3; ++l)
    {
        const float* tw = rec->columnTwiddles[l];
        if (l >= c.levels)
        {
            EXPECT_EQ (tw, nullptr) << "level " << l;
            continue;
        }
        ASSERT_NE (tw, nullptr) << "level " << l;
        EXPECT_GT (bytes (tw), bytes (rec));
        EXPECT_LT (bytes (tw), end);
        // four lanes of cosines then four of sines; the first root is (1, +0), the next one
        // step round the first pass's circle of 2^(d + log2 radix) points
        const int d = lv[std::size_t (l)].m - lv[std::size_t (l)].k1;
        const int firstRadixLog = lv[std::size_t (l)].k1 == 8 ? 3 : 2;
        const double step = 2 * M_PI / std::ldexp (1.0, d + firstRadixLog);
        EXPECT_EQ (tw[0], 1.0f) << "level " << l;
        EXPECT_EQ (tw[4], 0.0f) << "level " << l;
        EXPECT_FALSE (std::signbit (tw[4])) << "level " << l;
        EXPECT_NEAR (tw[1], std::cos (step), 1e-7) << "level " << l;
        EXPECT_NEAR (std::fabs (tw[5]), std::sin (step), 1e-7) << "level " << l;
    }
}

class ColumnTwiddleLevels : public ::testing::TestWithParam<RecordCase>
{
};

TEST_P (ColumnTwiddleLevels, OneTablePerLevel)
{
    const RecordCase& c = GetParam();
    if (std::string (c.build) == "sse42")
        expectColumnTwiddles<Sse42Build> (c, simd::sse42::fourStepFactors);
    else
        expectColumnTwiddles<Sse3Build> (c, simd::sse3::fourStepFactors);
}

std::string caseName (const ::testing::TestParamInfo<RecordCase>& i)
{
    return std::string (i.param.build) + "_order" + std::to_string (i.param.order);
}

// Each side of the first recursion routinely; the two largest orders, which need about 2 GB
// between record and init buffer, with the opt-in tests.
INSTANTIATE_TEST_SUITE_P (Boundary, ColumnTwiddleLevels,
                          ::testing::Values (RecordCase { "sse42", 26, 1 }, RecordCase { "sse42", 27, 2 },
                                             RecordCase { "sse3", 25, 1 }, RecordCase { "sse3", 26, 2 }),
                          caseName);
INSTANTIATE_TEST_SUITE_P (Huge, ColumnTwiddleLevels,
                          ::testing::Values (RecordCase { "sse42", 28, 2 }, RecordCase { "sse42", 29, 2 },
                                             RecordCase { "sse3", 28, 2 }, RecordCase { "sse3", 29, 2 }),
                          caseName);
} // namespace
