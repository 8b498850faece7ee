// The formant stage's partials (CFFTSplitV3.h): the period of a periodic frame and the order
// the envelope keeps for it, and which of a frame's spectral peaks are partials the envelope
// rests on rather than leakage, ripples of a step, or a click's interference.
#include "engine/stretch/formant/CFFTSplitV3.h"
#include "engine/stretch/formant/CFFTSplitV3Shared.h"
#include "engine/stretch/formant/CPartialPeaks.h"
#include "engine/stretch/formant/CSpectralEnvelopeV3.h"
#include "engine/foundation/CtvkfFFT_If.h"
#include "engine/foundation/VectorKernelTable.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include <emmintrin.h>

namespace
{
using CFFTSplitV3Shared::largestOf;
using CFFTSplitV3Shared::partialFloor;

// An envelope that keeps cepstral coefficients up to the partials' period traces the partials
// themselves: dividing by it and multiplying by its warped copy then puts the input's
// harmonics back after the pitch change. At 0.7 of the period the partials stay unresolved.
constexpr float orderShareOfPeriod = 0.7f;
// A normalised autocorrelation at least this high at some lag marks a periodic frame.
constexpr float periodicCorrelation = 0.6f;
// A sub-multiple of the best lag reading at least this share of its peak is a shorter period.
constexpr float subMultipleShare = 0.9f;
// A spectral peak at least this share of the envelope there is a partial the envelope rests on.
constexpr float restingShare = 0.25f;
// A peak is a partial only when it stands at least 3 dB above the valleys on both sides; the
// ripples on a step's smooth spectrum stand a fraction of a decibel.
constexpr float peakProminence = CPartialPeaks::peakProminence;
// A steady partial reads a little apart through the window leaning towards the frame's end and
// through its mirror, as its neighbours' leakage weighs differently in each (a few percent of
// the two readings' sum beside a low voice's close partials): only the difference beyond this
// share of the sum is a step in its level.
constexpr float steadyLean = 0.1f;
// Fewer than 2 coefficients leave a flat level, no envelope.
constexpr int leastOrder = 2;
// The direct search for a period starts at N / 32 (above 1.4 kHz in a frame of 1024 at 44.1 kHz
// a lone peak may be a resonance ringing); shorter periods, down to N / 128, are found as
// sub-multiples. 2 is the least lag whose neighbours both lie within the lags.
constexpr int directSearchLagShare = 32;
constexpr int shortestPeriodShare = 128;
constexpr int leastLag = 2;
// Lags searched beyond the longest period the order resolves, so a peak on that edge is found.
constexpr int periodSearchSlack = 2;

// The bits of a magnitude (not below zero) rise with its value, so the value of a given rank
// lies in the one bucket of its top bits that the bucket counts point to. Two rounds of 256
// buckets leave a handful of values for the selection proper: a selection over the whole
// spectrum compares noisy magnitudes whose order the processor cannot foresee, so it would
// mispredict most of its branches. Same value as std::nth_element over all of them. Uses `room`
// (`count` floats).
float valueOfRank (const float* values, int count, int rank, float* room)
{
    const auto keyOf = [] (float v) {
        std::uint32_t bits;
        std::memcpy (&bits, &v, sizeof bits);
        return bits & 0x7fffffffu; // a zero's sign does not order it
    };
    // Gathers into `room` the values from `from` whose bucket at `shift` holds the rank,
    // and moves the rank to within them.
    const auto narrow = [&keyOf, room, &rank] (const float* from, int n, int shift) {
        int counts[256] = {};
        for (int k = 0; k < n; ++k)
            ++counts[(keyOf (from[k]) >> shift) & 0xffu];
        std::uint32_t bucket = 0;
        while (rank >= counts[bucket])
            rank -= counts[bucket++];
        int kept = 0;
        for (int k = 0; k < n; ++k)
        {
            const float v = from[k];
            room[kept] = v;
            kept += static_cast<int> (((keyOf (v) >> shift) & 0xffu) == bucket);
        }
        return kept;
    };
    int n = narrow (values, count, 23);
    n = narrow (room, n, 15);
    std::nth_element (room, room + rank, room + n);
    return room[rank];
}
} // namespace

