#pragma once
// Per-build rules of the real FFT: size-class thresholds, table thresholds, the four-step
// factors and the kernel-table layout. Everything here is constexpr data or lives in an
// unnamed namespace, so units compiled for different instruction sets never share a copy.
#include "simd/fft_avx/RealFft.h"

#include <cstdint>

namespace simd::fftdetail
{
namespace
{
constexpr std::int64_t r32 (std::int64_t x) { return (x + 31) & ~std::int64_t (31); }

template <typename T>
T* alignUp32 (T* p)
{
    auto v = reinterpret_cast<std::uintptr_t> (p);
    return reinterpret_cast<T*> ((v + 31) & ~std::uintptr_t (31));
}

struct FourStepFactors
{
    int k1;
    int k2;
};

struct AvxRules
{
    static constexpr int tableClassLast = 7;
    static constexpr int radixClassLast = 19;
    static constexpr int twoLevelSplitOrder = 19;
    static constexpr int scaledComplexBase = 19;
    static constexpr int kernelCount = 26;
    static constexpr int leafLimit = 18;
    static constexpr int blockReverseFromM = 19;
    // out of place from 2^23 points: copy in 64 MB chunks first, then permute in place
    static constexpr int copyFirstFromM = 23;
    static constexpr std::int64_t copyChunkBytes = 67108864;
    // the column radix-8 rotations by odd multiples of pi/4 add scaled parts
    static constexpr bool columnSumsFirst = false;
    static constexpr FourStepFactors factors (int m)
    {
        if (m < 19) return { 0, 0 };
        if (m <= 22) return { 4, 10 };
        return { 8, 14 };
    }
};

struct Sse42Rules
{
    static constexpr int tableClassLast = 6;
    static constexpr int radixClassLast = 18;
    static constexpr int twoLevelSplitOrder = 21;
    static constexpr int scaledComplexBase = 18;
    static constexpr int kernelCount = 24;
    static constexpr int leafLimit = 17;
    static constexpr int blockReverseFromM = 19;
    static constexpr int copyFirstFromM = 23;
    static constexpr std::int64_t copyChunkBytes = 67108864;
    static constexpr bool columnSumsFirst = false;
    static constexpr FourStepFactors factors (int m)
    {
        if (m < 18) return { 0, 0 };
        if (m <= 19) return { 4, 10 };
        return { 8, 14 };
    }
};

struct Sse3Rules
{
    static constexpr int tableClassLast = 6;
    static constexpr int radixClassLast = 17;
    static constexpr int twoLevelSplitOrder = 19;
    static constexpr int scaledComplexBase = 18;
    static constexpr int kernelCount = 24;
    static constexpr int leafLimit = 16;
    static constexpr int blockReverseFromM = 20;
    // out of place from 2^18 points: the whole array (2 or 4 MB) or 8 MB chunks are copied
    // first, so that each copy is large enough for the copy's streaming decision
    static constexpr int copyFirstFromM = 18;
    static constexpr std::int64_t copyChunkBytes = 8388608;
    // the column radix-8 rotations by odd multiples of pi/4 scale sums and differences
    static constexpr bool columnSumsFirst = true;
    static constexpr FourStepFactors factors (int m)
    {
        if (m < 17) return { 0, 0 };
        if (m == 17) return { 4, 9 };
        if (m <= 20) return { 4, 10 };
        if (m == 21) return { 6, 13 };
        return { 8, 15 };
    }
};

struct LargeSizes
{
    std::int64_t specBytes;
    std::int64_t workBytes;
};

/// Writes the sizes as a size query reports them (the four-step tables need no init buffer).
inline void reportLargeSizes (const LargeSizes& s, int* specBytes, int* initBytes, int* workBytes)
{
    *specBytes = int (s.specBytes);
    *initBytes = 0;
    *workBytes = int (s.workBytes);
}

/// Record and work bytes of one four-step level and the levels below it.
template <typename Rules>
LargeSizes largeStepSizes (int M)
{
    const FourStepFactors f = Rules::factors (M);
    const int d = M - f.k1;
    LargeSizes s;
    if (d <= Rules::leafLimit)
        s = { r32 ((std::int64_t (8) << d) + 8), r32 (std::int64_t (8) << d) };
    else
        s = largeStepSizes<Rules> (d);
    s.specBytes += std::int64_t (8) << (M - 1);
    if ((std::int64_t (8) << f.k2) > s.workBytes)
        s.workBytes = std::int64_t (8) << f.k2;
    return s;
}

/// The four-step tables of the whole transform: the step sizes plus the permutation table.
template <typename Rules>
LargeSizes largeSizes (int m)
{
    LargeSizes s = largeStepSizes<Rules> (m);
    if (m >= Rules::blockReverseFromM)
    {
        s.specBytes += (std::int64_t (4) << (m - 12)) + 4128;
        if (s.workBytes < 65536)
            s.workBytes = 65536;
    }
    else
    {
        s.specBytes += r32 ((std::int64_t (4) << (m - 2)) + 4);
    }
    return s;
}

constexpr bool validFlag (int flag) { return flag == 1 || flag == 2 || flag == 4 || flag == 8; }

template <typename Rules>
std::int64_t splitTableBytes (int order)
{
    const std::int64_t N = std::int64_t (1) << order;
    if (order < Rules::twoLevelSplitOrder)
        return r32 (8 * (N / 4));
    return r32 (8 * (1024 + N / 4096));
}

/// The size query shared by the three builds.
template <typename Rules>
Status realFftGetSizeFor (int order, int flag, int* specBytes, int* initBytes, int* workBytes)
{
    if (order < 0 || order > 30) return statusBadFftOrder;
    if (specBytes == nullptr || initBytes == nullptr || workBytes == nullptr) return statusNullPointer;
    if (! validFlag (flag)) return statusBadFftFlag;
    if (order == 30) return statusBadFftOrder;

    std::int64_t spec = 168, init = 0, work = 0;
    if (order >= 5)
    {
        const std::int64_t N = std::int64_t (1) << order;
        const std::int64_t n = N / 2;
        const std::int64_t c = splitTableBytes<Rules> (order);
        const std::int64_t sineInit = r32 (N + 4) + 32;
        if (order <= Rules::tableClassLast)
        {
            spec = 2 * c + 192;
        }
        else if (order <= Rules::radixClassLast)
        {
            spec = r32 (8 * n + 8) + r32 (n + 4) + 2 * c + 192;
            work = r32 (8 * n) + 32;
            init = order < 11 ? 0 : sineInit;
        }
        else
        {
            const LargeSizes large = largeSizes<Rules> (order - 1);
            spec = large.specBytes + 2 * c + 192;
            init = sineInit;
            work = large.workBytes + 32;
        }
    }
    *specBytes = int (spec);
    *initBytes = int (init);
    *workBytes = int (work);
    return statusOk;
}
} // namespace
} // namespace simd::fftdetail
