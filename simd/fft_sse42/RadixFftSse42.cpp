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

/// The unrolled walk from 1024 points on with an aligned source, otherwise the basic one.
template <bool Inverse>
void firstPassGatherSse (const float* src, float* w, std::int64_t n, const int32* bitReverse)
{
    if (aligned16 (src) && n >= 1024)
        gatherUnrolledWalk<Inverse> (src, w, n, bitReverse);
    else
        firstPassGatherBasic<Inverse> (src, w, n, bitReverse);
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
