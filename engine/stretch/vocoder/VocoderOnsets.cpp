// CPhaseVocoderV3's onset rules (channel 0): the peaks a frame keeps after a rise, each peak's
// state from its region's flux and centroid (detectTransients and its stages), the clip's
// opening onset, and where a cascade's repeats place an onset (placeOnset). The rules that
// place a rise out of quiet live in RisePlacement.cpp.

#include "engine/stretch/vocoder/CPhaseVocoderV3.h"

#include "engine/stretch/vocoder/PhaseVocoderSteps.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

using namespace PhaseVocoderSteps;

namespace
{
/// Index of the frame's largest magnitude (the first, on a tie), and that magnitude.
int largestSampleIn (const float* frame, int n, float& largest)
{
    int at = 0;
    largest = -1.0f;
    for (int i = 0; i < n; ++i)
        if (std::fabs (frame[i]) > largest)
        {
            largest = std::fabs (frame[i]);
            at = i;
        }
    return at;
}
} // namespace

// A peak at the cut-off stands for the bins above the last peak. It is added above that peak,
// never put in its place: a replaced peak would hand its bins to the rotation of a lower,
// unrelated peak, and a lone tone whose peak is the highest one would lose its phase coherence.
// Every bin of a running onset stays a peak, except in the frame after a rise out of quiet that
// one stage expands (the clip's first frame's too) or a cascade's rise: that frame still holds
// the quiet before the rise, and bins running on each at its own frequency would smear it over
// its whole length. Its peaks keep the bins of their regions together, as for a steady sound.
int CPhaseVocoderV3::pickPeaks()
{
    const bool afterExpandedRise = (onsetLifted || hopCount == 1) && riseHop == hopCount && synthesisHop > analysisHop;
    const bool afterCascadeRise = frameRepeats > 1 && riseHop == hopCount;
    const int count = pickPeaksHolding (afterExpandedRise || afterCascadeRise || riseEnvelopeBlock > 0 ? nullptr : binState[0], true);
    return riseEnvelopeBlock > 0 || holdsExpandedStep() ? dropOverwhelmedPeaks (count) : count;
}

// Whether the frame being picked (the hop after hopCount) holds in its analysis a step out of
// quiet that the vocoder expands at a factor up to 2.2 (above it the frames follow the rise's
// envelope and drop such peaks anyway). The frame that starts the step holds it alone, at up
// to the constant lift, until the next frame's analysis holds it too; the next frame's spread
// peaks would bring the step's edge smeared ahead of and behind its place. A fade keeps its
// peaks: its spectrum does not spread so, and it needs them to hold its level.
bool CPhaseVocoderV3::holdsExpandedStep() const
{
    const int hop = hopCount + 1;
    return riseIsStep && synthesisHop > analysisHop && riseHop != noOnsetYet && hop > riseHop
           && riseStart - (hop - riseHop) * analysisHop > -frameLength / 2;
}

// After a rise the vocoder expands, the frames whose analysis still reaches back into the quiet
// before it hold the rise's step, whose spectrum spreads around each partial. Its bins below a
// low partial are each a peak of the low band, and bins beside a partial may rise into peaks of
// their own; each running on at its own frequency would smear the step over some 200 frames
// each way, out of phase with the frames before. A peak overwhelmedShare or less of the loudest
// one within a 64th of the frame's bins (about 700 Hz) is taken for such a spread: its bins
// follow the nearest peak that remains.
int CPhaseVocoderV3::dropOverwhelmedPeaks (int count)
{
    const int reach = std::max (1, fftSize / 64);
    const int* peaks = peakList[0];
    int* kept = peakScratch[0];
    const float* mag = magnitudes[0];
    int keptCount = 0, low = 0, high = 0;
    for (int p = 0; p < count; ++p)
    {
        const int b = peaks[p];
        while (peaks[low] < b - reach)
            ++low;
        high = std::max (high, p);
        while (high + 1 < count && peaks[high + 1] <= b + reach)
            ++high;
        const float loudest = loudestPeak (peaks, low, high + 1, mag);
        if (p == count - 1 || ! (mag[b] < overwhelmedShare * loudest))
            kept[keptCount++] = b;
    }
    if (keptCount == count)
        return count;
    std::copy_n (kept, keptCount, peakList[0]);
    peakList[0][keptCount] = 0;
    assignBinsToPeaks (binToPeak[0], peakList[0], keptCount, std::min (cutoffBin, fftSize / 2));
    return keptCount;
}

