// CPhaseVocoderV3's hand-over of the upper band: which bins above the split (frequencyLimitBin)
// the formant stage's upper band renders in place of the vocoder (auxPassMask, mainPassMask),
// by the partials they belong to, with the partials the upper band's grains cannot carry kept
// in the vocoder, and a rise out of quiet taken whole by one side.

#include "engine/stretch/vocoder/CPhaseVocoderV3.h"

#include "engine/stretch/vocoder/PhaseVocoderSteps.h"

#include <algorithm>
#include <cmath>

using namespace PhaseVocoderSteps;

// Whether the upper band renders the partial at bin `peak` in the frames whose regions are
// steady (the limit lies under the cut-off: above a stretch of 2 it does not). Only there does a
// moved-in rise keep its region steady: where the vocoder renders a vibrato's partial itself,
// the phase restarts at the turns of its sweep keep it on its time line.
bool CPhaseVocoderV3::upperBandTakes (int peak) const noexcept
{
    return stepAuxIn != nullptr && mode && peak >= frequencyLimitBin && frequencyLimitBin < std::min (cutoffBin, fftSize / 2);
}

// Under compression a step out of quiet, and below a factor of 1/4 any sustained rise, stays
// whole with the vocoder, above the limit too, until the sound falls quiet again (quietShare
// of its loudest since the rise): handed to the upper band while the vocoder's many overlapping
// frames fade out, the two renditions of the partial, whose phases differ, would overlap; below
// 1/4 the upper band's rendition also comes in late after resampling to a low pitch. Clicks and
// bursts are no sustained rise and keep the partial rules, and so do fades from 1/4 on, which
// the upper band places better. `loudest` is the frame's largest magnitude.
bool CPhaseVocoderV3::keepsRise (float loudest)
{
    if (! riseKept)
        return false;
    riseKeptLoudest = std::max (riseKeptLoudest, loudest);
    riseKept = ratio < 1.0f && ! (loudest < quietShare * riseKeptLoudest);
    return riseKept;
}

// Bin i lies in a stationary region that is not late in the frame, and no onset was in it the
// hop before: the rule for what the upper band may take.
inline bool CPhaseVocoderV3::inStationaryRegion (int i) const
{
    const TvkTransientState_t* states = peakState[0];
    const int b = binToPeak[0][i];
    return states[b] != Onset && states[b] != OnsetPending && binState[0][i] != Onset && regionCentroid[0][b] < earlyCentroid
           && states[i] != PostOnset;
}

// Bin i comes from the upper band, not from the vocoder's own synthesis.
inline void CPhaseVocoderV3::passBinToAuxiliary (int i)
{
    auxPassMask[0][2 * i] = auxPassMask[0][2 * i + 1] = 1.0f;
    mainPassMask[0][2 * i] = mainPassMask[0][2 * i + 1] = 0.0f;
}

// Hands the bins [from, to), nearest the partial at bin `partial` (above the limit), to the
// upper band, as far as they keep to the rules: a stationary region that is not late in the
// frame, no onset in the bin before; or, while its partial is steady, a bin the frame leaves near
// silent, which has nothing of its own to keep (the upper band's short frames spread a partial's
// energy over such bins, and masking them would cut the partial). Returns the bins handed over
// at or above the limit.
int CPhaseVocoderV3::passToAuxiliary (int from, int to, int partial, float quietMagnitude)
{
    const TvkTransientState_t* states = peakState[0];
    const TvkTransientState_t* binStates = binState[0];
    const float* mag = magnitudes[0];
    const TvkTransientState_t own = states[partial];
    const bool steadyPartial = binStates[partial] != Onset && own != Onset && own != OnsetPending && own != PostOnset;
    int counted = 0;
    for (int i = from; i < to; ++i)
    {
        if (inStationaryRegion (i) || (steadyPartial && mag[i] < quietMagnitude))
        {
            passBinToAuxiliary (i);
            counted += i >= frequencyLimitBin ? 1 : 0;
        }
    }
    return counted;
}

