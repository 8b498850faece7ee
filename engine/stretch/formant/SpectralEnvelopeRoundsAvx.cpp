/*
 * Does the same two passes eight floats at a time with AVX, then hands what is left over to the
 * shared scalar tails. The caller picks this width only when the vector level allows AVX.
 */
#include "engine/stretch/formant/SpectralEnvelopeRounds.h"

#include <algorithm>
#include <cmath>

#include <immintrin.h>

namespace SpectralEnvelopeRounds
{
void smoothTowards8Wide (float* cepstrum, float* smoothed, const float* lifter, int count)
{
    int i = 0;
    // A count of 12 takes one step here and leaves 4 elements to the tail.
    for (; i + 8 <= count; i += 8)
    {
        const __m256 before = _mm256_loadu_ps (smoothed + i);
        const __m256 c = _mm256_add_ps (_mm256_mul_ps (_mm256_sub_ps (_mm256_loadu_ps (cepstrum + i), before), _mm256_loadu_ps (lifter + i)), before);
        _mm256_storeu_ps (cepstrum + i, c);
        _mm256_storeu_ps (smoothed + i, c);
    }
    // Clears the upper register halves so that SSE code run afterwards pays no transition penalty.
    _mm256_zeroupper();
    smoothTowardsRest (cepstrum, smoothed, lifter, i, count);
}

float raiseToEnvelope8Wide (float* x, float* envelope, float scale, int n)
{
    const __m256 s = _mm256_set1_ps (scale);
    __m256 most = _mm256_set1_ps (-HUGE_VALF);
    int i = 0;
    for (; i + 8 <= n; i += 8)
    {
        const __m256 e = _mm256_mul_ps (_mm256_loadu_ps (envelope + i), s);
        const __m256 raised = _mm256_max_ps (e, _mm256_loadu_ps (x + i));
        _mm256_storeu_ps (envelope + i, e);
        _mm256_storeu_ps (x + i, raised);
        most = _mm256_max_ps (most, _mm256_sub_ps (raised, e));
    }
    alignas (32) float lanes[8];
    // Stored before the upper halves are cleared, which would lose four of the eight gaps.
    _mm256_store_ps (lanes, most);
    _mm256_zeroupper();
    float largest = lanes[0];
    for (int l = 1; l < 8; ++l)
        largest = std::max (largest, lanes[l]);
    return raiseToEnvelopeRest (x, envelope, scale, i, n, largest);
}
} // namespace SpectralEnvelopeRounds
