/*
 * Wraps phases into one turn around zero, eight floats at a time. wrapPhase8Wide adds a whole
 * number k of turns to each value, forms k with the help of truncateToward0, and leaves the last n
 * mod 8 elements to the scalar form.
 */
#include "engine/foundation/GenericVectorOps.h"
#include "engine/foundation/VectorisedPhaseOps.h"

#include <immintrin.h>

namespace
{
__m256 truncateToward0 (__m256 q)
{
    const __m256 absMask = _mm256_castsi256_ps (_mm256_set1_epi32 (0x7fffffff));
    // Magnitudes from 2^23 up, infinities and NaN fail this ordered test, so q itself is returned
    // for them.
    const __m256 small = _mm256_cmp_ps (_mm256_and_ps (q, absMask), _mm256_set1_ps (8388608.0f), _CMP_LT_OQ);
    const __m256 t = _mm256_cvtepi32_ps (_mm256_cvttps_epi32 (q));
    return _mm256_blendv_ps (q, t, small);
}
} // namespace

namespace VectorisedPhaseOps
{
void wrapPhase8Wide (float* dst, const float* src, int n)
{
    const __m256 pi = _mm256_set1_ps (GenericVectorOps::pi);
    const __m256 twoPi = _mm256_set1_ps (GenericVectorOps::twoPi);
    const __m256 scale = _mm256_set1_ps (GenericVectorOps::minusInverseTwoPi);
    const __m256 one = _mm256_set1_ps (1.0f);
    int i = 0;
    for (; i + 8 <= n; i += 8)
    {
        const __m256 y = _mm256_add_ps (_mm256_loadu_ps (src + i), pi);
        const __m256 q = _mm256_mul_ps (y, scale);
        const __m256 negative = _mm256_cmp_ps (q, _mm256_setzero_ps(), _CMP_LT_OQ);
        const __m256 k = _mm256_sub_ps (truncateToward0 (q), _mm256_and_ps (negative, one));
        _mm256_storeu_ps (dst + i, _mm256_add_ps (_mm256_add_ps (_mm256_mul_ps (k, twoPi), y), pi));
    }
    // Clears the upper register halves so that SSE code running next pays no transition penalty.
    _mm256_zeroupper();
    GenericVectorOps::wrapPhase (dst + i, src + i, n - i);
}
} // namespace VectorisedPhaseOps