// The period (in frames) of a periodic frame that the envelope order in force could resolve,
// or 0 when the frame shows none. A periodic frame is one whose normalised autocorrelation
// peaks high at some lag from N / 32 up to the longest period the order would still resolve;
// a single peak at a shorter lag may be a resonance ringing, so shorter periods (high notes,
// whose partials lie furthest apart) are found as sub-multiples of that lag.
// The autocorrelation comes from the frame's power spectrum and is divided by the window's
// own, so a periodic frame reads about 1 at its period, however few partials it has.
int CFFTSplitV3::partialPeriod (const float* magnitude)
{
    const int n = frameLength, half = n / 2;
    float* lags = envelope; // free until the envelope is computed
    // The power spectrum in the packed layout: bin k's power and a zero (bin 0's zero is the
    // Nyquist bin's), four bins at a time.
    int k = 0;
    for (; k + 4 <= half; k += 4)
    {
        const __m128 m = _mm_loadu_ps (magnitude + k);
        const __m128 power = _mm_mul_ps (m, m);
        _mm_storeu_ps (lags + 2 * k, _mm_unpacklo_ps (power, _mm_setzero_ps()));
        _mm_storeu_ps (lags + 2 * k + 4, _mm_unpackhi_ps (power, _mm_setzero_ps()));
    }
    for (; k < half; ++k)
    {
        lags[2 * k] = magnitude[k] * magnitude[k];
        lags[2 * k + 1] = 0.0f;
    }
    fft->inverse (lags, lags);
    if (! (lags[0] > 0.0f))
        return 0;
    const float energy = lags[0];
    auto at = [this, lags, energy] (int q) { return lags[q] / (energy * windowLag[q]); };
    auto isPeak = [&at] (int q) { return at (q) >= at (q - 1) && at (q) >= at (q + 1); };

    const int longest = std::min (half - 2, static_cast<int> (static_cast<float> (voicingOrder) / orderShareOfPeriod) + periodSearchSlack);
    int best = 0;
    float peak = periodicCorrelation;
    for (int q = std::max (leastLag, n / directSearchLagShare); q <= longest; ++q)
        if (at (q) >= peak && isPeak (q))
        {
            best = q;
            peak = at (q);
        }
    if (best == 0)
        return 0;
    // A periodic frame reads about as high at every multiple of its period, and the best lag
    // may be any of them: the shortest sub-multiple that peaks as high is the period itself.
    // Long lags read less surely (the window overlaps itself less), so a best reading above 1
    // asks no more of the sub-multiple than a perfect repeat would.
    const int shortest = std::max (leastLag, n / shortestPeriodShare);
    const float wanted = subMultipleShare * std::min (peak, 1.0f);
    for (int m = best / shortest; m >= 2; --m)
    {
        const int q = (best + m / 2) / m;
        for (int lag = std::max (shortest, q - 1); lag <= q + 1; ++lag)
            if (at (lag) >= wanted && isPeak (lag))
                return lag;
    }
    return best;
}

void CFFTSplitV3::limitOrderToPartials (const float* magnitude)
{
    const int period = partialPeriod (magnitude);
    periodicFrame = period > 0;
    int order = voicingOrder;
    if (period > 0)
        order = std::max (leastOrder, std::min (order, static_cast<int> (orderShareOfPeriod * static_cast<float> (period))));
    if (order != envelopeEstimator->getOrder())
        envelopeEstimator->setOrder (order);
}

// The envelope value that bin k takes on: its own below the unwarped bins, otherwise the one
// at k x warp, or 0 when that lies beyond the spectrum. A source bin outside the partials'
// span reads the envelope at the nearest partial: beyond its outermost partials the envelope
// is no measurement but the smoothing's tail.
inline float CFFTSplitV3::warpedEnvelopeAt (int k, const PartialSpan& span) const
{
    const int half = frameLength / 2;
    if (k < unwarpedBins)
        return envelope[2 * k];
    // Compared before it is turned into a bin.
    const float source = sourcePlace (k);
    if (source >= static_cast<float> (half))
        return 0.0f;
    int j = static_cast<int> (source);
    if (span.highestBin > 0)
        j = std::max (span.lowestBin, std::min (j, span.highestBin));
    return envelope[2 * j];
}

