/*
 * Four-lane SSE2 forms of phase wrapping and of the packed complex multiply-accumulate. Both work
 * on unaligned blocks and finish the left-over elements in scalar arithmetic; the complex form
 * also hands its first two pairs to the generic routine, because pair 0 of a packed spectrum is
 * two separate reals.
 */
#include "engine/foundation/GenericVectorOps.h"
#include "engine/foundation/VectorisedPhaseOps.h"

#include <emmintrin.h>

namespace
{
// Truncation toward zero for |q| < 2^23; larger values are whole numbers already (and
// would overflow the integer conversion).
__m128 truncateToward0 (__m128 q)
{
    const __m128 absMask = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    const __m128 small = _mm_cmplt_ps (_mm_and_ps (q, absMask), _mm_set1_ps (8388608.0f));
    const __m128 t = _mm_cvtepi32_ps (_mm_cvttps_epi32 (q));
    return _mm_or_ps (_mm_and_ps (small, t), _mm_andnot_ps (small, q));
}
} // namespace

namespace VectorisedPhaseOps
{
void wrapPhase4Wide (float* dst, const float* src, int n)
{
    const __m128 pi = _mm_set1_ps (GenericVectorOps::pi);
    const __m128 twoPi = _mm_set1_ps (GenericVectorOps::twoPi);
    const __m128 scale = _mm_set1_ps (GenericVectorOps::minusInverseTwoPi);
    const __m128 one = _mm_set1_ps (1.0f);
    int i = 0;
    for (; i + 4 <= n; i += 4)
    {
        const __m128 y = _mm_add_ps (_mm_loadu_ps (src + i), pi);
        const __m128 q = _mm_mul_ps (y, scale);
        const __m128 negative = _mm_cmplt_ps (q, _mm_setzero_ps());
        // Turns truncation into a floor: x = 4 gives q = -1.14, truncated to -1 and lowered to k =
        // -2, so the stored value is 4 - 2 pi = -2.28.
        const __m128 k = _mm_sub_ps (truncateToward0 (q), _mm_and_ps (negative, one));
        _mm_storeu_ps (dst + i, _mm_add_ps (_mm_add_ps (_mm_mul_ps (k, twoPi), y), pi));
    }
    GenericVectorOps::wrapPhase (dst + i, src + i, n - i);
}

void complexMultiplyAccumulate4Wide (float* acc, const float* a, const float* b, int pairs)
{
    if (pairs < 3)
    {
        GenericVectorOps::complexMultiplyAccumulate (acc, a, b, pairs);
        return;
    }
    // Covers the two reals of pair 0 and the complex pair 1, so the loop below starts at k = 2 and
    // meets complex pairs only.
    GenericVectorOps::complexMultiplyAccumulate (acc, a, b, 2);
    // (ar br, ai br) + (-(ai bi), ar bi): the same products and sums as the scalar form.
    const __m128 negateReal = _mm_castsi128_ps (_mm_set_epi32 (0, static_cast<int> (0x80000000u), 0,
                                                               static_cast<int> (0x80000000u)));
    int k = 2;
    for (; k + 2 <= pairs; k += 2)
    {
        const __m128 va = _mm_loadu_ps (a + 2 * k);
        const __m128 vb = _mm_loadu_ps (b + 2 * k);
        const __m128 swapped = _mm_shuffle_ps (va, va, _MM_SHUFFLE (2, 3, 0, 1));
        const __m128 bRe = _mm_shuffle_ps (vb, vb, _MM_SHUFFLE (2, 2, 0, 0));
        const __m128 bIm = _mm_shuffle_ps (vb, vb, _MM_SHUFFLE (3, 3, 1, 1));
        // For a = 1 + 2i and b = 3 + 4i, va x bRe is (3, 6) and swapped x bIm is (8, 4); negating
        // the real lane gives (-5, 10).
        const __m128 product = _mm_add_ps (_mm_mul_ps (va, bRe), _mm_xor_ps (_mm_mul_ps (swapped, bIm), negateReal));
        _mm_storeu_ps (acc + 2 * k, _mm_add_ps (_mm_loadu_ps (acc + 2 * k), product));
    }
    // At most one pair is left. It is written out because the generic routine would treat the
    // first pair it is given as two reals.
    for (; k < pairs; ++k)
    {
        const float ar = a[2 * k], ai = a[2 * k + 1], br = b[2 * k], bi = b[2 * k + 1];
        acc[2 * k] += ar * br - ai * bi;
        acc[2 * k + 1] += ai * br + ar * bi;
    }
}
} // namespace VectorisedPhaseOps
