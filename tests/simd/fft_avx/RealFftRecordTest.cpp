// Size query of the three builds, the order of the argument checks, record placement, and the
// behaviour of records that init refused or left unfinished.
#include "FftTestSupport.h"
#include "simd/vector/AlignedMemory.h"

using namespace ffttest;

namespace
{
using SizeFn = simd::Status (*) (int, int, int, int*, int*, int*);

// The three byte counts that a size query returns: the record, the buffer needed only during init,
// and the work area of a transform. Zero means that the buffer is not needed.
struct Sizes
{
    int spec, init, work;
    bool operator== (const Sizes& o) const { return spec == o.spec && init == o.init && work == o.work; }
};

// Rounds a non-negative byte count up to a multiple of 32: 132 becomes 160, while 1024 stays as it
// is.
std::int64_t r32 (std::int64_t x) { return (x + 31) / 32 * 32; }

/// The figures for the small, table and radix classes from their formulas.
Sizes formulaSizes (int order, int tableLast, int twoLevelOrder)
{
    // The smallest orders have no tables: the 136 bytes in front of the first table, plus 32 so
    // that the record can be moved up to a 32-byte boundary.
    if (order <= 4) return { 168, 0, 0 };
    const std::int64_t N = std::int64_t (1) << order, n = N / 2;
    // Bytes of one split table at 8 per complex entry. One level needs N / 4 entries; two levels
    // need 1024 fine and N / 4096 coarse ones. At order 19 that is 1152 entries, or 9216 bytes,
    // instead of 1048576.
    const std::int64_t c = order < twoLevelOrder ? r32 (8 * (N / 4)) : r32 (8 * (1024 + N / 4096));
    // Two split tables, with 192 made up of the 160-byte offset of the first one and the 32 bytes
    // of alignment room. Order 5 gives 2 * 64 + 192 = 320.
    if (order <= tableLast) return { int (2 * c + 192), 0, 0 };
    // Adds the twiddles and the bit-reversal table to the split tables. Order 8, with n = 128,
    // gives 1056 + 160 + 2 * 512 + 192 = 2432. The init buffer is needed from order 11 on: r32
    // (2052) + 32 = 2112 there.
    return { int (r32 (8 * n + 8) + r32 (n + 4) + 2 * c + 192), order < 11 ? 0 : int (r32 (N + 4) + 32),
             int (r32 (8 * n) + 32) };
}

// What tells one build from another. Orders up to tableLast have split tables only, orders up to
// radixLast follow the general formula, and twoLevelOrder is the first order with two-level split
// tables. fourStep must list each order from radixLast + 1 to 29.
struct BuildSizes
{
    const char* name;
    SizeFn size;
    int tableLast, radixLast, twoLevelOrder;
    std::vector<std::pair<int, Sizes>> fourStep; // the listed figures, order by order
};

const std::vector<BuildSizes>& builds()
{
    // Four-step figures are listed because they do not grow steadily with the order: the AVX work
    // area falls from 2097184 at order 23 to 262176 at order 24, and the SSE4.2 record is smaller
    // at order 21 than at order 20.
    static const std::vector<BuildSizes> all = {
        { "avx", simd::avx::realFftGetSize, 7, 19, 19,
          { { 20, { 2384640, 1048640, 262176 } }, { 21, { 4748544, 2097216, 524320 } },
            { 22, { 9476352, 4194368, 1048608 } }, { 23, { 18931968, 8388672, 2097184 } },
            { 24, { 33911040, 16777280, 262176 } }, { 25, { 67801344, 33554496, 524320 } },
            { 26, { 135581952, 67108928, 1048608 } }, { 27, { 271143168, 134217792, 2097184 } },
            { 28, { 540430592, 268435520, 262176 } }, { 29, { 1080840448, 536870976, 524320 } } } },
        { "sse42", simd::sse42::realFftGetSize, 6, 18, 21,
          { { 19, { 3539200, 524352, 131104 } }, { 20, { 6558464, 1048640, 262176 } },
            { 21, { 4257024, 2097216, 131104 } }, { 22, { 8493312, 4194368, 131104 } },
            { 23, { 16965888, 8388672, 131104 } }, { 24, { 33911040, 16777280, 262176 } },
            { 25, { 67801344, 33554496, 524320 } }, { 26, { 135581952, 67108928, 1048608 } },
            { 27, { 270225664, 134217792, 131104 } }, { 28, { 540430592, 268435520, 262176 } },
            { 29, { 1080348928, 536870976, 131104 } } } },
        { "sse3", simd::sse3::realFftGetSize, 6, 17, 19,
          { { 18, { 1769728, 262208, 65568 } }, { 19, { 1460480, 524352, 131104 } },
            { 20, { 2904320, 1048640, 262176 } }, { 21, { 4748544, 2097216, 524320 } },
            { 22, { 8689920, 4194368, 262176 } }, { 23, { 16965888, 8388672, 262176 } },
            { 24, { 33911040, 16777280, 262176 } }, { 25, { 67801344, 33554496, 524320 } },
            { 26, { 135123200, 67108928, 262176 } }, { 27, { 270225664, 134217792, 262176 } },
            { 28, { 540430592, 268435520, 262176 } }, { 29, { 1080840448, 536870976, 524320 } } } },
    };
    return all;
}

// Takes the expected figures from the list if the order is there, otherwise from the formula, and
// compares all three sizes at once.
TEST (RealFftSize, EveryOrderOfEveryBuild)
{
    for (const BuildSizes& b : builds())
    {
        for (int order = 0; order <= 29; ++order)
        {
            Sizes expect {};
            bool listed = false;
            for (const auto& [o, s] : b.fourStep)
                if (o == order) { expect = s; listed = true; }
            if (! listed)
            {
                // Stops a gap in the list from being filled silently by the formula, which does
                // not hold above radixLast.
                ASSERT_LE (order, b.radixLast) << b.name << " order " << order << " needs a listed figure";
                expect = formulaSizes (order, b.tableLast, b.twoLevelOrder);
            }
            Sizes got {};
            ASSERT_EQ (b.size (order, 8, 1, &got.spec, &got.init, &got.work), 0);
            EXPECT_TRUE (got == expect) << b.name << " order " << order << ": " << got.spec << ", " << got.init
                                        << ", " << got.work;
        }
    }
}

// Checks against literal numbers, so formulaSizes plays no part in this test. Flag and hint also
// differ from the test above, which shows that the sizes depend on neither at these orders. At
// order 7 the builds part ways: AVX still uses split tables only, while the SSE builds already
// need a work area of 512 + 32 = 544 bytes.
TEST (RealFftSize, ListedExamples)
{
    struct Row { int order; Sizes avx, sse; };
    const Row rows[] = {
        { 4, { 168, 0, 0 }, { 168, 0, 0 } },       { 5, { 320, 0, 0 }, { 320, 0, 0 } },
        { 7, { 704, 0, 0 }, { 1344, 0, 544 } },    { 8, { 2432, 0, 1056 }, { 2432, 0, 1056 } },
        { 11, { 17664, 2112, 8224 }, { 17664, 2112, 8224 } },
        { 12, { 35072, 4160, 16416 }, { 35072, 4160, 16416 } },
        { 17, { 1114368, 131136, 524320 }, { 1114368, 131136, 524320 } },
        { 19, { 2377984, 524352, 2097184 }, {} },
    };
    for (const Row& r : rows)
        for (const BuildSizes& b : builds())
        {
            // The two SSE builds share one column, so the function pointer is enough to pick the
            // right one.
            const Sizes expect = b.size == simd::avx::realFftGetSize ? r.avx : r.sse;
            if (expect.spec == 0) continue; // the SSE builds' order 19 is four-step, listed above
            Sizes got {};
            ASSERT_EQ (b.size (r.order, 1, 0, &got.spec, &got.init, &got.work), 0);
            EXPECT_TRUE (got == expect) << b.name << " order " << r.order;
        }
}

TEST (RealFftSize, ChecksInOrderAndWritesNothingOnFailure)
{
    struct Case { int order, flag; bool nullPointer; simd::Status expect; };
    // The rows with two faults fix which one is reported: order 31 wins over a null pointer, but a
    // null pointer or a bad flag wins over order 30. So order 30 passes the first range check and
    // is refused only later.
    const Case cases[] = {
        { -1, 8, true, -15 }, { 31, 8, true, -15 }, { 30, 8, false, -15 }, { 30, 8, true, -8 },
        { 30, 3, false, -16 }, { 5, 0, false, -16 }, { 5, 8, true, -8 }, { 29, 8, false, 0 },
    };
    for (const BuildSizes& b : builds())
        for (const Case& c : cases)
        {
            // Starts from -1 because 0 is a valid answer for init and work, so a written zero
            // would show up as well.
            int s = -1, i = -1, w = -1;
            const simd::Status st = b.size (c.order, c.flag, 1, &s, c.nullPointer ? nullptr : &i, &w);
            EXPECT_EQ (st, c.expect) << b.name << " order " << c.order << " flag " << c.flag;
            if (st != 0)
            {
                EXPECT_TRUE (s == -1 && i == -1 && w == -1);
            }
        }
}

// Memory for an AVX record with 64 bytes to spare, filled with 0xAB so that a byte init has not
// touched can be told from a zero it wrote.
std::vector<std::uint8_t> recordMemory (int order)
{
    int s, i, w;
    simd::avx::realFftGetSize (order, 8, 1, &s, &i, &w);
    return std::vector<std::uint8_t> (std::size_t (s) + 64, 0xAB);
}

// Finds the record inside its memory by rounding up to 32 bytes, for the cases where init fails
// and hands back no pointer. An address ending in 0x04 moves to 0x20; an aligned one stays.
simd::RealFftSpec* alignedRecord (std::uint8_t* p)
{
    auto v = reinterpret_cast<std::uintptr_t> (p);
    return reinterpret_cast<simd::RealFftSpec*> ((v + 31) & ~std::uintptr_t (31));
}

TEST (RealFftInit, ChecksInOrder)
{
    std::vector<std::uint8_t> mem = recordMemory (11), init (8192);
    // An address that is only compared, never dereferenced; it shows whether a failing init
    // changed the caller's pointer.
    simd::RealFftSpec* sentinel = reinterpret_cast<simd::RealFftSpec*> (std::uintptr_t (0x10));
    simd::RealFftSpec* spec = sentinel;
    EXPECT_EQ (simd::avx::realFftInit (nullptr, 30, 8, 1, nullptr, nullptr), -8);
    EXPECT_EQ (simd::avx::realFftInit (&spec, 30, 8, 1, nullptr, nullptr), -15);
    EXPECT_EQ (simd::avx::realFftInit (&spec, -1, 8, 1, mem.data(), init.data()), -15);
    EXPECT_EQ (simd::avx::realFftInit (&spec, 5, 8, 1, nullptr, nullptr), -8);
    // Must come before the bad-flag call below: that call gets real memory and already stores
    // order and hint in it, as the next test shows.
    EXPECT_EQ (mem[0], 0xAB) << "nothing written before the memory checks pass";
    EXPECT_EQ (simd::avx::realFftInit (&spec, 5, 3, 1, mem.data(), nullptr), -16);
    // From order 11 on a missing init buffer is an error; order 10, at the end of this test,
    // succeeds without one.
    EXPECT_EQ (simd::avx::realFftInit (&spec, 11, 8, 1, mem.data(), nullptr), -8);
    EXPECT_EQ (spec, sentinel) << "*spec written only on success";
    EXPECT_EQ (simd::avx::realFftInit (&spec, 10, 8, 1, mem.data(), nullptr), 0) << "order 10 needs no init buffer";
}

// Covers both ways to end with a half-made record: a bad flag at order 5 and a missing init buffer
// at order 11. Order and hint are filled in, but id stays 0, and the transforms go by id.
TEST (RealFftInit, RefusedOrUnfinishedRecordsMakeTransformsAnswerBadSpec)
{
    std::vector<float> x (2048, 1.0f), y (2048, 7.0f);
    for (const auto& [order, flag] : { std::pair { 5, 3 }, std::pair { 11, 8 } })
    {
        std::vector<std::uint8_t> mem = recordMemory (order);
        simd::RealFftSpec* spec = nullptr;
        EXPECT_NE (simd::avx::realFftInit (&spec, order, flag, 1, mem.data(), nullptr), 0);
        const simd::RealFftSpec* rec = alignedRecord (mem.data());
        // The memory held 0xAB before, so this zero was written by init and is not left over.
        EXPECT_EQ (rec->id, 0);
        EXPECT_EQ (rec->order, order);
        EXPECT_EQ (rec->hint, 1);
        EXPECT_EQ (simd::avx::realFftForward (x.data(), y.data(), rec, nullptr), -17);
        EXPECT_EQ (simd::avx::realFftInverse (x.data(), y.data(), rec, nullptr), -17);
        EXPECT_EQ (y[0], 7.0f);
    }
}

TEST (RealFftTransform, ChecksInOrderBeforeWriting)
{
    FftSetup<AvxBuild> fft (8);
    std::vector<float> x (256, 1.0f), y (256, 7.0f);
    std::vector<std::uint8_t> zeroed (256, 0);
    // An all-zero record has id 0 and counts as not built. 256 bytes hold the header even after
    // aligning.
    const auto* notBuilt = alignedRecord (zeroed.data());
    for (auto t : { simd::avx::realFftForward, simd::avx::realFftInverse })
    {
        EXPECT_EQ (t (nullptr, nullptr, nullptr, nullptr), -8);
        // The record is judged before the data pointers: with both faults present the answer is
        // -17, and only a valid record leads to -8 for a null source or destination.
        EXPECT_EQ (t (nullptr, nullptr, notBuilt, nullptr), -17);
        EXPECT_EQ (t (nullptr, y.data(), fft.spec, nullptr), -8);
        EXPECT_EQ (t (x.data(), nullptr, fft.spec, nullptr), -8);
        EXPECT_EQ (y[0], 7.0f);
    }
}

// Replaces the library's global malloc with one that fails. The statuses are collected first and
// checked after the old functions are back, so no assertion can leave the failing one installed
// for later tests.
TEST (RealFftTransform, FailedScratchGivesOutOfMemoryAndWritesNothing)
{
    FftSetup<AvxBuild> fft (8);
    std::vector<float> x (256, 1.0f), y (256, 7.0f);
    const simd::MemoryFunctions saved = simd::memoryFunctions;
    simd::memoryFunctions.malloc = [] (std::size_t) -> void* { return nullptr; };
    const simd::Status f = simd::avx::realFftForward (x.data(), y.data(), fft.spec, nullptr);
    const simd::Status i = simd::avx::realFftInverse (x.data(), y.data(), fft.spec, nullptr);
    // orders 0..4 need no work area and still run
    FftSetup<AvxBuild> small (4);
    // Writes its 16 values from y[128] on, so that y[0] still shows whether the two failed calls
    // wrote anything.
    const simd::Status s = simd::avx::realFftForward (x.data(), y.data() + 128, small.spec, nullptr);
    simd::memoryFunctions = saved;
    EXPECT_EQ (f, -9);
    EXPECT_EQ (i, -9);
    EXPECT_EQ (s, 0);
    EXPECT_EQ (y[0], 7.0f);
}

// Offsets are counted from the aligned record, with -1 for a table the order does not have. At
// order 8 the bit-reversal table takes 132 bytes from 136 and ends at 268, so the twiddles start
// at 288; their 1024 bytes lead to 1312, and the 512-byte forward split table to 1824.
TEST (RealFftRecord, HeaderAndTablePlacement)
{
    struct Row { int order; std::ptrdiff_t bitReverse, twiddles, forward, inverse; };
    const Row rows[] = { { 8, 136, 288, 1312, 1824 }, { 11, 136, 1184, 9376, 13472 }, { 6, -1, -1, 160, 288 } };
    for (const Row& r : rows)
    {
        FftSetup<AvxBuild> fft (r.order);
        const auto* base = reinterpret_cast<const std::uint8_t*> (fft.spec);
        EXPECT_EQ (reinterpret_cast<std::uintptr_t> (base) % 32, 0u);
        // The record lies at the first 32-byte boundary past the first byte of its memory, even
        // when the vector itself is aligned.
        EXPECT_EQ (base, alignUp (fft.specMemory.data() + 1));
        auto offset = [base] (const void* p) { return p ? reinterpret_cast<const std::uint8_t*> (p) - base : -1; };
        EXPECT_EQ (offset (fft.spec->bitReverseTable), r.bitReverse) << r.order;
        EXPECT_EQ (offset (fft.spec->radixTwiddles), r.twiddles) << r.order;
        EXPECT_EQ (offset (fft.spec->forwardSplitTable), r.forward) << r.order;
        EXPECT_EQ (offset (fft.spec->inverseSplitTable), r.inverse) << r.order;
        EXPECT_EQ (fft.spec->id, 6);
        // The record keeps the plain size of the work area, 8 << 7 = 1024 bytes at order 8,
        // without the 32 bytes of alignment room that the size query adds.
        EXPECT_EQ (fft.spec->workBytes, r.order >= 8 ? 8 << (r.order - 1) : 0);
        for (const void* p : fft.spec->columnTwiddles) EXPECT_EQ (p, nullptr);
    }
}

// Order 7 is where the SSE builds already have bit-reversal and twiddle tables and AVX does not.
// With n = 64 the first ends at 136 + 68 = 204, rounded to 224; 512 bytes of twiddles lead to 736,
// and 256 bytes of split table to 992.
TEST (RealFftRecord, SsePlacementAtOrder7)
{
    for (const bool sse3 : { false, true })
    {
        int s, i, w;
        (sse3 ? simd::sse3::realFftGetSize : simd::sse42::realFftGetSize) (7, 8, 1, &s, &i, &w);
        // One byte more than asked for, because init gets the memory from its second byte and must
        // still have the full size.
        std::vector<std::uint8_t> mem (std::size_t (s) + 1);
        simd::RealFftSpec* spec = nullptr;
        ASSERT_EQ ((sse3 ? simd::sse3::realFftInit : simd::sse42::realFftInit) (&spec, 7, 8, 1, mem.data() + 1, nullptr), 0);
        const auto* base = reinterpret_cast<const std::uint8_t*> (spec);
        auto offset = [base] (const void* p) { return reinterpret_cast<const std::uint8_t*> (p) - base; };
        EXPECT_EQ (offset (spec->bitReverseTable), 136);
        EXPECT_EQ (offset (spec->radixTwiddles), 224);
        EXPECT_EQ (offset (spec->forwardSplitTable), 736);
        EXPECT_EQ (offset (spec->inverseSplitTable), 992);
    }
}

TEST (RealFftRecord, ScaleOfEachFlag)
{
    struct Row { int flag, forward, inverse; float scale; };
    // Compared exactly, since 1 / 1024 is a power of two. Flag 8 scales neither way and leaves the
    // scale at 0.
    for (const Row& r : { Row { 8, 0, 0, 0.0f }, Row { 1, 1, 0, 1.0f / 1024 }, Row { 2, 0, 1, 1.0f / 1024 } })
    {
        FftSetup<AvxBuild> fft (10, r.flag);
        EXPECT_EQ (fft.spec->scaleForward, r.forward);
        EXPECT_EQ (fft.spec->scaleInverse, r.inverse);
        EXPECT_EQ (fft.spec->scale, r.scale);
    }
    FftSetup<AvxBuild> both (10, 4);
    EXPECT_NEAR (both.spec->scale, 1.0f / 32.0f, 1e-7f); // one Newton step on the estimate
}

// Signals with a known spectrum need no reference. A constant puts its sum into X[0], 0.25 * 8 = 2
// at order 3; an alternating signal puts N into the half-rate bin, which the packed layout keeps
// in X[1]. The orders reach the smallest class, the split-table class, and the radix class without
// and with an init buffer.
TEST (RealFftTransform, ConstantAndAlternatingSignals)
{
    for (int order : { 3, 6, 9, 12 })
    {
        const std::size_t N = std::size_t (1) << order;
        FftSetup<AvxBuild> fft (order);
        std::vector<float> c (N, 0.25f), alt (N), X (N);
        for (std::size_t i = 0; i < N; ++i) alt[i] = (i & 1) ? -1.0f : 1.0f;
        ASSERT_EQ (simd::avx::realFftForward (c.data(), X.data(), fft.spec, fft.work()), 0);
        EXPECT_EQ (X[0], 0.25f * float (N));
        for (std::size_t i = 1; i < N; ++i) EXPECT_NEAR (X[i], 0.0f, 1e-5f) << order << " " << i;
        ASSERT_EQ (simd::avx::realFftForward (alt.data(), X.data(), fft.spec, fft.work()), 0);
        EXPECT_EQ (X[1], float (N));
        EXPECT_NEAR (X[0], 0.0f, 1e-5f);
        for (std::size_t i = 2; i < N; ++i) EXPECT_NEAR (X[i], 0.0f, 1e-4f) << order << " " << i;
    }
}
} // namespace
