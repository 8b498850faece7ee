/*
 * Carries out the element-wise work of a smoothing round four floats at a time, with one-at-a-time
 * tails that the eight-wide versions finish with too. The caller runs its inverse transform
 * between the two passes: the first updates the cepstrum in place, the second works on the
 * envelope made from it and returns the gap that decides whether another round runs.
 */
#include "engine/stretch/formant/SpectralEnvelopeRounds.h"

#include <algorithm>
#include <cmath>

#include <emmintrin.h>

namespace SpectralEnvelopeRounds
{
void smoothTowardsRest (float* cepstrum, float* smoothed, const float* lifter, int from, int count)
{
    for (int i = from; i < count; ++i)
    {
        // With a lifter of 0.25, a smoothed value of 2 and a new one of 6, both arrays end at 3.
        cepstrum[i] = (cepstrum[i] - smoothed[i]) * lifter[i] + smoothed[i];
        smoothed[i] = cepstrum[i];
    }
}

float raiseToEnvelopeRest (float* x, float* envelope, float scale, int from, int n, float largest)
{
    for (int i = from; i < n; ++i)
    {
        envelope[i] *= scale;
        x[i] = envelope[i] > x[i] ? envelope[i] : x[i];
        largest = std::max (largest, x[i] - envelope[i]);
    }
    return largest;
}

void smoothTowards4Wide (float* cepstrum, float* smoothed, const float* lifter, int count)
{
    int i = 0;
    for (; i + 4 <= count; i += 4)
    {
        const __m128 before = _mm_loadu_ps (smoothed + i);
        const __m128 c = _mm_add_ps (_mm_mul_ps (_mm_sub_ps (_mm_loadu_ps (cepstrum + i), before), _mm_loadu_ps (lifter + i)), before);
        _mm_storeu_ps (cepstrum + i, c);
        _mm_storeu_ps (smoothed + i, c);
    }
    smoothTowardsRest (cepstrum, smoothed, lifter, i, count);
}

float raiseToEnvelope4Wide (float* x, float* envelope, float scale, int n)
{
    const __m128 s = _mm_set1_ps (scale);
    __m128 most = _mm_set1_ps (-HUGE_VALF);
    int i = 0;
    for (; i + 4 <= n; i += 4)
    {
        const __m128 e = _mm_mul_ps (_mm_loadu_ps (envelope + i), s);
        // The operand order matters: with a NaN in either, the maximum returns its second operand,
        // x, as the scalar comparison in the tail does.
        const __m128 raised = _mm_max_ps (e, _mm_loadu_ps (x + i));
        _mm_storeu_ps (envelope + i, e);
        _mm_storeu_ps (x + i, raised);
        most = _mm_max_ps (most, _mm_sub_ps (raised, e));
    }
    alignas (16) float lanes[4];
    _mm_store_ps (lanes, most);
    const float largest = std::max (std::max (lanes[0], lanes[1]), std::max (lanes[2], lanes[3]));
    return raiseToEnvelopeRest (x, envelope, scale, i, n, largest);
}
} // namespace SpectralEnvelopeRounds
