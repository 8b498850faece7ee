// The SSE4.2 instantiation of the mid-order complex FFT (SSE2 instructions only).
#include "simd/fft_avx/RadixPasses.h"
#include "simd/fft_avx/SseGatherPass.h"
#include "simd/fft_avx/SseVector.h"
#include "simd/fft_sse42/FftSse42.h"

namespace simd::sse42
{
using namespace simd::fftdetail;

namespace
{
/// Radix 4 while the bits left after the first pass are not a multiple of 3, then radix 8.
int planStages (int m, Stage* out)
{
    // The first pass covers two of the m bits, so s starts at 2 and L holds the rest. m = 9 leaves
    // 7 bits: radix 4 twice takes s to 4 and 6, then one radix 8 ends at s = 9. For m of 4 or
    // more, L lands exactly on 0 and the last s equals m.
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

int log2Of (int n)
{
    // Exact for powers of two; other counts round up, so 1000 gives 10, and n <= 1 gives 0.
    int m = 0;
    while ((1 << m) < n) ++m;
    return m;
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

template <bool Inverse>
void complexFft (const float* src, float* dst, int n, const float* twiddles, const int32* bitReverse, float* work)
{
    Stage plan[maxStages];
    const int stages = planStages (log2Of (n), plan);
    // Gathering in bit-reversed order would overwrite points not yet read if source and target
    // were one array, so an in-place call goes through work, as does an unaligned dst.
    float* w = (src != dst && aligned16 (dst)) ? dst : work;
    firstPassGatherSse<Inverse> (src, w, n, bitReverse);
    runPlanWhole<SseVector, Inverse> (w, dst, StageOutput::interleavedTo, n, plan, stages, twiddles);
}

template <bool Inverse>
void complexFftPasses (float* data, int n, const float* twiddles, float* work, int flag)
{
    Stage plan[maxStages];
    const int stages = planStages (log2Of (n), plan);
    // Unlike complexFft this takes no separate source or index table, and its first pass may run
    // on data itself; work is passed on only when data is unaligned.
    float* w = aligned16 (data) ? data : work;
    firstPassReversed<Inverse, 256> (data, w, n);
    runPlanWhole<SseVector, Inverse> (w, data, flag == 1 ? StageOutput::interleavedTo : StageOutput::blockedTo, n,
                                      plan, stages, twiddles);
}
} // namespace

float* makeRadixTwiddles (int m, const float* sineTable, int tableOrder, float* out)
{
    Stage plan[maxStages];
    const int stages = planStages (m, plan);
    // The transforms rebuild their plan from n with the same planStages, so table and passes agree
    // only while both use it.
    return buildRadixTwiddles<SseVector::width> (m, plan, stages, sineTable, tableOrder, out);
}

void complexFftForward (const float* s, float* d, int n, const float* tw, const int32* br, float* w) { complexFft<false> (s, d, n, tw, br, w); }
void complexFftInverse (const float* s, float* d, int n, const float* tw, const int32* br, float* w) { complexFft<true> (s, d, n, tw, br, w); }
void complexFftForwardPasses (float* d, int n, const float* tw, float* w, int flag) { complexFftPasses<false> (d, n, tw, w, flag); }
void complexFftInversePasses (float* d, int n, const float* tw, float* w, int flag) { complexFftPasses<true> (d, n, tw, w, flag); }
} // namespace simd::sse42
