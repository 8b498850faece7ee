#pragma once
// The step shared by the SSE builds' bit-reversed gather passes (SSE2 only, internal linkage).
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
} // namespace
} // namespace simd::fftdetail
