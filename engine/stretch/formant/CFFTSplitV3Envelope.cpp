// The formant stage's envelope (CFFTSplitV3.h): its estimate from the frame's partials, and the
// envelope each bin takes on under the warp, read within the partials' span.
#include "engine/stretch/formant/CFFTSplitV3.h"
#include "engine/stretch/formant/CFFTSplitV3Shared.h"
#include "engine/stretch/formant/CPartialPeaks.h"
#include "engine/stretch/formant/CSpectralEnvelopeV3.h"
#include "engine/foundation/VectorKernelTable.h"

#include <algorithm>
#include <cmath>

namespace
{
using CFFTSplitV3Shared::largestOf;
using CFFTSplitV3Shared::partialFloor;

// A lowest peak 20 dB or more below the next one within the envelope's resolution is its foot.
constexpr float footShare = 0.1f;
// A valley between partials further apart than the envelope resolves is held at least this
// share of the weaker of the two (55 dB under it) for the estimate. Deeper lies the window's
// skirt, whose side lobes and nulls change from frame to frame as a partial glides: smoothed
// as they are, they would swing the partial's correction at the hop rate, which the vocoder
// turns into a ripple in the partial's frequency.
constexpr float skirtFloor = 1.8e-3f;
// A partial's power over its peak bin and the two beside it, against the peak bin's own for a
// partial centred on its bin, under the sine window (whose lobe reads 1/3 one bin away):
// 1 + 2 / 9. Wherever the partial falls between bins this sum stays within 0.05 dB of it.
constexpr float lobePowerSum = 1.0f + 2.0f / 9.0f;
} // namespace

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