void CPhaseVocoderV3::setAllPeaks (TvkTransientState_t from, TvkTransientState_t to)
{
    TvkTransientState_t* states = peakState[0];
    const int* peaks = peakList[0];
    for (int j = 0; j < peakCount; ++j)
        if (states[peaks[j]] == from)
            states[peaks[j]] = to;
}

// Where the transient around the frame's largest sample (at `peakAt` frames from the centre)
// starts: the earliest sample of the stretch before it that stays above 30 % of that peak,
// across dips shorter than a few frames, provided it rises out of a quieter stretch (below
// 30 % for n / 32 frames). The onset, not its peak, is what must come out at the stretched
// time: a transient keeps its own shape, so anchoring the peak puts its start late by its rise
// times the factor less one, which a cascade's large factors make several milliseconds. Within
// a sustained waveform (a low tone's cycles) there is no such start, and the peak stays the
// anchor. A single stage keeps the peak: there the rise costs well under a millisecond.
int CPhaseVocoderV3::onsetStart (const float* frame, int peakAt, float largest) const
{
    const int n = frameLength, quiet = n / 32;
    constexpr int maxDip = 8;
    const float level = transientLevel * largest;
    int start = peakAt;
    for (int t = peakAt - 1; t >= peakAt - analysisHop && start - t <= maxDip; --t)
        if (std::fabs (frame[(t + n) % n]) >= level)
            start = t;
    for (int t = start - 1; t >= start - quiet; --t)
        if (t <= -n / 2 || std::fabs (frame[(t + n) % n]) >= level)
            return peakAt;
    return start;
}

// The measures of channel 0's frame that the onset rules read: per region its flux against the
// frame `row` hops back, its energy and the centroid of its energy in time, and the frame's own.
struct CPhaseVocoderV3::FrameFlux
{
    int row = 0;                  ///< the history row the flux compares with (about a quarter frame back)
    float hopScale = 1.0f;        ///< the centroid limits shrink with the hop, so that the frame nearest a click takes it
    float lateCentroid = 0.0f;    ///< a region's centroid at or under hopScale times this lies late: its onset is pending
    float onsetCentroid = 0.0f;   ///< under hopScale times this (and not late) it lies about the centre: an onset
    float lateFrame = 0.0f;       ///< the frame's centroid at or under this holds the whole frame late
    double lowEnergy = 0.0;       ///< the low band's lower half
    double upperEnergy = 0.0;     ///< the rest of the frame
    double upperWeight = 0.0;     ///< the negated time-weighted sum over the rest of the frame
    double frameCentroid = 0.0;   ///< upperWeight over upperEnergy
    double total = 0.0;           ///< the frame's energy the shares below are of
    double pendingSum = 0.0, onsetSum = 0.0, postSum = 0.0;  ///< energy of the regions in each state
    bool onsetFound = false;
};

// Channel 0's onset rules for the frame: each peak's state from its region's flux and centroid,
// then the frame-wide rules: the clip's opening onset, where an onset sits, the target
// position, rises out of quiet, and the shares of the frame's energy in each state.
void CPhaseVocoderV3::detectTransients()
{
    FrameFlux frame;
    measureFlux (frame);
    classifyPeaks (frame);
    onsetShift = 0;
    onsetFromTarget = false;
    if (hopCount == 1)
    {
        openingShift = 0;
        openingOnsetHop = findOpeningOnset();
    }
    if (openingOnsetHop > 0)
    {
        placeOpeningOnset();
        return;
    }
    if (frame.onsetFound)
        findOnsetShift();
    if (placeTargetOnset())
        return;
    settleFrameStates (frame);
}

