/*
 * Answers two questions about a block of floats: where its first NaN or infinity sits, and how
 * large its largest magnitude is. With SSE2 both take four samples at a time and leave the last
 * zero to three to a scalar loop, which otherwise covers the whole block.
 */
#include "host/SampleScan.h"

#include <algorithm>
#include <cmath>
#include <limits>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define PLV_HOST_SSE2 1
#endif

namespace pliventa::host
{
namespace
{
bool allFinite (const float* x, std::int64_t n)
{
    std::int64_t i = 0;
#ifdef PLV_HOST_SSE2
    // |x| <= the largest finite float is false for NaN and for both infinities.
    const __m128 absMask = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    const __m128 largestFinite = _mm_set1_ps (std::numeric_limits<float>::max());
    __m128 finite = _mm_castsi128_ps (_mm_set1_epi32 (-1));
    // A lane that fails once stays zero through the AND, so one test after the loop covers every
    // group. With n = 10 the loop stops at i = 8 and samples 8 and 9 go to the scalar loop.
    for (; i + 4 <= n; i += 4)
        finite = _mm_and_ps (finite, _mm_cmple_ps (_mm_and_ps (_mm_loadu_ps (x + i), absMask), largestFinite));
    if (_mm_movemask_ps (finite) != 0xf)
        return false;
#endif
    for (; i < n; ++i)
        if (! std::isfinite (x[i]))
            return false;
    return true;
}
} // namespace

std::int64_t firstNonFiniteSample (const float* x, std::int64_t n)
{
    // The quick pass only says whether a bad sample exists; the second scan finds its index.
    if (allFinite (x, n))
        return -1;
    for (std::int64_t i = 0; i < n; ++i)
        if (! std::isfinite (x[i]))
            return i;
    return -1;
}

float largestMagnitude (const float* x, std::int64_t n)
{
    std::int64_t i = 0;
    float largest = 0.0f;
#ifdef PLV_HOST_SSE2
    // max keeps its second operand when the first is NaN, so a NaN never becomes the largest.
    const __m128 absMask = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    __m128 lanes = _mm_setzero_ps();
    for (; i + 4 <= n; i += 4)
        lanes = _mm_max_ps (_mm_and_ps (_mm_loadu_ps (x + i), absMask), lanes);
    alignas (16) float held[4];
    _mm_store_ps (held, lanes);
    for (const float v : held)
        largest = std::max (largest, v);
#endif
    // A comparison with NaN is false, so the tail passes over NaN as the lanes do.
    for (; i < n; ++i)
        if (std::fabs (x[i]) > largest)
            largest = std::fabs (x[i]);
    return largest;
}
} // namespace pliventa::host
