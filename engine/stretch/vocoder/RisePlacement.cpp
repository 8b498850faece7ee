// CPhaseVocoderV3's placing of a rise out of quiet (read by quietRiseStart, RiseOutOfQuiet.cpp):
// which frame starts it and from where, how the frames after it go on from the same rise, and
// when the clip's first frame places one.

#include "engine/stretch/vocoder/CPhaseVocoderV3.h"

#include "engine/stretch/vocoder/PhaseVocoderSteps.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

using namespace PhaseVocoderSteps;

// The frame nearest a rise out of quiet starts its onset at the rise's start, and remembers
// where, so that the frames after it can tell that same rise from another. Below a vocoder
// factor of 1/4 the frame also stands in for the silent frames before it (keepsRise keeps the
// rise whole with the vocoder).
void CPhaseVocoderV3::startRiseHere (int start)
{
    onsetShift = start;
    riseHop = riseFollowedHop = hopCount;
    riseStart = start;
    riseOrigin = riseOriginBefore (start);
    placedRiseLevel = riseStartLevel();
    riseIsStep = reachesFullAt (start) < frameLength / stepRiseFraction;
    riseKept = ratio < lowestFadeHandOverFactor || (ratio < 1.0f && riseIsStep);
    riseKeptLoudest = 0.0f;
    riseAboveLimit = false;
}

// A rise's start is read at its first sample over the quiet level, but the sound began before
// that sample, though after the one before it, which lies under that level: a sine from its zero
// crossing began a whole frame before. The origin is where the line through the rise's first two
// samples reaches zero, at most a frame back; a sound whose second sample does not grow on its
// first jumped in within that frame, and is taken to have begun a frame back too. In frames
// before `start`.
float CPhaseVocoderV3::riseOriginBefore (int start) const
{
    const int at = frameLength / 2 + start;
    if (at < 1 || at + 1 >= frameLength)
        return 0.0f;
    const float* frame = inputFrames[0];
    const float first = std::fabs (frame[at]);
    const float next = std::copysign (1.0f, frame[at]) * frame[at + 1];
    if (! (next > first))
        return 1.0f;
    return std::min (1.0f, first / (next - first));
}

// A frame whose centre lies past a rise's start follows it as a steady sound, but only the rise
// an earlier frame started (its start has moved back by the hops since). Returns true when it did.
bool CPhaseVocoderV3::followEarlierRise (int start)
{
    const long expected = earlierRiseStartHere();
    if (riseHop == noOnsetYet || ! holdsSameRise (start, expected, placedRiseLevel))
        return false;
    goOnFromRise (start, false);
    return true;
}

// The frame goes on from the rise an earlier frame started, as a steady sound; with
// `keepsNewSounds`, a peak whose region rose as a sound that comes in keeps its own state.
void CPhaseVocoderV3::goOnFromRise (int start, bool keepsNewSounds)
{
    TvkTransientState_t* states = peakState[0];
    const int* peaks = peakList[0];
    const float* flux = regionFlux[0];
    for (int p = 0; p < peakCount; ++p)
    {
        TvkTransientState_t& state = states[peaks[p]];
        if ((state == Onset || state == OnsetPending) && ! (keepsNewSounds && flux[p] > newSoundFlux))
            state = Stationary;
    }
    onsetShift = 0;
    riseFollowedHop = hopCount;
    if (joinsRisePeaks (start, riseEnvelopeBlock > 0))
        joinLobePeaks (risesSlowly (start));
}