void CPhaseVocoderV3::measureFlux (FrameFlux& frame)
{
    const int n = frameLength;
    frame.row = std::min (historyRows - 1, std::min (std::max (2, hopCount - 1), (n / analysisHop) / 4 + 1));
    frame.hopScale = std::min (1.0f, static_cast<float> (analysisHop) / static_cast<float> (n / 8));
    frame.lateCentroid = identityBinMapping ? lateCentroidIdentity : lateCentroidPeaks;
    frame.onsetCentroid = identityBinMapping ? onsetCentroidIdentity : onsetCentroidPeaks;
    frame.lateFrame = identityBinMapping ? lateFrameIdentity : (pendingRatio >= expansionFactor ? lateFrameExpanding : lateFrameOther);
    measureLowBand (frame);
    measureRegions (frame);
    frame.frameCentroid = frame.upperWeight / (frame.upperEnergy + 1e-24);
    frame.total = frame.upperEnergy + frame.lowEnergy;
}

// The low band's bins share one region: its flux, energy and centroid stand for each of its
// first peaks (the low band's bins one by one, lowBandBins).
void CPhaseVocoderV3::measureLowBand (FrameFlux& frame)
{
    const int k = fftSize / 2, lowBand = lowBandBins();
    const int cutoff = std::min (cutoffBin, k);
    const float* current = magnitudes[0];
    const float* past = magnitudeHistory[frame.row];
    const float* tw = timeWeighted[0];
    double fluxSum = 0.0, e = 1e-24, ep = 1e-24, low = 0.0, global = 0.0, weightedAll = 0.0, weightedLow = 0.0;
    for (int b = 1; b < std::min (lowBand, cutoff); ++b)
    {
        const double d = static_cast<double> (current[b]) - past[b];
        const double sq = d * d;
        if (sq > fluxRoundingFloor)
            fluxSum += sq;
        const double p2 = static_cast<double> (current[b]) * current[b];
        e += p2;
        ep += static_cast<double> (past[b]) * past[b];
        weightedLow += tw[b];
        if (b <= lowBand / 2)
            low += p2;
        else
        {
            global += p2;
            weightedAll -= tw[b];
        }
    }
    const int lowPeaks = std::min (lowBand - 1, peakCount);
    for (int p = 0; p < lowPeaks; ++p)
    {
        regionFlux[0][p] = static_cast<float> (fluxSum / ep);
        regionEnergy[0][p] = static_cast<float> (low / std::max (1, lowBand - 1));
    }
    for (int b = 0; b <= lowBand - 2 && b < k; ++b)
        regionCentroid[0][b] = static_cast<float> (-weightedLow / e);
    frame.lowEnergy = low;
    frame.upperEnergy = global;
    frame.upperWeight = weightedAll;
}

// One region per peak from the top of the low band up (sumRegion); the first one takes in the
// bin below the top of the low band. Where the upper band renders a partial, a region whose
// energy moved in from beside it (a vibrato's sweep, movedIn) keeps steady.
void CPhaseVocoderV3::measureRegions (FrameFlux& frame)
{
    const int k = fftSize / 2, lowBand = lowBandBins();
    const float* current = magnitudes[0];
    const float* past = magnitudeHistory[frame.row];
    const float* tw = timeWeighted[0];
    const int* peaks = peakList[0];
    const int* mapping = binToPeak[0];
    float* flux = regionFlux[0];
    float* energy = regionEnergy[0];
    float* centroid = regionCentroid[0];
    const float late = frame.hopScale * frame.lateCentroid;
    int bin = std::max (0, lowBand - 2);
    for (int p = std::max (0, lowBand - 2); p < peakCount; ++p)
    {
        const int peak = peaks[p], start = bin;
        RegionSums sums;
        sums.energy = sums.pastEnergy = 1e-24;  // the centroid divides by the energy
        bin = sumRegion<true> (sums, current, past, tw, mapping, peak, bin, k);
        energy[p] = static_cast<float> (sums.energy);
        flux[p] = static_cast<float> (sums.flux / sums.pastEnergy);
        centroid[peak] = static_cast<float> (-sums.timeWeight / sums.energy);
        if (flux[p] > steadyFlux && (flux[p] > onsetFlux || centroid[peak] <= late) && upperBandTakes (peak)
            && movedIn (start, bin, peak, sums.energy, sums.pastEnergy, past))
            flux[p] = 0.0f;
        frame.upperWeight -= sums.timeWeight;
        frame.upperEnergy += sums.energy;
    }
    markLateArrivals (current, past, late);
}