// A partial: a spectral peak that holds the envelope up there, stands above the frame's floor
// of leakage and noise, on which an envelope also rests, and stands out of its valleys.
// Writes the bins from 1 to the last but one that are such peaks to `bins` and returns how many.
// Four bins are tested at a time, without a branch: in a noisy spectrum the answer is a coin
// toss. A bin at least as high as both beside it is its own peak, from which `standsOut` does
// not move, so its mark tells whether it stands out.
int CFFTSplitV3::restingPeaks (const float* magnitude, float floor, int* bins) const
{
    const int half = frameLength / 2;
    const int* prominent = prominentBins[0];
    int count = 0, k = 1;
    const __m128 share = _mm_set1_ps (restingShare), least = _mm_set1_ps (floor);
    for (; k + 5 <= half; k += 4)
    {
        const __m128 m = _mm_loadu_ps (magnitude + k);
        const __m128 own = _mm_shuffle_ps (_mm_loadu_ps (envelope + 2 * k), _mm_loadu_ps (envelope + 2 * k + 4), _MM_SHUFFLE (2, 0, 2, 0));
        __m128 rests = _mm_and_ps (_mm_cmpge_ps (m, _mm_mul_ps (share, own)), _mm_cmpge_ps (m, least));
        rests = _mm_and_ps (rests, _mm_and_ps (_mm_cmpge_ps (m, _mm_loadu_ps (magnitude + k - 1)), _mm_cmpge_ps (m, _mm_loadu_ps (magnitude + k + 1))));
        const __m128i unmarked = _mm_cmpeq_epi32 (_mm_loadu_si128 (reinterpret_cast<const __m128i*> (prominent + k)), _mm_setzero_si128());
        for (int found = _mm_movemask_ps (_mm_andnot_ps (_mm_castsi128_ps (unmarked), rests)); found != 0; found &= found - 1)
            bins[count++] = k + __builtin_ctz (static_cast<unsigned> (found));
    }
    for (; k + 1 < half; ++k)
    {
        const float m = magnitude[k];
        if (m >= restingShare * envelope[2 * k] && m >= floor && m >= magnitude[k - 1] && m >= magnitude[k + 1] && prominent[k] != 0)
            bins[count++] = k;
    }
    return count;
}

// A frame in which a sound starts or stops holds, besides the partials, the spectrum of that
// step: smooth, falling away from the partials, its local maxima mere ripples. Counted as
// partials they would spread the span over the whole spectrum, and the correction would raise
// the step's spectrum to the partials' level where the warp reads the envelope from them, or
// sink a tone's first frame by the envelope's fall beside a lone partial. A partial therefore
// stands out of the valleys down to which the spectrum falls on either side of it.
bool CFFTSplitV3::standsOut (const float* magnitude, int k) const
{
    const int half = frameLength / 2;
    // A peak of the lobe sums may lie a bin beside the plain magnitudes' own.
    for (int step = 0; step < 2; ++step)
    {
        if (k + 1 < half && magnitude[k + 1] > magnitude[k])
            ++k;
        else if (k > 0 && magnitude[k - 1] > magnitude[k])
            --k;
    }
    return prominentBins[0][k] != 0;
}

// Marks the bins that stand out of the valleys down to which the plain magnitudes fall on both
// sides, for `standsOut`, which asks about the frame's peaks twice (the estimate's and the
// partials'): the falls are walked once per frame. A fall towards one side goes on as the fall
// from the bin beside it, so one sweep each way finds every bin's valleys.
void CFFTSplitV3::markProminentBins (const float* magnitude)
{
    const int half = frameLength / 2;
    float* left = valleys;
    float* right = valleys + half;
    int* prominent = prominentBins[0];
    // Whether a fall goes on is a coin toss in a noisy spectrum, so the sweeps choose by masks,
    // not branches, and carry the valley in a register instead of reading back the bin stored.
    const auto fallsOn = [] (__m128 valley, __m128 next, __m128 here) {
        const __m128 on = _mm_cmple_ss (next, here);
        return _mm_or_ps (_mm_and_ps (on, valley), _mm_andnot_ps (on, here));
    };
    __m128 valley = _mm_load_ss (magnitude);
    _mm_store_ss (left, valley);
    for (int k = 1; k < half; ++k)
    {
        valley = fallsOn (valley, _mm_load_ss (magnitude + k - 1), _mm_load_ss (magnitude + k));
        _mm_store_ss (left + k, valley);
    }
    valley = _mm_load_ss (magnitude + half - 1);
    _mm_store_ss (right + half - 1, valley);
    for (int k = half - 2; k >= 0; --k)
    {
        valley = fallsOn (valley, _mm_load_ss (magnitude + k + 1), _mm_load_ss (magnitude + k));
        _mm_store_ss (right + k, valley);
    }
    // The spectrum is mirrored about bin 0 and the last bin: there the valley on one side is the other's.
    left[0] = right[0];
    right[half - 1] = left[half - 1];
    // Four bins at a time: the vector maximum of right and left is std::max (left, right).
    int k = 0;
    const __m128 share = _mm_set1_ps (peakProminence);
    for (; k + 4 <= half; k += 4)
    {
        const __m128 valley = _mm_max_ps (_mm_loadu_ps (right + k), _mm_loadu_ps (left + k));
        const __m128 stands = _mm_cmpge_ps (_mm_loadu_ps (magnitude + k), _mm_mul_ps (share, valley));
        _mm_storeu_si128 (reinterpret_cast<__m128i*> (prominent + k), _mm_and_si128 (_mm_castps_si128 (stands), _mm_set1_epi32 (1)));
    }
    for (; k < half; ++k)
        prominent[k] = magnitude[k] >= peakProminence * std::max (left[k], right[k]) ? 1 : 0;
}

