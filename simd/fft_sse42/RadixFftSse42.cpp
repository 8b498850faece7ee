// The SSE4.2 instantiation of the mid-order complex FFT (SSE2 instructions only).
#include "simd/fft_avx/RadixPasses.h"
#include "simd/fft_avx/SseVector.h"
#include "simd/fft_sse42/FftSse42.h"

#include <xmmintrin.h>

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

int log2Of (int n)
{
    int m = 0;
    while ((1 << m) < n) ++m;
    return m;
}

bool aligned16 (const void* p) { return (reinterpret_cast<std::uintptr_t> (p) & 15) == 0; }

/// One basic first-pass iteration: from the point offset p, the 16 points p + t + u n/8 + q n/4
/// (t, u = 0, 1; q = 0..3) as eight pairs of adjacent points, completing the groups 2j + u +
/// t n/8 (output points 8j .. 8j + 7 and n/2 + 8j .. n/2 + 8j + 7).
template <bool Inverse, bool Aligned>
inline __attribute__ ((always_inline)) void firstPassIteration (const float* src, float* w, std::int64_t n,
                                                                 std::int64_t p, std::int64_t j)
{
    using V = SseVector;
    const std::int64_t eighth = n / 8, quarter = n / 4;
#pragma GCC unroll 2
    for (int u = 0; u < 2; ++u)
    {
        __m128 x[4];
#pragma GCC unroll 4
        for (int q = 0; q < 4; ++q)
            x[q] = V::loadPoints<Aligned> (src + 2 * (p + u * eighth + q * quarter));
        const __m128 a = V::add (x[0], x[2]), e0 = V::sub (x[0], x[2]);
        const __m128 c = V::add (x[1], x[3]), d = V::sub (x[1], x[3]);
        const __m128 e1 = Inverse ? V::negateReal (V::swapPairs (d)) : V::negateImag (V::swapPairs (d));
        __m128 y0 = V::add (a, c), y1 = V::add (e0, e1), y2 = V::sub (a, c), y3 = V::sub (e0, e1);
        // rows Y0..Y3 of (re, im) of the points t = 0, 1 become the groups' real and imaginary rows
        _MM_TRANSPOSE4_PS (y0, y1, y2, y3);
        float* g0 = w + 8 * (2 * j + u);
        float* g1 = w + 8 * (2 * j + u + eighth);
        V::store (g0, y0);
        V::store (g0 + 4, y1);
        V::store (g1, y2);
        V::store (g1 + 4, y3);
    }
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
            firstPassIteration<Inverse, true> (src, w, n, p, j);
            firstPassIteration<Inverse, true> (src, w, n, p + 2, j + n / 32);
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
            firstPassIteration<Inverse, true> (src, w, n, p, j);
        else
            firstPassIteration<Inverse, false> (src, w, n, p, j);
        const int32 next = bitReverse[4 * (j + 1)];
        if (next == 0) break;
        p = next;
    }
}

template <bool Inverse>
void complexFft (const float* src, float* dst, int n, const float* twiddles, const int32* bitReverse, float* work)
{
    Stage plan[maxStages];
    const int stages = planStages (log2Of (n), plan);
    float* w = (src != dst && aligned16 (dst)) ? dst : work;
    firstPassGatherSse<Inverse> (src, w, n, bitReverse);
    runPlanWhole<SseVector, Inverse> (w, dst, StageOutput::interleavedTo, n, plan, stages, twiddles);
}

template <bool Inverse>
void complexFftPasses (float* data, int n, const float* twiddles, float* work, int flag)
{
    Stage plan[maxStages];
    const int stages = planStages (log2Of (n), plan);
    float* w = aligned16 (data) ? data : work;
    firstPassReversed<Inverse> (data, w, n);
    runPlanWhole<SseVector, Inverse> (w, data, flag == 1 ? StageOutput::interleavedTo : StageOutput::blockedTo, n,
                                      plan, stages, twiddles);
}
} // namespace

float* makeRadixTwiddles (int m, const float* sineTable, int tableOrder, float* out)
{
    Stage plan[maxStages];
    const int stages = planStages (m, plan);
    return buildRadixTwiddles<SseVector::width> (m, plan, stages, sineTable, tableOrder, out);
}

void complexFftForward (const float* s, float* d, int n, const float* tw, const int32* br, float* w) { complexFft<false> (s, d, n, tw, br, w); }
void complexFftInverse (const float* s, float* d, int n, const float* tw, const int32* br, float* w) { complexFft<true> (s, d, n, tw, br, w); }
void complexFftForwardPasses (float* d, int n, const float* tw, float* w, int flag) { complexFftPasses<false> (d, n, tw, w, flag); }
void complexFftInversePasses (float* d, int n, const float* tw, float* w, int flag) { complexFftPasses<true> (d, n, tw, w, flag); }
} // namespace simd::sse42