// A cascade brings each frame out from its centre on over several stage hops, so whatever its
// window holds late comes out that many hops ahead of where it lies; one stage that expands
// brings the frame out at its centre's stretched place, and what lies late in it comes out ahead
// of its own by the factor less one times its distance from the centre (under compression it
// comes out no earlier than its place, and the flux rules alone decide). A region's flux and
// centroid are read whole, and a loud partial's region reaches up to the next peak: a click or
// a note that starts over the partial late in the frame, with its energy in the partial's
// skirt, leaves the region steady, and the frames before it would bring it out ahead of itself.
// A bin beyond the partial's lobe and a vibrato's sweep (a twelfth of its frequency, as
// movedIn), whose energy rose by an arrival's worth since the past frame and lies late in the
// frame, holds its last magnitude as a pending peak does, until the arrival nears the frame's
// centre (within half a late region's reach: released at the whole reach, a burst would still
// come out a little ahead of itself). A rise out of quiet is placed by its own rules.
void CPhaseVocoderV3::markLateArrivals (const float* current, const float* past, float late)
{
    const int k = fftSize / 2;
    float* arriving = lateArrival[0];
    std::fill (arriving, arriving + k + 1, 0.0f);
    if ((frameRepeats <= 1 && synthesisHop <= analysisHop) || hopCount <= 1 || riseInFrame != noQuietRise)
        return;
    const int* mapping = binToPeak[0];
    const float* tw = timeWeighted[0];
    // Most bins of a sounding frame did not rise: that test comes first, and the array holds 0
    // wherever no arrival is marked.
    for (int i = 1; i < k; ++i)
    {
        const double now = static_cast<double> (current[i]) * current[i];
        const double before = static_cast<double> (past[i]) * past[i];
        if (! (now > arrivalFloor && now > arrivalRise * before))
            continue;
        const int peak = mapping[i];
        if (std::abs (i - peak) > std::max (partialLobeBins, peak / 12) && -tw[i] / now <= arrivalLateShare * late)
            arriving[i] = 1.0f;
    }
}