// A rise's start is read only over a quiet span at the frame's start (quietRiseStart), and a
// slow fade's start leaves that span, and then the frame, while the fade still rises through
// the frame: the flux rules would take the rising partials for onsets late in the frame and
// hold them, or restart them, and the level would dip hops before the fade's end. The frames
// after one that followed the rise go on from it while their window still holds it rising:
// while the frame's first stretch holds no sample at its full level. A steady sound or a fall
// ends it at once, and so does a sound that comes in (bringsNewSound); while such a sound is
// still faint at the window's edge, its peaks keep their own states. One stage only: a cascade
// follows its rises by its own rule.
bool CPhaseVocoderV3::followRisePastItsReading()
{
    if (riseInFrame != noQuietRise || riseFollowedHop != hopCount - 1 || riseHop == noOnsetYet || frameRepeats > 1)
        return false;
    const int n = frameLength;
    const long expected = earlierRiseStartHere();
    const float* frame = inputFrames[0];
    const float largest = ExpandedRise::largestMagnitude (frame, n);
    if (! (ExpandedRise::largestMagnitude (frame, n / risingStretchFraction) < fullLevelShare * largest))
        return false;
    goOnFromRise (static_cast<int> (std::max (expected, static_cast<long> (-n / 2))), true);
    return true;
}

// The centroid of a region's energy tells a click's place, but a sustained sound that rises out
// of quiet has its centroid well after its start (about n / 12 frames with the windows of short
// hops), and the thresholds, scaled down with the hop so that a click is taken in the frame
// nearest it, would take such a rise only once its start lay that far behind the frame's
// centre. When the frame holds its onset back for energy late in the frame and rises out of
// quiet, the rise's start decides instead: the frame whose centre lies nearest it (within half
// a hop) starts the onset there, and the frames after it, whose late energy is that same rise,
// go on from it rather than hold the silence before it. A cascade synthesises each frame over
// several hops, all from its centre on, so the frame whose repeats lie nearest the start places
// it: the start may lie up to a hop less half a repeat after its centre, and no more than half a
// repeat before it (a rise behind the centre would come out in the first repeat, before the
// centre where the earlier frames' repeats hold the quiet).
// Returns true when the rise decided the frame's states.
bool CPhaseVocoderV3::placeQuietRise()
{
    const int start = riseInFrame;
    if (start == noQuietRise)
        return false;
    const int half = analysisHop / 2, lead = analysisHop / (2 * frameRepeats);
    if (start > half + (half - lead))
        return false;  // a later frame lies nearer the start
    if (start > -lead)
    {
        setAllPeaks (OnsetPending, Onset);
        // Under expansion a single stage takes every peak of the frame as the rise's, as at
        // longer hops: the frame then stands in for the quiet frames before it, and the frames
        // after it follow its envelope (liftAfterExpandedRise). Quiet peaks left to run on
        // would bring a short fade in early and dip it once faded.
        if (followsExpandedRise (start))
        {
            setAllPeaks (Stationary, Onset);
            setAllPeaks (PostOnset, Onset);
        }
        startRiseHere (start);
        return true;
    }
    // Behind the centre: only the rise an earlier frame started is followed.
    return followEarlierRise (start);
}

// A rise out of quiet into a sustained sound (a fade-in, a tone after silence) decides the
// frames around it, as at short hops: the frames whose centre lies before its start hold the
// silence, the frame nearest it starts every peak there, and the frames after it go on from
// it. Left to the flux rules, a fade is taken for a steady sound under compression (and the
// frame that places it lifts it for overlap the frames before already gave), and elsewhere for
// an onset a hop late, at the crest of its frame, with a click's gain.
// Returns true when the rise decided the frame's states.
bool CPhaseVocoderV3::placeSustainedRise()
{
    const int start = riseInFrame;
    if (start == noQuietRise)
        return false;
    const int half = analysisHop / 2;
    if (start > half)
    {
        setAllPeaks (Stationary, OnsetPending);
        setAllPeaks (PostOnset, OnsetPending);
        setAllPeaks (Onset, OnsetPending);
        onsetShift = 0;
        return true;
    }
    // The first frame has no earlier one to follow: it places a rise behind its centre too
    // (firstFramePlacesRise).
    if (start > -half || hopCount == 1)
    {
        setAllPeaks (Stationary, Onset);
        setAllPeaks (PostOnset, Onset);
        setAllPeaks (OnsetPending, Onset);
        startRiseHere (start);
        return true;
    }
    return followEarlierRise (start);
}