// The upper band's grains repeat (or skip) whole periods of its marks: a partial at a harmonic
// of the period comes out where it was; one a fraction f of a cycle off a harmonic over the
// period jumps by f of a turn at every repeat, which moves it by its distance from the harmonic
// times (1 / stretch - 1) and spreads it into sidebands. Returns the cycles of a partial per
// period, per bin of its frequency; 0 when the grains keep no period. The marks follow the band's
// loudest partial (the peak at `loudest`, -1 for none; see followUpperPeaks): its frequency in
// this frame sets the period's length, so that a vibrato the marks follow a little earlier or
// later does not read as a partial off the harmonics.
float CPhaseVocoderV3::carriedCyclesPerBin (int loudest, float quietMagnitude) const
{
    if (carriedPeriod <= 0.0)
        return 0.0f;
    const float* mag = magnitudes[0];
    const float perBin = static_cast<float> (carriedPeriod / fftSize);
    const float bin = expectedAdvance[0][1];
    if (loudest < 0 || mag[loudest] < quietMagnitude || ! (bin > 0.0f))
        return perBin;
    const float cycles = instFrequency[0][loudest] / bin * perBin;
    const float whole = std::round (cycles);
    // A loudest partial that is itself far off a harmonic is not what the marks follow.
    if (whole < 1.0f || std::fabs (cycles - whole) > markedCycleTolerance)
        return perBin;
    return perBin * whole / cycles;
}

// The partial at `peak` lies within carriedCycleTolerance of a harmonic of the grains' period
// (always so when they keep none), so that the grains carry it without moving it.
bool CPhaseVocoderV3::carriedByGrains (int peak, float cyclesPerBin) const
{
    if (cyclesPerBin <= 0.0f)
        return true;
    const float cycles = instFrequency[0][peak] / expectedAdvance[0][1] * cyclesPerBin;
    if (! std::isfinite (cycles))
        return true;
    return std::fabs (cycles - std::round (cycles)) <= carriedCycleTolerance;
}

// Flags in heldForPartial, at their own bins, the partials above the limit that stay with the
// vocoder: those the grains cannot carry and that keep still (2), and the carried ones within
// the reach of the upper band's window from one held (3), so on along a chain of such
// neighbours. The upper band's short frames spread a partial over a few times the fft size over
// their length in bins: split from a held neighbour there, its skirt would come from the vocoder
// and its peak from the grains, whose phases differ. A partial that moves is left to the grains:
// a vibrato's partial spreads into side peaks off the harmonics that move with it, and held with
// their neighbours in some frames and not in others they would bend its contour. Returns whether
// any is held.
bool CPhaseVocoderV3::markHeldPartials (float cyclesPerBin, float quietMagnitude, int floorBin, int cutoff)
{
    const int* peaks = peakList[0];
    const float* mag = magnitudes[0];
    const float* stillHops = lastAdvance[1];
    const auto counts = [&] (int b) { return b >= frequencyLimitBin && b < cutoff && mag[b] >= quietMagnitude; };
    const auto holds = [&] (int b) { return counts (b) && stillHops[b] >= steadyHops && ! carriedByGrains (b, cyclesPerBin); };
    const int upper = firstPeakFrom (frequencyLimitBin);
    int first = upper;
    while (first < peakCount && ! holds (peaks[first]))
        ++first;
    if (first == peakCount)
        return false;
    int* held = heldForPartial[0];
    std::fill (held + floorBin, held + cutoff, 0);
    for (int p = first; p < peakCount; ++p)
        if (holds (peaks[p]))
            held[peaks[p]] = 2;
    const int window = auxSpan > 0 ? auxSpan : auxReachDown + auxReachUp;
    const int reach = window > 0 ? auxReachLengths * fftSize / window : 0;
    // Up the band and then down it, each partial within reach of the last one held joins it
    // (`step` 1 or -1; `last` starts out of reach of every bin).
    const auto holdNeighbours = [&] (int from, int end, int step, int last) {
        for (int p = from; p != end; p += step)
        {
            const int b = peaks[p];
            if (! counts (b))
                continue;
            if (held[b] == 0 && step * (b - last) < reach)
                held[b] = 3;
            if (held[b] != 0)
                last = b;
        }
    };
    holdNeighbours (upper, peakCount, 1, -fftSize);
    holdNeighbours (peakCount - 1, upper - 1, -1, 2 * fftSize);
    return true;
}