// Each peak's state from its region's flux, its centroid in time and the state its bin had the
// hop before; the energy of the regions in each state adds to the frame's sums.
void CPhaseVocoderV3::classifyPeaks (FrameFlux& frame)
{
    const int n = frameLength;
    const float* current = magnitudes[0];
    const int* peaks = peakList[0];
    const float* flux = regionFlux[0];
    const float* energy = regionEnergy[0];
    const float* centroid = regionCentroid[0];
    const float j = frame.hopScale;
    TvkTransientState_t* states = peakState[0];
    const TvkTransientState_t* previous = binState[0];
    // A region regionNoiseFloorShare of the frame holds window leakage and rounding noise, whose
    // flux is noise as well: it stays steady where the upper band renders the frame's top. Where
    // the vocoder renders the whole band, such regions' restarts keep a vibrato's high partial on
    // its time line; the clip's first frame keeps every region's state, as its share of pending
    // regions decides whether it places a rise (firstFramePlacesRise).
    const bool dropsNoise = hopCount > 1 && upperBandTakes (frequencyLimitBin);
    for (int p = 0; p < peakCount; ++p)
    {
        const int b = peaks[p];
        const float f = flux[p];
        const float g = centroid[b];
        const TvkTransientState_t prev = previous[b];
        TvkTransientState_t next = Stationary;
        if (f <= steadyFlux || (dropsNoise && energy[p] < regionNoiseFloorShare * frame.total))
            next = Stationary;
        else if (g <= j * frame.lateCentroid || frame.frameCentroid <= frame.lateFrame)
        {
            next = hopCount == 1 ? Onset : OnsetPending;
            frame.pendingSum += energy[p];
        }
        else if (g < j * frame.onsetCentroid || prev == OnsetPending)
        {
            // After an onset within the hops the flux looks back over, a peak that has not risen
            // from its onset's magnitude by as much as an onset's flux is the same rise: declared
            // again, it would restart a sounding partial out of phase and lift it twice.
            const float then = onsetMagnitude[0][b], rise = current[b] - then;
            const bool recent = hopCount - lastOnsetHop[0][b] <= frame.row && rise * rise <= onsetFlux * then * then;
            const bool candidate = f > onsetFlux ? prev != Onset && ! recent : prev == OnsetPending;
            if (candidate && hopCount > analysisHop / (n / 4))
            {
                next = Onset;
                frame.onsetSum += energy[p];
                frame.onsetFound = true;
            }
        }
        else
        {
            if (ratio != pendingRatio && prev == Onset)
            {
                next = OnsetPending;
                frame.pendingSum += energy[p];
            }
            else if (ratio < postOnsetFactor)
            {
                next = PostOnset;
                frame.postSum += energy[p];
            }
            else
                next = hopCount == 1 ? Onset : Stationary;
        }
        states[b] = next;
    }
}

// The onset's offset from the frame centre, from channel 0's windowed frame: its largest sample
// (in a cascade the start of the transient that leads to it, onsetStart). Under compression a
// sustained rise out of quiet is placed by its start: the crest of a tone lies near the frame's
// centre wherever the tone starts.
void CPhaseVocoderV3::findOnsetShift()
{
    const int n = frameLength;
    const float* frame = scratch[1];
    float largest = 0.0f;
    const int at = largestSampleIn (frame, n, largest);
    onsetShift = at <= analysisHop ? at : (at > n - analysisHop ? at - n : 0);
    if (onsetShift != 0 && frameRepeats > 1)
        onsetShift = onsetStart (frame, onsetShift, largest);
    if (frameRepeats <= 1 && ratio < 1.0f)
    {
        const int start = riseInFrame;
        if (start != noQuietRise && std::abs (start) <= analysisHop)
            onsetShift = start;
    }
}

// Near the target position the frame nearest it starts every peak there (onsetFromTarget), and
// the frames before it hold theirs. Returns true when the target decided the frame's states.
bool CPhaseVocoderV3::placeTargetOnset()
{
    if (! (targetEnabled && targetPosition <= frameLength / 2 && targetPosition >= targetOffset - analysisHop / 2))
        return false;
    if (targetPosition <= targetOffset + analysisHop / 2)
    {
        onsetShift = targetOffset;
        onsetFromTarget = true;
        setAllPeaks (OnsetPending, Onset);
    }
    else
    {
        setAllPeaks (Onset, OnsetPending);
        if (pendingRatio == 1.0f)
            passThrough = true;
    }
    return true;
}