// The clip's first frame has no history, and its peaks go by the flux rules alone: a step at its
// centre comes out there, but a fade-in holds its energy late in the frame, and the frame holds
// it back (`pendingShare`, the share of the frame's energy whose onset is pending). A rise out
// of quiet that starts before the first frame's centre or within half a hop after it lies
// nearer that frame than any other, and the next frame would find it more than half a hop
// behind its centre with no earlier frame to follow: under compression the first frame places
// it as a later one would. Under expansion the onset rules place no onset by a rise's start,
// except one in the first frame's centre (up to a sixty-fourth of the frame after it: a fade's
// first samples lie under the 1 % the rise is read at), which the next frame would start late
// or early. There a fade from the clip's first sample steep enough for the flux rules to start
// it at the centre (`onsetShare`) is placed too, for the frame after it would keep every bin a
// peak as in a running onset. Only a clip that the lead-in found rising out of quiet from its
// first sample (clipRisesOutOfQuiet) is placed so: a clip that starts at its level over a quiet
// lead-in (a cut inside speech) has its onsets started there too, in their own phases.
bool CPhaseVocoderV3::firstFramePlacesRise (double pendingShare, double onsetShare) const
{
    const bool held = pendingShare > onsetShareOfFrame || (clipRisesOutOfQuiet && ratio > 1.0f && onsetShare > onsetShareOfFrame);
    return hopCount == 1 && (ratio < 1.0f || riseInFrame <= frameLength / 64) && held && riseInFrame != noQuietRise
           && riseInFrame <= analysisHop / 2;
}

// Under compression, and under expansion where the frames after a rise follow its envelope
// (followsExpandedRise), the clip's first frame, when it places a rise out of quiet, has quiet
// before it as a frame that starts a rise after silence has: it stands in for the quiet frames
// before it as that frame does (the onset lift, and the gains that hold the rise at the output's
// speed or along its envelope, which the frames after it then follow), and the overlap-add
// divides it by their products too (addQuietFramesBefore). Under compression, divided by the
// products of the frames there are only, it and the frames after it fill the summed products by
// themselves, and the frames after it, which hold the rise earlier by the hops' difference each,
// weigh more than after silence: where they bring more than the rise's level it can only bring
// nothing, and the rise comes in early (5 to 7 ms for a 20 ms fade at 1 x 0.25).
bool CPhaseVocoderV3::firstFrameStandsInForQuiet() const
{
    return hopCount == 1 && riseHop == hopCount && (synthesisHop < analysisHop || followsExpandedRise (riseStart));
}

// Under expansion at the longer hops of a factor up to 2.2 the clip's first frame, when it places
// a rise out of quiet, holds it at the input's speed and takes no onset lift, so it would not
// weigh the rise along the output's speed as a later frame that starts one does
// (liftUntilLaterFramesHoldRise): it would bring the rise twice as steep as it should come, and
// the frames after it, each holding the rise a hop's difference earlier in its analysis, would
// fall short of the level it reached. It weighs the rise so itself.
bool CPhaseVocoderV3::firstFrameWeighsRise() const
{
    return hopCount == 1 && riseHop == hopCount && frameRepeats <= 1 && synthesisHop > analysisHop && ! onsetFromTarget
           && ! followsExpandedRise (riseStart) && countPeaksInState (Onset) == peakCount;
}

// In a cascade the flux looks back many hops, and along a fade-in the peaks keep rising beyond
// what the same rise allows for, so that a fade would be taken for a new onset near its end. The
// frame that places a rise out of quiet remembers it, and the frames after it that see the same
// start go on from it. Returns true when the rise decided the frame's states.
bool CPhaseVocoderV3::followCascadeRise()
{
    const int start = riseInFrame;
    if (start == noQuietRise)
        return false;
    const int half = analysisHop / 2, lead = analysisHop / (2 * frameRepeats);
    if (start > -lead)
    {
        if (start <= half + (half - lead) && countPeaksInState (Onset) > 0)
        {
            riseHop = hopCount;
            riseStart = start;
            placedRiseLevel = riseStartLevel();
        }
        return false;
    }
    return followEarlierRise (start);
}
