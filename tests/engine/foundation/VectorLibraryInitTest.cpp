/*
 * Checks which kernel level is picked for a processor, and how the process-wide kernel table
 * behaves once it is initialised. The choice is tested as a pure function: made-up register values
 * and a fake XCR0 reader go in, a level comes out, so the machine running the tests does not
 * matter. The table test uses the real processor and shared state that outlives it, so its steps
 * depend on their order.
 */
#include "engine/foundation/CpuFeatures.h"
#include "engine/foundation/VectorKernelTable.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace
{
std::atomic<int> g_xcr0Reads { 0 };
// Bit 2 of XCR0 tells whether the operating system saves YMM state: 0x7 has it set, 0x3 does not.
// Both readers count their calls.
std::uint64_t xcr0WithYmm() { ++g_xcr0Reads; return 0x7; }
std::uint64_t xcr0WithoutYmm() { ++g_xcr0Reads; return 0x3; }

constexpr std::uint32_t allEcx = cpu_bits::ecxSse3 | cpu_bits::ecxSse42 | cpu_bits::ecxOsxsave | cpu_bits::ecxAvx;
constexpr std::uint32_t sse2Edx = cpu_bits::edxSse2;
} // namespace

TEST (VectorLibraryLevelChoice, FollowsProcessorOperatingSystemAndLimit)
{
    struct Case
    {
        std::uint32_t ecx, edx;
        std::uint64_t word;
        std::uint64_t (*xcr0)();
        int maxLevel;
        int expected;
        const char* what;
    };
    // The rows with a null reader also require that selection never calls it when OSXSAVE and AVX
    // are absent. With limit 2, the levels 6, 5, 4 and 3 are all too high, so the result falls to
    // 0.
    const Case cases[] = {
        { allEcx, sse2Edx, 0x300, xcr0WithYmm, -1, 6, "everything: AVX" },
        { allEcx, sse2Edx, 0x300, xcr0WithYmm, -7, 6, "any negative limit is no limit" },
        { allEcx, sse2Edx, 0x100, xcr0WithoutYmm, -1, 5, "no YMM state in XCR0: SSE4.2" },
        { allEcx, sse2Edx, 0x000, xcr0WithYmm, -1, 5, "feature word without AVX" },
        { allEcx & ~cpu_bits::ecxOsxsave, sse2Edx, 0x300, xcr0WithYmm, -1, 5, "no OSXSAVE" },
        { allEcx, sse2Edx, 0x300, xcr0WithYmm, 5, 5, "limit 5" },
        { allEcx, sse2Edx, 0x300, xcr0WithYmm, 4, 4, "limit 4" },
        { allEcx, sse2Edx, 0x300, xcr0WithYmm, 3, 3, "limit 3" },
        { allEcx, sse2Edx, 0x300, xcr0WithYmm, 2, 0, "no level at or below 2" },
        { cpu_bits::ecxSse3, sse2Edx, 0, nullptr, -1, 4, "SSE3 only" },
        { 0, sse2Edx, 0, nullptr, -1, 3, "SSE2 only" },
        { 0, 0, 0, nullptr, -1, 0, "nothing: generic" },
    };
    for (const Case& c : cases)
    {
        ProcessorFeatures f;
        f.leaf1Ecx = c.ecx;
        f.leaf1Edx = c.edx;
        f.featureWord = c.word;
        f.readXcr0 = c.xcr0;
        EXPECT_EQ (selectVectorLibraryLevel (f, c.maxLevel), c.expected) << c.what;
    }
}

TEST (VectorLibraryLevelChoice, ReadsXcr0OnlyAfterTheOtherAvxTests)
{
    ProcessorFeatures f;
    f.leaf1Ecx = allEcx & ~cpu_bits::ecxOsxsave;
    f.leaf1Edx = sse2Edx;
    f.featureWord = 0x300;
    f.readXcr0 = xcr0WithYmm;
    // The counter is shared with the table-driven test, which may already have raised it.
    g_xcr0Reads = 0;
    selectVectorLibraryLevel (f, -1);
    EXPECT_EQ (g_xcr0Reads.load(), 0);
}

// The level can only go down within a process, so the whole sequence runs in one test,
// starting with a simultaneous first use from several threads.
TEST (VectorLibraryInit, FirstUseFromManyThreadsThenOnlyDownwards)
{
    // Holds only while nothing earlier in the process has initialised the library.
    ASSERT_EQ (getVectorLibraryLevel(), -1);
    std::atomic<bool> go { false };
    std::atomic<int> nullEntries { 0 };
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back ([&] {
            // Holding the threads here until all are created makes their first calls overlap as
            // closely as possible.
            while (! go.load())
                std::this_thread::yield();
            initVectorLibrary (VectorLibraryLevel::Best);
            const VectorKernelTable& vk = VectorKernelTable::get();
            if (vk.zero == nullptr || vk.destroyFFT == nullptr || vk.imagIndex == nullptr)
                ++nullEntries;
            float x[4] = { 1, 2, 3, 4 };
            vk.zero (x, 4);
        });
    go = true;
    for (auto& t : threads)
        t.join();
    EXPECT_EQ (nullEntries.load(), 0);

    const int best = getVectorLibraryLevel();
    // The actual level depends on the machine, so only its lower bound can be checked.
    EXPECT_GE (best, 0);
    const VectorKernelTable* table = &VectorKernelTable::get();
    initVectorLibrary (VectorLibraryLevel::Best);
    EXPECT_EQ (&VectorKernelTable::get(), table) << "a second Best call changes nothing";
    initVectorLibrary (-3);
    EXPECT_EQ (getVectorLibraryLevel(), best);

    // A limit of 2 lies below the lowest vector level, 3, so this drops to the generic level 0.
    // Everything after it runs against that lowered table.
    initVectorLibrary (2);
    EXPECT_EQ (getVectorLibraryLevel(), 0);
    initVectorLibrary (VectorLibraryLevel::Best);
    EXPECT_EQ (getVectorLibraryLevel(), 0) << "Best never raises a lowered table";
    initVectorLibrary (VectorLibraryLevel::AVX);
    EXPECT_EQ (getVectorLibraryLevel(), 0);
    // Complex values are interleaved at this level: element 3 has its real part at 2 * 3 = 6 and
    // its imaginary part at 7.
    EXPECT_EQ (VectorKernelTable::get().realIndex (3), 6);
    EXPECT_EQ (VectorKernelTable::get().imagIndex (3), 7);
}
