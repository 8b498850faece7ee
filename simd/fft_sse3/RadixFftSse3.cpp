// The SSE3 build's mid-order complex FFT, permutations and four-step path (SSE2 only).
#include "simd/fft_avx/FourStep.h"
#include "simd/fft_avx/SseGatherPass.h"
#include "simd/fft_avx/SseVector.h"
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
    // b counts the index bits already transformed and starts at 2 because the gather's first pass
    // is radix 4. From r >= 2 the choices never leave a single bit, which neither radix could
    // finish: r = 3 takes 8 and r = 4 takes 4. For m = 10 the plan is {8, 5}, {8, 8}, {4, 10}; for
    // m = 9 it is {4, 4}, {8, 7}, {4, 9}.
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

int log2Of (int n)
{
    // Smallest m with 2^m >= n, so it is exact for powers of two: 65536 gives 16.
    int m = 0;
    while ((1 << m) < n) ++m;
    return m;
}

template <bool Inverse>
void complexFft (const float* src, float* dst, int n, const float* twiddles, const int32* bitReverse, float* work)
{
    // The plan is rebuilt on each call and must match the one makeRadixTwiddles used for the same
    // m, since the passes read the twiddles stage by stage.
    Stage plan[maxStages];
    const int stages = planStages (log2Of (n), plan);
    // The gather reads src in scattered order, so it cannot write over it; in place, or with a
    // misaligned dst, the first pass goes to work instead. Only equal pointers are detected, so
    // src and dst must not overlap partially.
    float* w = (src != dst && aligned16 (dst)) ? dst : work;
    firstPassGatherBasic<Inverse> (src, w, n, bitReverse);
    // Reads w and leaves the result in dst in both cases, so the caller never has to know which
    // buffer was used.
    runPlanWhole<SseVector, Inverse, true> (w, dst, StageOutput::interleavedTo, n, plan, stages, twiddles);
}

template <bool Inverse>
void complexFftPasses (float* data, int n, const float* twiddles, float* work, int flag)
{
    Stage plan[maxStages];
    const int stages = planStages (log2Of (n), plan);
    // Unlike complexFft, this can work in place even in the first pass, because data is already
    // bit-reversed; work is needed only when data is misaligned.
    float* w = aligned16 (data) ? data : work;
    firstPassReversed<Inverse, 0> (data, w, n);
    // Only flag 1 gives interleaved (re, im) output; other values leave the blocked layout.
    runPlanWhole<SseVector, Inverse, true> (w, data, flag == 1 ? StageOutput::interleavedTo : StageOutput::blockedTo,
                                            n, plan, stages, twiddles);
}

struct Sse3FourStep
{
    using V = SseVector;
    using Rules = Sse3Rules;
    template <bool Inverse>
    static void passes (float* row, int n, const float* tw, float* w)
    {
        // Flag 0 keeps each row in the blocked layout, so the driver's later steps must expect
        // that layout and not interleaved pairs.
        if (Inverse)
            complexFftInversePasses (row, n, tw, w, 0);
        else
            complexFftForwardPasses (row, n, tw, w, 0);
    }
    static void multiplyConstInPlace (float v, float* d, int len) { sse3::multiplyConstInPlace (v, d, len); }
    static void copyChecked (const void* s, void* d, int bytes) { sse3::copyChecked (s, d, bytes); }
    static float* makeRadixTwiddles (int m, const float* s, int T, float* out) { return sse3::makeRadixTwiddles (m, s, T, out); }
    static void permute (const float* s, float* d, std::int64_t n, const int32* t) { permuteByRows (s, d, n, t); }
    static void permuteInPlace (float* d, std::int64_t n, const int32* t) { permuteByRowsInPlace (d, n, t); }
};
using Driver = FourStepDriver<Sse3FourStep>;
using V = SseVector;
using Rules = Sse3Rules;
} // namespace

float* makeRadixTwiddles (int m, const float* sineTable, int tableOrder, float* out)
{
    // Uses the same planStages as the transforms, so a change to the stage choice moves the table
    // layout and its readers together.
    Stage plan[maxStages];
    const int stages = planStages (m, plan);
    return buildRadixTwiddles<SseVector::width> (m, plan, stages, sineTable, tableOrder, out);
}

void complexFftForward (const float* s, float* d, int n, const float* tw, const int32* br, float* w) { complexFft<false> (s, d, n, tw, br, w); }
void complexFftInverse (const float* s, float* d, int n, const float* tw, const int32* br, float* w) { complexFft<true> (s, d, n, tw, br, w); }
void complexFftForwardPasses (float* d, int n, const float* tw, float* w, int flag) { complexFftPasses<false> (d, n, tw, w, flag); }
void complexFftInversePasses (float* d, int n, const float* tw, float* w, int flag) { complexFftPasses<true> (d, n, tw, w, flag); }
PLV_FOUR_STEP_ENTRY_DEFINITIONS (Driver, V, Rules)

Status copyChecked (const void* src, void* dst, int bytes)
{
    // Null is tested before the length, so a null pointer with bytes = 0 reports the null pointer.
    if (src == nullptr || dst == nullptr) return statusNullPointer;
    if (bytes <= 0) return statusBadLength;
    copyBytes (src, dst, bytes);
    return statusOk;
}
} // namespace simd::sse3
