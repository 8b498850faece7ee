#pragma once
// The SSE builds' first pass: the bit-reversed gather fused with the radix-4 butterflies of
// span 4, into groups of four points (four real parts, then four imaginary parts). SSE2 only,
// internal linkage.
#include "simd/fft_avx/RealFft.h"
#include "simd/fft_avx/SseVector.h"

#include <cstdint>
#include <xmmintrin.h>

namespace simd::fftdetail
{
namespace
{
/// From the point offsets p0 (groups g and g + n/8) and p1 (groups g + 1 and g + 1 + n/8):
/// the points p_u + t + q n/4 (t = 0, 1; q = 0..3) as eight pairs of adjacent points, through
/// the span-4 butterflies into the groups g + u + t n/8 of w (four-point blocked form).
template <bool Inverse, bool Aligned>
inline __attribute__ ((always_inline)) void gatherFourGroups (const float* src, float* w, std::int64_t n,
                                                               std::int64_t p0, std::int64_t p1, std::int64_t g)
{
    using V = SseVector;
    const std::int64_t quarter = n / 4;
    const std::int64_t offsets[2] = { p0, p1 };
#pragma GCC unroll 2
    for (int u = 0; u < 2; ++u)
    {
        __m128 x[4];
#pragma GCC unroll 4
        for (int q = 0; q < 4; ++q)
            x[q] = V::loadPoints<Aligned> (src + 2 * (offsets[u] + q * quarter));
        const __m128 a = V::add (x[0], x[2]), e0 = V::sub (x[0], x[2]);
        const __m128 c = V::add (x[1], x[3]), d = V::sub (x[1], x[3]);
        const __m128 e1 = Inverse ? V::negateReal (V::swapPairs (d)) : V::negateImag (V::swapPairs (d));
        __m128 y0 = V::add (a, c), y1 = V::add (e0, e1), y2 = V::sub (a, c), y3 = V::sub (e0, e1);
        // rows Y0..Y3 of (re, im) of the points t = 0, 1 become the groups' real and imaginary rows
        _MM_TRANSPOSE4_PS (y0, y1, y2, y3);
        float* first = w + 8 * (g + u);
        float* second = w + 8 * (g + u + n / 8);
        V::store (first, y0);
        V::store (first + 4, y1);
        V::store (second, y2);
        V::store (second + 4, y3);
    }
}

/// Basic walk, sixteen points per table entry read: the step at groups g (g = 0, 2, 4, ...)
/// takes its offset p from the entry 2g, rev(g) (0 for the first step), and p + n/8 for group
/// g + 1. The table's terminating 0 ends the pass.
template <bool Inverse, bool Aligned>
void gatherBasicWalk (const float* src, float* w, std::int64_t n, const int32* bitReverse)
{
    std::int64_t p = 0;
    for (std::int64_t g = 0;; g += 2)
    {
        gatherFourGroups<Inverse, Aligned> (src, w, n, p, p + n / 8, g);
        const int32 next = bitReverse[2 * g + 4];
        if (next == 0) break;
        p = next;
    }
}

/// Unrolled walk (aligned source), 32 points per entry read: the entry 8j gives p / 2, and
/// the basic step runs at p for the groups 2j on and at p + 2 for the groups n/16 + 2j on.
template <bool Inverse>
void gatherUnrolledWalk (const float* src, float* w, std::int64_t n, const int32* bitReverse)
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
}

/// The basic walk, with the source's alignment tested once.
template <bool Inverse>
void firstPassGatherBasic (const float* src, float* w, std::int64_t n, const int32* bitReverse)
{
    if (aligned16 (src))
        gatherBasicWalk<Inverse, true> (src, w, n, bitReverse);
    else
        gatherBasicWalk<Inverse, false> (src, w, n, bitReverse);
}
} // namespace
} // namespace simd::fftdetail
