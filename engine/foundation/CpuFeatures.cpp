/*
 * Reads raw feature bits from the processor and, as a separate step, turns such bits into a vector
 * library level. readProcessorFeatures fills a struct; selectVectorLibraryLevel decides from that
 * struct alone, so made-up values work as well as probed ones. A build without CPUID leaves the
 * struct at its zero defaults, which selects Generic.
 */
#include "engine/foundation/CpuFeatures.h"

#include "engine/foundation/VectorKernelTable.h"
#include "simd/vector/CpuFeatures.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#define PLV_HAS_CPUID 1
#endif

namespace
{
#if PLV_HAS_CPUID
std::uint64_t readXcr0FromProcessor()
{
    std::uint32_t eax = 0, edx = 0;
    __asm__ volatile ("xgetbv" : "=a"(eax), "=d"(edx) : "c"(0));
    return (std::uint64_t (edx) << 32) | eax;
}

// The vector kernels' own feature word (bit 8: AVX present, bit 9: AVX usable).
std::uint64_t featureWordOfKernels()
{
    std::uint64_t word = 0;
    simd::getCpuFeatures (&word, nullptr);
    return word;
}
#endif
} // namespace

ProcessorFeatures readProcessorFeatures()
{
    ProcessorFeatures f;
#if PLV_HAS_CPUID
    unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid (1, &eax, &ebx, &ecx, &edx) != 0)
    {
        f.leaf1Ecx = ecx;
        f.leaf1Edx = edx;
        f.featureWord = featureWordOfKernels();
        f.readXcr0 = readXcr0FromProcessor;
    }
#endif
    return f;
}

int selectVectorLibraryLevel (const ProcessorFeatures& f, int maxLevel)
{
    using namespace cpu_bits;
    const int limit = maxLevel < 0 ? static_cast<int> (VectorLibraryLevel::AVX) : maxLevel;

    // The order of the tests matters: the OSXSAVE bit and the null check must pass before readXcr0
    // runs. Both state bits are required, so an XCR0 of 0x3 gives 0x3 & 0x6 = 0x2 and AVX is
    // refused.
    const bool avxUsable = (f.featureWord & (wordAvx | wordAvxUsable)) != 0
                           && (f.leaf1Ecx & ecxAvx) != 0 && (f.leaf1Ecx & ecxOsxsave) != 0
                           && f.readXcr0 != nullptr && (f.readXcr0() & xcr0XmmYmm) == xcr0XmmYmm;

    if (avxUsable && limit >= 6)
        return static_cast<int> (VectorLibraryLevel::AVX);
    if ((f.leaf1Ecx & ecxSse42) != 0 && limit >= 5)
        return static_cast<int> (VectorLibraryLevel::SSE42);
    if ((f.leaf1Ecx & ecxSse3) != 0 && limit >= 4)
        return static_cast<int> (VectorLibraryLevel::SSE3);
    if ((f.leaf1Edx & edxSse2) != 0 && limit >= 3)
        return static_cast<int> (VectorLibraryLevel::SSE2);
    return static_cast<int> (VectorLibraryLevel::Generic);
}