// The bins of the lowest and highest partial, and the least and greatest correction gain that
// a partial receives. A click over a steady tone has a flat spectrum, and where the tone's
// leakage meets it the two ripple into peaks that stand out like partials. Counted, they would
// spread the span far beyond the tone, and the bins between would read the envelope's fall
// beside the tone from their warped source, sinking a band beside it and smearing the click.
// So a peak that the strongest partial's leakage and the frame's flat level could make that way
// is not a partial here.
CFFTSplitV3::PartialSpan CFFTSplitV3::findPartials (const float* magnitude)
{
    const int half = frameLength / 2;
    const float floor = partialFloor * largestOf (magnitude, half);
    int* bins = partialBins[0];
    int count = restingPeaks (magnitude, floor, bins);
    // The flat level: the median magnitude, which a click's spectrum sets where it dominates.
    const float median = valueOfRank (magnitude, half, half / 2, scratch + half); // free until the corrected frame is transformed back
    count = partialPeaks->dropInterference (magnitude, bins, count, median);
    count = dropStepLeakage (magnitude, bins, count);
    PartialSpan span;
    if (count == 0)
        return span;
    span.lowestBin = bins[0];
    span.highestBin = bins[count - 1];
    span.count = count;
    for (int i = 0; i < count; ++i)
    {
        const float gain = warpedEnvelopeAt (bins[i], span) / envelope[2 * bins[i]];
        if (gain > 0.0f)
        {
            span.leastGain = std::min (span.leastGain, gain);
            span.greatestGain = std::max (span.greatestGain, gain);
        }
    }
    return span;
}

// A frame in which a tone starts or stops holds the spectrum of that step, which falls with the
// distance from the tone, not with its square as the window's own leakage does. Its ripples far
// above the tone read as peaks 60 to 80 dB below it that no other rule tells from partials, and
// counted, they would be lifted to the tone's level, putting an echo before a faded-in tone.
// A step early in a frame reads faintly in it but stands in the second half of the frame
// before, which reads it well; so the larger of the two frames' steps counts. A frame without a partial
// reads no step and hands on the one before it: a tone's first frame may lose its partial among
// the spectrum of its start.
int CFFTSplitV3::dropStepLeakage (const float* magnitude, int* bins, int count)
{
    const int strongest = partialPeaks->strongestOf (magnitude, bins, count);
    if (strongest <= 0)
        return count;
    const float step = stepLeakage (strongest);
    const float counted = std::max (step, lastStep[frameChannel]);
    lastStep[frameChannel] = step;
    return partialPeaks->dropStepLeakage (magnitude, bins, count, strongest, counted);
}

// The leakage scale of a step in the level of the partial at `bin` within the frame. A sine
// whose amplitude steps by a within the frame reads, d bins from its own, at most a / 2 (one of
// its two complex halves) times the window's peak over 2 sin (pi d / N); this returns a times
// the window's peak over 4. The step is read as the difference of the partial's amplitudes
// through the window leaning towards the frame's end and through its mirror, scaled so that a
// step in the frame's middle reads whole. Both windows hold the frame's resolution, so that a
// steady partial's close neighbours hardly part the two readings.
float CFFTSplitV3::stepLeakage (int bin) const
{
    const int n = frameLength;
    const float* lean = stepTables[0];
    const float* cosine = stepTables[1];
    const float* sine = stepTables[2];
    // Through the leaning window; through its mirror is the frame's own transform less that.
    float lateRe = 0.0f, lateIm = 0.0f;
    for (int j = 0, turn = 0; j < n; ++j)
    {
        const float v = frameInput[j] * lean[j];
        lateRe += v * cosine[turn];
        lateIm -= v * sine[turn];
        turn += bin; // bin lies below n / 2
        if (turn >= n)
            turn -= n;
    }
    const float late = std::hypot (lateRe, lateIm);
    const float early = std::hypot (spectrum[2 * bin] - lateRe, spectrum[2 * bin + 1] - lateIm);
    const float apart = std::fabs (late - early) - steadyLean * (late + early);
    if (! (stepLean > 0.0f) || ! (apart > 0.0f))
        return 0.0f;
    return 2.0f * apart / stepLean * window[n / 2] / 4.0f;
}
