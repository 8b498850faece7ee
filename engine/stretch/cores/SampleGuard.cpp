#include "engine/stretch/cores/SampleGuard.h"

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

namespace SampleGuard
{
void copyGuardedSamples (float* dst, const float* src, int n)
{
    int i = 0;
#if defined(__SSE2__) || defined(_M_X64)
    // Every block goes through here, so the guard must cost next to nothing: four samples at
    // a time with no branch. max and min return their second operand for a NaN, which the
    // finiteness mask then zeroes together with the infinities.
    const __m128 absMask = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    const __m128 largestFinite = _mm_set1_ps (std::numeric_limits<float>::max());
    const __m128 upper = _mm_set1_ps (largestSample), lower = _mm_set1_ps (-largestSample);
    for (; i + 4 <= n; i += 4)
    {
        const __m128 x = _mm_loadu_ps (src + i);
        const __m128 finite = _mm_cmple_ps (_mm_and_ps (x, absMask), largestFinite);
        const __m128 limited = _mm_min_ps (_mm_max_ps (x, lower), upper);
        _mm_storeu_ps (dst + i, _mm_and_ps (finite, limited));
    }
#endif
    for (; i < n; ++i)
        dst[i] = guardedSample (src[i]);
}
} // namespace SampleGuard
