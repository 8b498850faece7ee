// The formant stage (CFFTSplitV3.h): each frame's spectral envelope is estimated from its partials,
// warped by the formant factor and applied, and the frame is split into the full band and the
// upper band above the split frequency.
#include "engine/stretch/formant/CFFTSplitV3.h"
#include "engine/stretch/formant/CPartialPeaks.h"
#include "engine/stretch/formant/CSpectralEnvelopeV3.h"
#include "engine/stretch/cores/SampleGuard.h"
#include "engine/foundation/CtvkfFFT_If.h"
#include "engine/foundation/EngineFactories.h"
#include "engine/foundation/VectorKernelTable.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>

#include <emmintrin.h>

namespace
{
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
// Peaks more than 80 dB below the frame's strongest are leakage or noise, not partials.
constexpr float partialFloor = 1e-4f;
// A peak is a partial only when it stands at least 3 dB above the valleys on both sides; the
// ripples on a step's smooth spectrum stand a fraction of a decibel.
constexpr float peakProminence = CPartialPeaks::peakProminence;
// A lowest peak 20 dB or more below the next one within the envelope's resolution is its foot.
constexpr float footShare = 0.1f;
// A valley between partials further apart than the envelope resolves is held at least this
// share of the weaker of the two (55 dB under it) for the estimate. Deeper lies the window's
// skirt, whose side lobes and nulls change from frame to frame as a partial glides: smoothed
// as they are, they would swing the partial's correction at the hop rate, which the vocoder
// turns into a ripple in the partial's frequency.
constexpr float skirtFloor = 1.8e-3f;
// A steady partial reads a little apart through the window leaning towards the frame's end and
// through its mirror, as its neighbours' leakage weighs differently in each (a few percent of
// the two readings' sum beside a low voice's close partials): only the difference beyond this
// share of the sum is a step in its level.
constexpr float steadyLean = 0.1f;
// A partial's power over its peak bin and the two beside it, against the peak bin's own for a
// partial centred on its bin, under the sine window (whose lobe reads 1/3 one bin away):
// 1 + 2 / 9. Wherever the partial falls between bins this sum stays within 0.05 dB of it.
constexpr float lobePowerSum = 1.0f + 2.0f / 9.0f;
// The envelope settles within 0.2 of the natural log (1.7 dB) of every peak, so a formant's
// strongest partial rests on it (the estimator's own e, 8.7 dB, leaves it standing clear);
// starting from the peaks, the tighter threshold costs about one more round.
constexpr float peakThreshold = 0.2f;
// Input samples 60 dB or more under a frame's loudest are quiet: a note's start reads far above
// that, and the echo of the correction before a note is kept under it.
constexpr float quietShare = 1e-3f;
// A sound that still sounds over the last 1/16 of a frame (1.5 ms at 44.1 kHz, several cycles
// of any note's partials above 700 Hz and a good part of a low one's) goes on past the frame.
constexpr int soundingTailShare = 16;
// Input room in frames when the caller names none: a block of several frames at once.
constexpr int defaultCapacityFrames = 32;
// The window's autocorrelation falls to 0 at a lag of a whole frame; held above this, a lag's
// reading stays finite when divided by it.
constexpr double leastWindowLag = 1e-6;
// 128 cepstral coefficients at 44.1 kHz resolve the spectrum's shape down to about 345 Hz
// (formants, not a voice's partials); other rates keep that resolution in hertz.
constexpr float referenceRate = 44100.0f;
constexpr double defaultOrderAtReference = 128.0;
// The order's share of the frame at most: the lifter (two floats per coefficient in the packed
// layout) then covers no more than half the cepstrum.
constexpr int greatestOrderShare = 4;
// Fewer coefficients (detail coarser than 2.8 kHz at 44.1 kHz) hold no formant.
constexpr int leastLifterLength = 16;
// Fewer than 2 coefficients leave a flat level, no envelope.
constexpr int leastOrder = 2;
// The direct search for a period starts at N / 32 (above 1.4 kHz in a frame of 1024 at 44.1 kHz
// a lone peak may be a resonance ringing); shorter periods, down to N / 128, are found as
// sub-multiples. 2 is the least lag whose neighbours both lie within the lags.
constexpr int longestDirectPitchShare = 32;
constexpr int shortestPeriodShare = 128;
constexpr int leastLag = 2;
// Lags searched beyond the longest period the order resolves, so a peak on that edge is found.
constexpr int periodSearchSlack = 2;
// The upper band's edge rises over half this many bins below the split (at most 1/64 of the
// frame): a ramp, not a wall, so the edge does not ring along the frame.
constexpr int splitRampBins = 16;
constexpr int splitRampShareOfFrame = 64;
// The lowest sample rate the engine takes, and the shortest frame the transform takes.
constexpr int leastSampleRate = 8000;
constexpr int leastFrameLength = 8;

float largestOf (const float* values, int count)
{
    float largest = 0.0f;
    int at = 0;
    VectorKernelTable::get().maxWithIndex (values, &largest, &at, count);
    return largest;
}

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

CFFTSplitV3::CFFTSplitV3 (int rate, int ch, float splitHz, int n, int cap)
    : sampleRate (rate), channels (ch), capacity (cap > 0 ? cap : defaultCapacityFrames * n), frameLength (n), hop (n / 2)
{
    initVectorLibrary (-1);
    // The cut-off never passes the Nyquist bin, so the low-band removal stays in the frame.
    cutoffBin = std::min (std::floor (static_cast<float> (n) * splitHz / static_cast<float> (rate)), static_cast<float> (n / 2));
    cutoffBin = std::max (cutoffBin, 0.0f);
}

CFFTSplitV3::~CFFTSplitV3()
{
    const auto& vk = VectorKernelTable::get();
    for (int c = 0; c < channels; ++c)
    {
        vk.freeAndNull (reinterpret_cast<void**> (&input[c]));
        vk.freeAndNull (reinterpret_cast<void**> (&fullBandOla[c]));
        vk.freeAndNull (reinterpret_cast<void**> (&upperBandOla[c]));
    }
    vk.freeAndNull (reinterpret_cast<void**> (&spectrum));
    vk.freeAndNull (reinterpret_cast<void**> (&scratch));
    vk.freeAndNull (reinterpret_cast<void**> (&envelope));
    vk.freeAndNull (reinterpret_cast<void**> (&valleys));
    vk.freeAndNull (reinterpret_cast<void**> (&plainMagnitudes));
    vk.freeAndNull (reinterpret_cast<void**> (&window));
    vk.freeAndNull (reinterpret_cast<void**> (&windowLag));
    if (fft != nullptr)
        fftTable->destroyFFT (&fft);
    delete envelopeEstimator;
    delete partialPeaks;
}

void CFFTSplitV3::init()
{
    const auto& vk = VectorKernelTable::get();
    const int n = frameLength;
    for (int c = 0; c < channels; ++c)
    {
        input[c] = vk.allocZeroed (capacity);
        fullBandOla[c] = vk.allocZeroed (n);
        upperBandOla[c] = vk.allocZeroed (n);
    }
    spectrum = vk.allocZeroed (n);
    scratch = vk.allocZeroed (n);
    envelope = vk.allocZeroed (n);
    valleys = vk.allocZeroed (n);
    plainMagnitudes = vk.allocZeroed (n / 2);
    window = vk.allocFloats (n);
    const double pi = 3.14159265358979323846;
    const double scale = std::sqrt (1.0 / n);
    for (int j = 0; j < n; ++j)
        window[j] = static_cast<float> (scale * std::sin (pi * j / n));
    // The window's autocorrelation relative to lag 0 (what a periodic frame's own reads at a
    // multiple of its period): the sum over j of sin(pi j / n) sin(pi (j + q) / n), in closed form.
    windowLag = vk.allocFloats (n / 2);
    for (int q = 0; q < n / 2; ++q)
    {
        const double lag = ((n - q) * std::cos (pi * q / n) + std::sin (pi * q / n) / std::tan (pi / n)) / n;
        windowLag[q] = static_cast<float> (std::max (lag, leastWindowLag));
    }

    fftTable = &vk;
    const EngineStatus s = vk.createFFT (&fft, n, 1, 0);
    if (s == EngineStatus::OutOfMemory)
        throw std::bad_alloc();
    if (createSpectralEnvelope (&envelopeEstimator, n) == EngineStatus::OutOfMemory)
        throw std::bad_alloc();
    envelopeEstimator->setThreshold (peakThreshold);
    partialPeaks = new CPartialPeaks (n / 2);
    partialPeaks->init();
    partialBins.allocate (1, n / 2, true);
    prominentBins.allocate (1, n / 2, true);
    // The window leaning towards the frame's end, and one turn of the transform's phase, for
    // reading a partial's step; the lean is how much a step in the frame's middle reads.
    stepTables.allocate (3, n, true);
    stepLean = 0.0f;
    for (int j = 0; j < n; ++j)
    {
        const double t = static_cast<double> (j) / n;
        stepTables[0][j] = static_cast<float> (window[j] * t);
        stepTables[1][j] = static_cast<float> (std::cos (2.0 * pi * t));
        stepTables[2][j] = static_cast<float> (std::sin (2.0 * pi * t));
        if (j >= n / 2)
            stepLean += static_cast<float> (window[j] * (2.0 * t - 1.0));
    }
    applyOrder (static_cast<int> (static_cast<double> (sampleRate) / static_cast<double> (referenceRate) * defaultOrderAtReference));
    reset();
}

void CFFTSplitV3::applyOrder (int order)
{
    order = std::max (1, std::min (order, frameLength / greatestOrderShare));
    voicingOrder = order;
    envelopeEstimator->setOrder (order);
    unwarpedBins = std::max (0, frameLength / order);
}

int CFFTSplitV3::getOrderInUse() const
{
    return envelopeEstimator->getOrder();
}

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
    for (int q = std::max (leastLag, n / longestDirectPitchShare); q <= longest; ++q)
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

void CFFTSplitV3::setLifterLength (int length)
{
    applyOrder (static_cast<int> (static_cast<float> (std::max (length, leastLifterLength)) * static_cast<float> (sampleRate) / referenceRate));
}

void CFFTSplitV3::setWarpFactor (float warp)
{
    if (std::isfinite (warp) && warp > 0.0f)
        warpFactor = warp;
}

void CFFTSplitV3::reset()
{
    const auto& vk = VectorKernelTable::get();
    for (int c = 0; c < channels; ++c)
    {
        vk.zero (input[c], frameLength / 2);
        vk.zero (fullBandOla[c], frameLength);
        vk.zero (upperBandOla[c], frameLength);
    }
    vk.zero (spectrum, frameLength);
    inputFill = frameLength / 2;
    overlapFill = frameLength / 2;
    warpFactor = 1.0f;
    std::fill (lastStep, lastStep + maxChannels, 0.0f);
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

// The first bin whose warped source lies beyond the spectrum (the half frame when none does).
// A source place grows with the bin, so the answer is found near where the exact arithmetic
// puts it and settled with the same rounding that reads the envelope, not by a walk over the
// whole spectrum on every frame.
int CFFTSplitV3::firstBinBeyondSource() const
{
    const int half = frameLength / 2;
    const auto beyond = [this, half] (int k) { return sourcePlace (k) >= static_cast<float> (half); };
    int k = unwarpedBins;
    if (warpFactor > 0.0f)
        k = std::max (unwarpedBins, std::min (half, static_cast<int> (std::ceil ((half - 0.5) / warpFactor))));
    while (k > unwarpedBins && beyond (k - 1))
        --k;
    while (k < half && ! beyond (k))
        ++k;
    return k;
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

// The envelope knows the frame's sound only where partials hold it up. A lone partial's
// envelope is a hump around that partial: read far out on its tail, the correction would sink
// the partial itself and lift its leakage near the hump, turning a shifted sine into noise
// around its old frequency. The envelope is therefore read within the partials' span, and
// outside that span a bin's correction is held within the gains that the partials receive.
// Bins whose warped source lies beyond the spectrum go on as they came: the pitch change moves
// them beyond the output's Nyquist frequency, where the resampler drops them, but the vocoder
// places onsets from the whole band before that, a click's top included.
// Writes the envelope each bin takes on, in the layout of `envelope`, to `warped` (N floats),
// and returns whether it differs from the frame's own anywhere. A frame it leaves as it is (a
// lone partial's, with or without a click beside it) goes on as the input itself, as with no
// warp at all, not through the division and the transforms' round trip, whose rounding alone
// could tip the vocoder's onset decisions on a tone's first frames. So does a frame without a
// partial: its envelope rests on no peak it holds (a tone's first frame may lose its partial
// among the spectrum of its start), and the bare warped envelope would sink the tone.
bool CFFTSplitV3::warpEnvelope (const PartialSpan& span, float* warped) const
{
    if (span.highestBin == 0)
        return false;
    const int half = frameLength / 2;
    const int beyond = firstBinBeyondSource();
    const int unwarped = std::min (unwarpedBins, beyond);
    const auto set = [warped] (int k, float e) {
        warped[2 * k] = e;
        warped[2 * k + 1] = e;
    };
    for (int k = 0; k < unwarped; ++k)
        set (k, envelope[2 * k]);
    // As `warpedEnvelopeAt`, in passes over ranges of bins; below `beyond` every source lies
    // within the spectrum.
    const int lowest = span.lowestBin, highest = span.highestBin;
    for (int k = unwarped; k < beyond; ++k)
        set (k, envelope[2 * std::max (lowest, std::min (static_cast<int> (sourcePlace (k)), highest))]);
    if (periodicFrame)
    {
        readAcrossGaps (span, unwarped, beyond, warped);
        followOutermostPartials (span, unwarped, beyond, warped);
        holdBetweenPartials (span, unwarped, beyond, warped);
    }
    if (span.greatestGain > 0.0f)
    {
        const auto hold = [this, &span, warped, &set] (int from, int to) {
            for (int k = from; k < to; ++k)
                if (warped[2 * k] > 0.0f)
                    set (k, std::max (span.leastGain * envelope[2 * k], std::min (warped[2 * k], span.greatestGain * envelope[2 * k])));
        };
        hold (0, std::min (span.lowestBin, beyond));
        hold (span.highestBin + 1, beyond);
    }
    for (int k = beyond; k < half; ++k)
        set (k, envelope[2 * k]);
    for (int k = 0; k < beyond; ++k)
        if (warped[2 * k] != envelope[2 * k])
            return true;
    return false;
}

// In a periodic frame, where the warped source of a bin from `from` up to `beyond` lies between
// two partials further apart than the envelope resolves, the bin takes `acrossGap` there instead
// (the partials of a tone lie closer together than that, so most frames have no such gap). In a
// frame of noise the bins between its peaks hold the sound itself, and the envelope there is
// measured, so it is read as it is.
void CFFTSplitV3::readAcrossGaps (const PartialSpan& span, int from, int beyond, float* warped) const
{
    const int* bins = partialBins[0];
    const int bridge = frameLength / std::max (1, envelopeEstimator->getOrder());
    // A source place grows with the bin: the bins whose source lies within a gap are one run,
    // and the runs come in the order of the gaps.
    int k = from;
    for (int i = 0; i + 1 < span.count; ++i)
    {
        const int a = bins[i], b = bins[i + 1];
        if (b - a <= bridge)
            continue;
        while (k < beyond && static_cast<int> (sourcePlace (k)) <= a)
            ++k;
        for (; k < beyond && static_cast<int> (sourcePlace (k)) < b; ++k)
            warped[2 * k] = warped[2 * k + 1] = acrossGap (a, b, static_cast<int> (sourcePlace (k)));
    }
}

// The envelope at bin j between two partials a and b further apart than it resolves: the line
// (in log magnitude) joining its values at the two. What the estimate holds there is the
// smoothing's fall from each partial into the valley between them, which no sound measures; a
// partial whose warped place lies on that fall would have its correction ride up and down it as
// a vibrato sweeps it, and the vocoder turns such a swing into a contour behind its place.
float CFFTSplitV3::acrossGap (int a, int b, int j) const
{
    const float from = envelope[2 * a], to = envelope[2 * b];
    if (! (from > 0.0f) || ! (to > 0.0f))
        return envelope[2 * j];
    const float share = static_cast<float> (j - a) / static_cast<float> (b - a);
    return from * std::exp (share * std::log (to / from));
}

// The correction a partial's bin takes in `warped`; one at or beyond `beyond` goes on as it came.
float CFFTSplitV3::gainOf (int bin, int beyond, const float* warped) const
{
    return bin < beyond ? warped[2 * bin] / envelope[2 * bin] : 1.0f;
}

// In a periodic frame the sound is its partials, and the bins beyond the outermost ones hold
// their lobes and skirts. A bin there whose warped source lies beyond that partial too reads
// only the partial's level (see `warpedEnvelopeAt`), over its own envelope, which falls away
// from the partial: the correction would fall across the lobe and rise along the skirt, and as a
// vibrato swept the partial the frames would weigh its start and its end unequally, moving the
// vibrato in time. Such a bin takes the partial's own correction. (A bin whose source lies on
// the span reads a measured envelope and keeps it: below the lowest partial the unwarped bins
// keep theirs, and following the partial down to them would leave a step there that moves the
// partial's pitch.)
void CFFTSplitV3::followOutermostPartials (const PartialSpan& span, int from, int beyond, float* warped) const
{
    const int lowest = span.lowestBin, highest = span.highestBin;
    const float low = gainOf (lowest, beyond, warped), high = gainOf (highest, beyond, warped);
    // A source place grows with the bin: the bins whose source lies below the lowest partial
    // come first, those whose source lies above the highest come last.
    int below = std::min (lowest, beyond);
    while (below > from && static_cast<int> (sourcePlace (below - 1)) >= lowest)
        --below;
    scaleEnvelope (warped, from, below, low);
    int above = std::max (from, highest + 1);
    while (above < beyond && static_cast<int> (sourcePlace (above)) <= highest)
        ++above;
    scaleEnvelope (warped, above, beyond, high);
}

// Writes `gain` times the envelope to the bins from `from` up to `to` of `warped`. The envelope
// is in the packed layout, whose second float at bin 0 is the Nyquist bin's.
void CFFTSplitV3::scaleEnvelope (float* warped, int from, int to, float gain) const
{
    if (from == 0 && to > 0)
    {
        warped[0] = warped[1] = gain * envelope[0];
        from = 1;
    }
    if (to <= from)
        return;
    std::copy_n (envelope + 2 * from, 2 * (to - from), warped + 2 * from);
    VectorKernelTable::get().multiplyConstInPlace (warped + 2 * from, gain, 2 * (to - from));
}

// Between two partials further apart than the envelope resolves it is the smoothing's fall
// from each into the valley, and in a periodic frame what lies there is the partials' skirts.
// Read at a bin and at its warped source, the fall would lift a skirt nearly to its partial's
// level. A bin between two such partials is held within the corrections they receive.
void CFFTSplitV3::holdBetweenPartials (const PartialSpan& span, int from, int beyond, float* warped) const
{
    const int* bins = partialBins[0];
    const int bridge = frameLength / std::max (1, envelopeEstimator->getOrder());
    for (int i = 0; i + 1 < span.count; ++i)
    {
        const int a = bins[i], b = bins[i + 1];
        if (b - a <= bridge)
            continue;
        const float ga = gainOf (a, beyond, warped), gb = gainOf (b, beyond, warped);
        const float least = std::min (ga, gb), greatest = std::max (ga, gb);
        for (int k = std::max (from, a + 1); k < std::min (beyond, b); ++k)
            if (warped[2 * k] > 0.0f)
                warped[2 * k] = warped[2 * k + 1]
                    = std::max (least * envelope[2 * k], std::min (warped[2 * k], greatest * envelope[2 * k]));
    }
}

// The magnitudes the envelope is estimated from: at each bin, the power of that bin and its two
// neighbours. A partial's peak bin alone reads up to 2.1 dB less when the partial lies between
// two bins, so an envelope resting on the raw peaks would ripple with how the partials meet the
// bins; the correction reads the envelope at two places (the bin and its warped source) and
// would turn that ripple into level errors on a tone whose partials are all equal.
void CFFTSplitV3::lobeMagnitudes (float* magnitude) const
{
    const auto& vk = VectorKernelTable::get();
    const int half = frameLength / 2;
    if (half < 3)
        return;
    float* power = envelope; // free until the envelope is computed
    std::copy_n (magnitude, half, power);
    vk.multiplyInPlace (power, magnitude, half);
    magnitude[0] = 2.0f * power[1] + power[0]; // the spectrum is mirrored about bin 0
    magnitude[half - 1] = power[half - 2] + power[half - 1];
    std::copy_n (power + 1, half - 2, magnitude + 1);
    vk.addInPlace (magnitude + 1, power, half - 2);
    vk.addInPlace (magnitude + 1, power + 2, half - 2);
    vk.multiplyConstInPlace (magnitude, 1.0f / lobePowerSum, half);
    vk.sqrtInPlace (magnitude, half);
}

// Estimates the envelope of the frame whose spectrum is in `spectrum` and finds its partials.
// Smoothed as it is, valleys included, the log spectrum would give an envelope below the peaks
// by as much as the valleys and the empty bins beyond the outermost partials pull it down, and
// the correction (which reads the envelope at each bin and at its warped source) would turn
// that into level errors; a tighter threshold alone rings where the spectrum falls off. The
// estimate is therefore made from the peaks: each valley between two neighbouring peaks closer
// together than the envelope resolves (the bins of one cepstral period, N / order) is raised to
// the line (in log magnitude) joining them, and the spectrum beyond the outermost peaks is held
// at their level, so the smoothing starts on the peaks and the envelope rests on them. The
// partials of a periodic frame always lie that close (the order stays below their period);
// wider valleys are the envelope's own shape (a click's main lobe falling to its first side
// lobe) and are left to the smoothing. Only partials count as peaks: a peak counts only above
// the leakage of a stronger one (beyond a tone's highest partial the partials' leakage ripples
// into chance peaks far down, which would sink the spectrum held beyond them), and only if it
// stands out of its valleys in the plain magnitudes (the neighbour sums fill the valleys
// between close partials), so a step's spectrum in a frame where a sound starts or stops
// neither bends the lines between the partials nor holds the envelope beyond them. A lowest
// peak far below the partial beside it (the step's spectrum near 0 Hz) is that partial's foot,
// not the envelope's start, whose rise the smoothing would overshoot beside the partial.
CFFTSplitV3::PartialSpan CFFTSplitV3::estimateEnvelope()
{
    const auto& vk = VectorKernelTable::get();
    const int half = frameLength / 2;
    vk.magnitude (plainMagnitudes, spectrum, half);
    markProminentBins (plainMagnitudes);
    limitOrderToPartials (plainMagnitudes);
    std::copy_n (plainMagnitudes, half, scratch); // the estimate takes their logarithm in place
    lobeMagnitudes (scratch);
    fillBetweenPeaks (scratch, plainMagnitudes);
    envelopeEstimator->compute (scratch, envelope);
    return findPartials (plainMagnitudes);
}

void CFFTSplitV3::fillBetweenPeaks (float* magnitude, const float* plain) const
{
    const int half = frameLength / 2;
    const float floor = partialFloor * largestOf (magnitude, half);
    const int count = partialPeaks->find (magnitude, floor);
    const int* peaks = partialPeaks->getBins();
    const int bridge = frameLength / std::max (1, envelopeEstimator->getOrder());
    int last = -1, lowest = -1;
    for (int i = 0; i < count; ++i)
    {
        const int k = peaks[i];
        const float m = magnitude[k];
        if (! standsOut (plain, k))
            continue;
        if (last >= 0 && last == lowest && k - last <= bridge && magnitude[last] < footShare * m)
            last = -1; // the lowest peak was this one's foot
        if (last < 0)
        {
            lowest = k;
            std::fill (magnitude, magnitude + k, m);
        }
        else if (k - last > 1 && k - last <= bridge)
        {
            const float step = std::pow (m / magnitude[last], 1.0f / static_cast<float> (k - last));
            float line = magnitude[last];
            for (int j = last + 1; j < k; ++j)
            {
                line *= step;
                magnitude[j] = std::max (magnitude[j], line);
            }
        }
        else if (k - last > bridge)
        {
            const float skirt = skirtFloor * std::min (m, magnitude[last]);
            std::transform (magnitude + last + 1, magnitude + k, magnitude + last + 1,
                            [skirt] (float v) { return std::max (v, skirt); });
        }
        last = k;
    }
    if (last >= 0)
        std::fill (magnitude + last + 1, magnitude + half, magnitude[last]);
}

void CFFTSplitV3::removeLowBand()
{
    const int b = static_cast<int> (cutoffBin);
    const int g = std::min (splitRampBins, frameLength / splitRampShareOfFrame);
    const int zeroEnd = std::max (0, std::min (2 * b - g, frameLength));
    std::fill_n (spectrum, zeroEnd, 0.0f);
    for (int m = 0; m < g / 2; ++m)
    {
        const int bin = b - g / 2 + m;
        if (bin < 0 || 2 * bin + 1 >= frameLength)
            continue;
        const float f = 2.0f * m / g;
        spectrum[2 * bin] *= f;
        spectrum[2 * bin + 1] *= f;
    }
}

void CFFTSplitV3::processFrame (int c)
{
    const auto& vk = VectorKernelTable::get();
    const int n = frameLength;

    std::copy_n (input[c], n, spectrum);
    vk.multiplyInPlace (spectrum, window, n);
    fft->forward (spectrum, spectrum);

    bool corrected = false;
    if (warpFactor != 1.0f)
    {
        frameInput = input[c];
        frameChannel = c;
        const PartialSpan span = estimateEnvelope();
        corrected = warpEnvelope (span, scratch);
        if (corrected)
        {
            vk.divideInPlace (spectrum, envelope, n);
            vk.multiplyInPlace (spectrum, scratch, n);
            fft->inverse (scratch, spectrum);
        }
    }
    const int quiet = corrected ? quietLead (input[c]) : 0;
    if (! corrected)
        windowedInput (input[c], scratch, n);
    else if (quiet > 0)
        keepQuietLead (input[c], scratch, quiet);
    vk.multiplyInPlace (scratch, window, n);
    vk.addInPlace (fullBandOla[c], scratch, n);

    removeLowBand();
    fft->inverse (spectrum, spectrum);
    if (quiet > 0)
        keepQuietLead (nullptr, spectrum, quiet);
    vk.multiplyInPlace (spectrum, window, n);
    vk.addInPlace (upperBandOla[c], spectrum, n);
}

// The input of a frame windowed, at the scale of the inverse transform's output.
void CFFTSplitV3::windowedInput (const float* frame, float* out, int count) const
{
    std::copy_n (frame, count, out);
    VectorKernelTable::get().multiplyConstInPlace (out, static_cast<float> (frameLength), count);
    VectorKernelTable::get().multiplyInPlace (out, window, count);
}

// The frames at the start of `frame` in which the input is quiet against the frame's loudest
// sample, where a sound starts within the frame: 0 when the frame starts with sound.
int CFFTSplitV3::quietLead (const float* frame) const
{
    // Four samples at a time: a magnitude is the sample without its sign bit.
    const __m128 magnitudeBits = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    __m128 most = _mm_setzero_ps();
    int j = 0;
    for (; j + 4 <= frameLength; j += 4)
        most = _mm_max_ps (most, _mm_and_ps (_mm_loadu_ps (frame + j), magnitudeBits));
    float lanes[4];
    _mm_storeu_ps (lanes, most);
    float loudest = std::max (std::max (lanes[0], lanes[1]), std::max (lanes[2], lanes[3]));
    for (; j < frameLength; ++j)
        loudest = std::max (loudest, std::fabs (frame[j]));
    const float quiet = quietShare * loudest;
    int lead = 0;
    while (lead < frameLength && std::fabs (frame[lead]) <= quiet)
        ++lead;
    // A sound that also stops within the frame (a click, a burst) is left whole: cut before it,
    // the vocoder would spread the click over about twice its length. A note lasts into the
    // frame's last samples.
    float end = 0.0f;
    for (int k = frameLength - frameLength / soundingTailShare; k < frameLength; ++k)
        end = std::max (end, std::fabs (frame[k]));
    return lead < frameLength && end > quiet ? lead : 0;
}

// The correction is a filter whose response reaches both ways from each sample, so a sound that
// starts within a frame would also come out before its start, the further the more the correction
// varies along the spectrum. The vocoder takes the first rise out of quiet for a note's start
// and lifts what follows it to the note's level, so even a faint echo would become an early
// start. The quiet lead of the frame therefore goes on as the input was, and the corrected frame
// starts where the sound does. `frame`: the input, or null for a band of which the quiet lead keeps nothing (the
// input there lies 60 dB or more under the frame's loudest); `out`: the corrected frame, unwindowed.
void CFFTSplitV3::keepQuietLead (const float* frame, float* out, int lead) const
{
    if (frame == nullptr)
        std::fill_n (out, lead, 0.0f);
    else
        windowedInput (frame, out, lead);
}

int CFFTSplitV3::process (float** in, float** fullOut, float** upperOut, int frames)
{
    const auto& vk = VectorKernelTable::get();
    const int appended = in != nullptr ? frames : hop;
    if (appended < 0 || appended > capacity - inputFill)
        return 0;
    for (int c = 0; c < channels; ++c)
    {
        if (in != nullptr)
            SampleGuard::copyGuardedSamples (input[c] + inputFill, in[c], appended);
        else
            vk.zero (input[c] + inputFill, appended);
    }
    inputFill += appended;

    const int n = frameLength;
    int written = 0;
    while (inputFill >= n)
    {
        for (int c = 0; c < channels; ++c)
            processFrame (c);

        inputFill -= hop;
        for (int c = 0; c < channels; ++c)
        {
            std::memmove (input[c], input[c] + hop, sizeof (float) * static_cast<size_t> (inputFill));
            vk.zero (input[c] + inputFill, hop);

            std::copy_n (fullBandOla[c], hop, fullOut[c] + written);
            std::copy_n (upperBandOla[c], hop, upperOut[c] + written);
            std::memmove (fullBandOla[c], fullBandOla[c] + hop, sizeof (float) * static_cast<size_t> (n - hop));
            std::memmove (upperBandOla[c], upperBandOla[c] + hop, sizeof (float) * static_cast<size_t> (n - hop));
            vk.zero (fullBandOla[c] + n - hop, hop);
            vk.zero (upperBandOla[c] + n - hop, hop);
        }
        written += hop;
    }
    return written;
}

EngineStatus createFFTSplit (CFFTSplitV3** out, int sampleRate, int channels, float splitHz, int frameLength, int capacity)
{
    if (out == nullptr)
        return EngineStatus::InvalidArgument;
    *out = nullptr;
    if (sampleRate < leastSampleRate)
        return EngineStatus::SampleRateOutOfRange;
    if (channels <= 0 || channels > CFFTSplitV3::maxChannels)
        return EngineStatus::ChannelCountOutOfRange;
    if (frameLength < leastFrameLength || (frameLength & (frameLength - 1)) != 0 || ! (splitHz >= 0.0f) || capacity < 0
        || (capacity > 0 && capacity < frameLength))
        return EngineStatus::InvalidArgument;
    return constructAndInit<CFFTSplitV3> (out, sampleRate, channels, splitHz, frameLength, capacity);
}