// The index of the first peak at or above `bin` (peakCount if none): the list ascends.
int CPhaseVocoderV3::firstPeakFrom (int bin) const
{
    const int* peaks = peakList[0];
    return static_cast<int> (std::lower_bound (peaks, peaks + peakCount, bin) - peaks);
}

// One pass over the upper band's peaks. It counts for each peak above the limit the hops over
// which its frequency has kept still, at its bin: within steadyBins over an eighth of a frame,
// however short the hop, and a peak at the same bin the hop before. A bin of noise keeps still
// by chance over a few hops, and held with its neighbours it would take noise to the vocoder in
// some frames and not in others (steadyHops asks for more than chance gives).
// `loudest` gets the loudest peak of the band whose marks set the grains' period (-1: none).
// Returns how many peaks above the limit, not quiet, have kept still long enough to be held:
// with none, no partial is (markHeldPartials).
int CPhaseVocoderV3::followUpperPeaks (int cutoff, float quietMagnitude, int& loudest)
{
    const int* peaks = peakList[0];
    const float* mag = magnitudes[0];
    const float* inst = instFrequency[0];
    float* last = lastAdvance[0];
    float* stillHops = lastAdvance[1];
    float* seenAt = lastAdvance[2];
    const float still = steadyBins * expectedAdvance[0][1] * std::min (1.0f, static_cast<float> (8 * analysisHop) / static_cast<float> (fftSize));
    const float hop = static_cast<float> (hopCount), hopBefore = hop - 1.0f;
    const int limit = frequencyLimitBin, bandFloor = carriedFloorBin, count = peakCount;
    int stillPeaks = 0, loudestBin = -1;
    float loudestLevel = 0.0f;
    const auto vie = [&] (int b, float level) {
        if (b >= bandFloor && (loudestBin < 0 || level > loudestLevel))
        {
            loudestBin = b;
            loudestLevel = level;
        }
    };
    int p = firstPeakFrom (std::min (limit, bandFloor));
    for (; p < count && peaks[p] < std::min (limit, cutoff); ++p)
        vie (peaks[p], mag[peaks[p]]);
    for (; p < count && peaks[p] < cutoff; ++p)
    {
        const int b = peaks[p];
        const float level = mag[b];
        vie (b, level);
        const float advance = inst[b];
        const bool kept = seenAt[b] == hopBefore && std::fabs (advance - last[b]) < still;
        const float hops = kept ? std::min (stillHops[b] + 1.0f, 1e6f) : 0.0f;
        stillHops[b] = hops;
        last[b] = advance;
        seenAt[b] = hop;
        if (hops >= steadyHops && level >= quietMagnitude)
            ++stillPeaks;
    }
    loudest = loudestBin;
    return stillPeaks;
}

// The bins [from, to) stay with the vocoder for a partial the grains cannot carry; returns
// how many lie at or above the limit.
int CPhaseVocoderV3::holdInVocoder (int from, int to)
{
    if (to <= from)
        return 0;
    std::fill (heldForPartial[0] + from, heldForPartial[0] + to, 1);
    return std::max (0, to - std::max (from, frequencyLimitBin));
}

// Above the limit a bin of a stationary region goes to the upper band whatever partial lies
// nearest: a pitched click spreads its energy over bins whose nearest partial reads below the
// limit, and the vocoder would smear those over a frame. Only the quiet bins above the limit
// follow their partial's band. Hands over so the bins of [from, to) at or above the limit whose
// nearest partial lies below it (passToAuxiliary takes by the same rule the stationary bins
// nearest a partial above it, and the regions of the partials the grains cannot carry stay
// whole); returns how many.
int CPhaseVocoderV3::passStationaryBins (int from, int to, float quietMagnitude)
{
    const float* mag = magnitudes[0];
    int counted = 0;
    for (int i = std::max (from, frequencyLimitBin); i < to; ++i)
        if (mag[i] >= quietMagnitude && inStationaryRegion (i))
        {
            passBinToAuxiliary (i);
            ++counted;
        }
    return counted;
}

