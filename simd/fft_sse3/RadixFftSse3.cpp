// The SSE3 build's mid-order complex FFT, permutations and four-step path (SSE2 only).
#include "simd/fft_avx/FourStep.h"
#include "simd/fft_avx/RadixFftEntries.h"
#include "simd/fft_avx/SseGatherPass.h"
#include "simd/fft_avx/SseRadixFft.h"
#include "simd/fft_avx/ZeroBytesChecked.h"
#include "simd/fft_sse3/FftSse3.h"
#include "simd/fft_sse3/RowTransposePermute.h"
#include "simd/vector/SimdVector.h"

#include <cstring>

namespace simd::sse3
{
using namespace simd::fftdetail;

namespace
{
/// The second pass is radix 8 for three bits left or the sizes 2^7, 2^10, 2^11, 2^13, 2^14;
/// later passes are radix 8 for three or more than four bits left.
int planStages (int m, Stage* out)
{
    int b = 2, count = 0;
    while (b < m)
    {
        const int r = m - b;
        int R;
        if (count == 0)
            R = (r == 3 || m == 7 || m == 10 || m == 11 || m == 13 || m == 14) ? 8 : 4;
        else
            R = (r == 3 || r > 4) ? 8 : 4;
        b += R == 8 ? 3 : 2;
        out[count++] = { R, b };
    }
    return count;
}

struct Sse3Radix
{
    static int planStages (int m, Stage* out) { return sse3::planStages (m, out); }
    template <bool Inverse>
    static void firstPassGather (const float* src, float* w, std::int64_t n, const int32* bitReverse)
    {
        firstPassGatherBasic<Inverse> (src, w, n, bitReverse);
    }
    static constexpr int reversedPrefetchBytes = 0;
    // the radix-8 rotations by odd multiples of pi/4 scale sums and differences
    static constexpr bool sumsFirst = true;
};
using Fft = SseRadixFft<Sse3Radix>;
} // namespace

PLV_RADIX_FFT_ENTRY_DEFINITIONS (Fft)

// The whole-array permutations go by rows of 4 x 4 points in this build.
#define PLV_SSE3_ROW_PERMUTE_MEMBERS                                                                         \
    static void permute (const float* s, float* d, std::int64_t n, const int32* t) { permuteByRows (s, d, n, t); } \
    static void permuteInPlace (float* d, std::int64_t n, const int32* t) { permuteByRowsInPlace (d, n, t); }
PLV_FOUR_STEP_BUILD (Sse3FourStep, sse3, SseVector, Sse3Rules, PLV_SSE3_ROW_PERMUTE_MEMBERS)
#undef PLV_SSE3_ROW_PERMUTE_MEMBERS

Status copyChecked (const void* src, void* dst, int bytes)
{
    return checkedCopy (src, dst, bytes, [] (const void* s, void* d, int n) { copyBytes (s, d, n); });
}
} // namespace simd::sse3
