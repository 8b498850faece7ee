// The SSE4.2 instantiation of the mid-order complex FFT (SSE2 instructions only).
#include "simd/fft_avx/RadixFftEntries.h"
#include "simd/fft_avx/SseGatherPass.h"
#include "simd/fft_avx/SseRadixFft.h"
#include "simd/fft_sse42/FftSse42.h"

namespace simd::sse42
{
using namespace simd::fftdetail;

namespace
{
/// Radix 4 while the bits left after the first pass are not a multiple of 3, then radix 8.
int planStages (int m, Stage* out)
{
    int L = m - 2, s = 2, count = 0;
    while (L > 0)
    {
        const int R = L % 3 != 0 ? 4 : 8;
        L -= R == 4 ? 2 : 3;
        s += R == 4 ? 2 : 3;
        out[count++] = { R, s };
    }
    return count;
}

/// The bit-reversed gather fused with the span-4 butterflies. The basic form reads every fourth
/// table entry; from 1024 points on with an aligned source the unrolled form reads every
/// eighth and does two basic iterations per entry, the second at p + 2 for the points n/4 on.
template <bool Inverse>
void firstPassGatherSse (const float* src, float* w, std::int64_t n, const int32* bitReverse)
{
    if (aligned16 (src) && n >= 1024)
    {
        std::int64_t p = 0;
        for (std::int64_t j = 0;; ++j)
        {
            gatherFourGroups<Inverse, true> (src, w, n, p, p + n / 8, 2 * j);
            gatherFourGroups<Inverse, true> (src, w, n, p + 2, p + 2 + n / 8, 2 * j + n / 16);
            const int32 next = bitReverse[8 * (j + 1)];
            if (next == 0) break;
            p = 2 * std::int64_t (next);
        }
        return;
    }
    std::int64_t p = 0;
    for (std::int64_t j = 0;; ++j)
    {
        if (aligned16 (src))
            gatherFourGroups<Inverse, true> (src, w, n, p, p + n / 8, 2 * j);
        else
            gatherFourGroups<Inverse, false> (src, w, n, p, p + n / 8, 2 * j);
        const int32 next = bitReverse[4 * (j + 1)];
        if (next == 0) break;
        p = next;
    }
}

struct Sse42Radix
{
    static int planStages (int m, Stage* out) { return sse42::planStages (m, out); }
    template <bool Inverse>
    static void firstPassGather (const float* src, float* w, std::int64_t n, const int32* bitReverse)
    {
        firstPassGatherSse<Inverse> (src, w, n, bitReverse);
    }
    static constexpr int reversedPrefetchBytes = 256;
    static constexpr bool sumsFirst = false;
};
using Fft = SseRadixFft<Sse42Radix>;
} // namespace

PLV_RADIX_FFT_ENTRY_DEFINITIONS (Fft)
} // namespace simd::sse42