// Each bin from half the limit up goes with the partial nearest it (a peak that is not quiet;
// up to the middle between two), the walk starting with the last partial below that floor:
// to the upper band by passToAuxiliary or passStationaryBins, or kept with the vocoder
// for a partial held there (heldForPartial, filled for this frame where `holding`). Returns
// the bins handed over at or above the limit; `heldBins` gets those kept.
template <bool holding>
int CPhaseVocoderV3::handOverByPartials (int cutoff, float quietMagnitude, int& heldBins)
{
    const float* mag = magnitudes[0];
    const int* peaks = peakList[0];
    const int* held = heldForPartial[0];
    const int limit = frequencyLimitBin, count = peakCount, floorBin = limit / 2;
    int auxBins = 0;
    // The bins [from, to) nearest the partial at bin `partial` (-1: none).
    const auto handOver = [&] (int from, int to, int partial, bool carried) {
        if (partial < limit)
        {
            if (to > limit)
                auxBins += passStationaryBins (from, to, quietMagnitude);
        }
        else if (carried)
            auxBins += passToAuxiliary (from, to, partial, quietMagnitude);
        else
            heldBins += holdInVocoder (from, to);
    };
    int j = firstPeakFrom (floorBin), below = -1;
    for (int p = j - 1; p >= 0 && below < 0; --p)
        if (mag[peaks[p]] >= quietMagnitude)
            below = peaks[p];
    int from = floorBin;
    bool belowCarried = true;
    for (; j <= count && from < cutoff; ++j)
    {
        const int above = j < count ? peaks[j] : -1;
        if (above >= 0 && mag[above] < quietMagnitude)
            continue;
        const bool aboveCarried = ! holding || above < limit || held[above] == 0;
        // The bins from `from` up to this partial: up to the middle nearer the one below.
        const int to = above < 0 ? cutoff : above + 1;
        const int middle = below < 0 ? from - 1 : (above < 0 ? cutoff : (below + above) / 2);
        const int split = std::max (from, std::min (to, middle + 1));
        handOver (from, split, below, belowCarried);
        handOver (split, to, above, aboveCarried);
        from = to;
        below = above;
        belowCarried = aboveCarried;
    }
    return auxBins;
}

// Hands the bins above the limit to the upper band by the partials they belong to (see
// propagatePhases), keeping with the vocoder the regions of the partials the grains cannot
// carry (markHeldPartials). Returns the bins handed over at or above the limit; `heldBins`
// gets those kept for such partials.
int CPhaseVocoderV3::handOverUpperBins (int cutoff, float quietMagnitude, int& heldBins)
{
    int loudest = -1;
    const int stillPeaks = followUpperPeaks (cutoff, quietMagnitude, loudest);
    const float cyclesPerBin = carriedCyclesPerBin (loudest, quietMagnitude);
    // Most hops hold no partial, and their walk need not ask.
    if (stillPeaks > 0 && cyclesPerBin > 0.0f && markHeldPartials (cyclesPerBin, quietMagnitude, frequencyLimitBin / 2, cutoff))
        return handOverByPartials<true> (cutoff, quietMagnitude, heldBins);
    return handOverByPartials<false> (cutoff, quietMagnitude, heldBins);
}