// The frame-wide rules: a rise out of quiet places the frame's onset by its start (short hops,
// placeQuietRise; one stage, placeSustainedRise; a cascade, followCascadeRise); otherwise the
// shares of the frame's energy in each state decide: a frame of onsets starts all its pending
// peaks, a frame mostly late holds all its onsets, and a frame after an onset at a small factor
// keeps its steady peaks in PostOnset.
void CPhaseVocoderV3::settleFrameStates (const FrameFlux& frame)
{
    const double total = frame.total;
    const float j = frame.hopScale;
    if (j < 1.0f && hopCount > 1 && frame.pendingSum / total > onsetShareOfFrame && placeQuietRise())
        return;
    if (frameRepeats <= 1 && (hopCount > 1 || firstFramePlacesRise (frame.pendingSum / total, frame.onsetSum / total)) && placeSustainedRise())
        return;
    if (frameRepeats > 1 && hopCount > 1 && followCascadeRise())
        return;
    if (hopCount > 1 && ! bringsNewSound (frame) && followRisePastItsReading())
        return;

    bool passThroughWanted = false;
    if (frame.onsetSum / total > onsetShareOfFrame)
    {
        setAllPeaks (OnsetPending, Onset);
        passThroughWanted = pendingRatio == 1.0f && targetPosition > -frameLength / 2;
    }
    if (frame.pendingSum / total > onsetShareOfFrame && frame.frameCentroid < j * frame.lateCentroid && frame.pendingSum > frame.onsetSum)
    {
        setAllPeaks (Onset, OnsetPending);
        return;
    }
    if (frame.postSum / total > postOnsetShareOfFrame)
        setAllPeaks (Stationary, PostOnset);
    if (passThroughWanted)
        passThrough = true;
}

// Whether a region that holds a share of the frame rose as only a sound that comes in does: a
// click or a note inside a fade is an onset of its own, not the fade's rise going on.
bool CPhaseVocoderV3::bringsNewSound (const FrameFlux& frame) const
{
    const float* flux = regionFlux[0];
    const float* energy = regionEnergy[0];
    for (int p = 0; p < peakCount; ++p)
        if (flux[p] > newSoundFlux && energy[p] >= newSoundShare * frame.total)
            return true;
    return false;
}

// Whether the rise of the energy of the bins [from, to) (the region of the peak at `peak`),
// from `before` to `now`, is energy that moved in from beside it: in the bins around it, out to
// a twelfth of the peak's frequency each side (some 1.4 semitones, what a sung vibrato spans; at
// most two low bands), a quarter of that rise or more fell away. A partial with a vibrato leaves
// its region for the next one's and comes back; where its sweep turns, the frame gathers its
// energy in a few bins that held little of it some hops before, and the region's flux reads
// high on a steady partial. Taken for an onset, its bins would go to the vocoder in some frames
// while the upper band renders the same partial out of phase with it. Beside the turn, a region
// the partial leaves late in the frame holds its energy late while it falls: one whose energy
// did not rise took nothing in. A note or a click that starts adds its energy and takes none
// from beside it. The clip's first frame has no past to compare with.
bool CPhaseVocoderV3::movedIn (int from, int to, int peak, double now, double before, const float* past) const
{
    if (hopCount <= 1)
        return false;
    if (! (now > before))
        return true;
    const float* current = magnitudes[0];
    const int reach = std::min (peak / 12, 2 * lowBandBins());
    const int first = std::max (lowBandBins(), from - reach), last = std::min (fftSize / 2, to + reach);
    double fall = 0.0;
    for (int i = first; i < last; ++i)
    {
        const double drop = static_cast<double> (past[i]) * past[i] - static_cast<double> (current[i]) * current[i];
        if ((i < from || i >= to) && drop > 0.0)
            fall += drop;
    }
    return fall >= 0.25 * (now - before);
}