// Channel 0's masks of the bins above the limit that the upper band takes (auxPassMask) and the
// vocoder leaves (mainPassMask): none while a rise stays whole with the vocoder (keepsRise);
// else by the partials the bins belong to (handOverUpperBins), the whole band over a rise's
// first hops, and the whole band when little of it is left to the vocoder.
void CPhaseVocoderV3::handOverUpperBand (int outAt)
{
    const int cutoff = std::min (cutoffBin, fftSize / 2);
    const float* mag = magnitudes[0];
    float loudest = 0.0f;
    int where = 0;
    if (cutoff > 1)
        vk().maxWithIndex (mag + 1, &loudest, &where, cutoff - 1);
    const float quietMagnitude = quietShare * loudest;
    const bool handsOver = ! keepsRise (loudest);
    if (hopCount == riseHop && frequencyLimitBin < cutoff)
    {
        float above = 0.0f;
        vk().maxWithIndex (mag + frequencyLimitBin, &above, &where, cutoff - frequencyLimitBin);
        riseAboveLimit = above >= partialAboveLimitShare * loudest;
    }
    if (! handsOver)
        return;
    int heldBins = 0;
    const int auxBins = handOverUpperBins (cutoff, quietMagnitude, heldBins);
    if (riseGoesToUpperBand() && riseHop != noOnsetYet && hopCount - riseHop <= riseHandoverHops)
    {
        for (int i = frequencyLimitBin; i < cutoff; ++i)
            passBinToAuxiliary (i);
        if (hopCount == riseHop)
            auxSilentBefore = outAt;
    }
    if (frequencyLimitBin < cutoff)
    {
        const float span = static_cast<float> (cutoff - frequencyLimitBin);
        if ((span - static_cast<float> (auxBins + heldBins)) / span < leftToVocoderShare)
            for (int i = frequencyLimitBin; i < cutoff; ++i)
                if (heldBins == 0 || heldForPartial[0][i] == 0)
                    passBinToAuxiliary (i);
    }
    leaveOutAheadOfHandedRise (outAt, cutoff);
}

// The frame that starts a rise out of quiet holds what lay before the rise (quiet, or a floor
// under it) up to the rise's output place (outAt), then the rise. A mask that takes bins from it
// for the upper band cuts the rise's spectrum at the split: the partials beside the split, cut
// mid-lobe, spread over the whole frame, ahead of the rise as well (-24 dB over the 5 ms before
// a note of 12 partials of 220 Hz, whose 6th and 7th stand either side of 1500 Hz). The upper
// band's frame puts nothing out there (auxSilentBefore), so ahead of outAt the vocoder's frame
// is taken whole, before the mask (keepUnsplitAhead), which renders what lay there as it was;
// the masked frame comes in from outAt.
void CPhaseVocoderV3::leaveOutAheadOfHandedRise (int outAt, int cutoff)
{
    riseFrameSplit = hopCount == riseHop && outAt > 0 && ! passThrough && masksVocoderBins (cutoff);
    if (! riseFrameSplit)
        return;
    const int n = frameLength, ahead = std::min (outAt, n);
    if (! onsetLifted && ! riseFollowed)
    {
        moveFloats (liftedWindow[0], synthesisWindow[0], n);
        riseFollowed = true;
    }
    float* before = unsplitAhead[1];
    vk().zero (before, n);
    moveFloats (before, liftedWindow[0], ahead);
    vk().zero (liftedWindow[0], ahead);
}

// Whether the hop's mask takes any bin under the cut-off from the vocoder.
bool CPhaseVocoderV3::masksVocoderBins (int cutoff) const
{
    const float* mask = mainPassMask[0];
    for (int i = 1; i < cutoff; ++i)
        if (mask[2 * i] == 0.0f)
            return true;
    return false;
}

// A rise out of quiet comes whole from the upper band over its first hops (the rise's own and
// riseHandoverHops after it): started in the vocoder and handed over once steady, the two
// renditions of its partial, whose phases differ, cancel while they overlap. Under expansion
// a rise with a partial above the limit goes over so; under compression a fade-in only, and not
// below a factor of 1/4, where the upper band's rendition comes in late after resampling to a
// low pitch and a step's frames would place it early.
bool CPhaseVocoderV3::riseGoesToUpperBand() const noexcept
{
    return (ratio >= 1.0f && riseAboveLimit) || (ratio >= lowestFadeHandOverFactor && ratio < 1.0f && ! riseIsStep);
}

// The hop's output spectrum keeps the bins the vocoder renders, the upper band's frame those it
// takes (the long upper-band window takes a mask decided a few hops back, in synthesiseFrame).
void CPhaseVocoderV3::applyPassMasks()
{
    if (auxSpan == 0)
        vk().multiplyInPlace (scratch[0], auxPassMask[0], fftSize);
    vk().multiplyInPlace (outputSpectrum[0], mainPassMask[0], fftSize);
}