// The first frame has no history, so every peak in it is an onset, placed where the frame has
// it: at its offset from the centre, not that offset times the factor. For a clip that opens
// on a steady sound this keeps its phases; but a click the clip opens with, off the centre, must
// come out at its stretched time (where the inner hop is shorter than the formant stage's, the
// first frames are centred before the clip). A transient that rises out of silence in the first
// frame (nothing before it reaches 30 % of its peak, and what lies before holds less than 1 %
// of the frame's energy) is therefore treated as a later onset would be: the frames before the
// one whose centre lies nearest it hold silence, and that frame places it.
// Returns that frame's hop count (1: this one), or 0 when the clip opens otherwise.
int CPhaseVocoderV3::findOpeningOnset() const
{
    const int n = frameLength;
    const float* frame = scratch[1];
    int at = 0;
    float largest = 0.0f;
    double total = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const float x = std::fabs (frame[i]);
        total += static_cast<double> (x) * x;
        if (x > largest)
        {
            largest = x;
            at = i;
        }
    }
    if (! (largest > 0.0f) || analysisHop <= 0)
        return 0;
    const int peakAt = at <= n / 2 ? at : at - n;
    // The transient's start: the run of samples above 30 % that leads to the peak.
    const float level = transientLevel * largest;
    int start = peakAt;
    for (int t = peakAt - 1; t > -n / 2 && std::fabs (frame[(t + n) % n]) >= level; --t)
        start = t;
    if (start < -analysisHop / 2)
        return 0;
    double before = 0.0;
    for (int t = -n / 2; t < start; ++t)
    {
        const float x = std::fabs (frame[(t + n) % n]);
        if (x >= level)
            return 0;
        before += static_cast<double> (x) * x;
    }
    if (before > quietBeforeShare * total)
        return 0;
    // A cascade places an onset in one of the frame's repeats, all after its centre: the frame
    // whose centre lies at or before the peak (a later frame has no repeat before its centre).
    const double hops = static_cast<double> (peakAt) / analysisHop;
    return 1 + std::max (0, static_cast<int> (frameRepeats > 1 ? std::floor (hops) : std::lround (hops)));
}

// Holds every peak silent before the frame that places the opening onset, and makes every peak
// an onset in that frame, at the offset of its largest sample (a cascade anchors the start, as
// for any onset).
void CPhaseVocoderV3::placeOpeningOnset()
{
    TvkTransientState_t* states = peakState[0];
    const int* peaks = peakList[0];
    const bool now = hopCount >= openingOnsetHop;
    for (int p = 0; p < peakCount; ++p)
        states[peaks[p]] = now ? Onset : OnsetPending;
    if (! now)
        return;
    openingOnsetHop = 0;
    const int n = frameLength;
    const float* frame = scratch[1];
    float largest = 0.0f;
    const int at = largestSampleIn (frame, n, largest);
    onsetShift = at <= n / 2 ? at : at - n;
    openingShift = onsetShift;
    if (onsetShift != 0 && frameRepeats > 1)
        onsetShift = onsetStart (frame, onsetShift, largest);
}

// An onset found inside an analysed frame comes out at its offset from the frame's centre
// times the time factor. Within a cascade a frame is synthesised once per stage and the
// whole factor is the stage count times the stage's, so the onset belongs to the repeat
// whose centre lies nearest that place: until then its peaks hold their last magnitudes
// (nothing of the onset leaks ahead of it), and that repeat restarts them at the onset.
// Returns where the onset goes, in output frames from the centre of the current hop's frame.
float CPhaseVocoderV3::placeOnset (bool freshHop)
{
    onsetRestarts = false;
    const float shift = static_cast<float> (onsetShift);
    if (frameRepeats <= 1 || onsetFromTarget)
        return shift * ratio;

    TvkTransientState_t* states = peakState[0];
    TvkTransientState_t* saved = deferredState[0];
    const int* peaks = peakList[0];
    if (freshHop)
    {
        repeatIndex = repeatOffset = deferredRepeat = 0;
        const float place = shift * ratio * static_cast<float> (frameRepeats);
        const int repeat = synthesisHop > 0 ? static_cast<int> (std::lround (place / static_cast<float> (synthesisHop))) : 0;
        const int k = std::max (0, std::min (frameRepeats - 1, repeat));
        if (k == 0 || countPeaksInState (Onset) == 0)
            return place;
        deferredRepeat = k;
        deferredPlace = place;
        for (int p = 0; p < peakCount; ++p)
            saved[peaks[p]] = states[peaks[p]];
        setAllPeaks (Onset, OnsetPending);
        return 0.0f;
    }

    ++repeatIndex;
    repeatOffset += lastShift;
    if (deferredRepeat == 0 || repeatIndex != deferredRepeat)
        return 0.0f;
    deferredRepeat = 0;
    for (int p = 0; p < peakCount; ++p)
        if (saved[peaks[p]] == Onset)
            states[peaks[p]] = Onset;
    onsetRestarts = true;
    return deferredPlace - static_cast<float> (repeatOffset);
}
