// CPhaseVocoderV3's placing of a rise out of quiet (read by quietRiseStart, RiseOutOfQuiet.cpp):
// which frame starts it and from where, how the frames after it go on from the same rise, and
// when the clip's first frame places one.

#include "engine/stretch/vocoder/CPhaseVocoderV3.h"

#include "engine/stretch/vocoder/PhaseVocoderSteps.h"

#include <algorithm>
#include <cstdlib>

using namespace PhaseVocoderSteps;

// The frame nearest a rise out of quiet starts its onset at the rise's start, and remembers
// where, so that the frames after it can tell that same rise from another. Below a vocoder
// factor of 1/4 the frame also stands in for the silent frames before it, without which a tone
// after silence came in 1.4 to 3 dB low over its first 20 ms at 0.25 x 0.25 and 0.5 x 0.25.
void CPhaseVocoderV3::startRiseHere (int start)
{
    onsetShift = start;
    riseHop = hopCount;
    riseStart = start;
    riseIsStep = reachesFullAt (start) < frameLength / 64;
    riseKept = ratio < 0.25f || (ratio < 1.0f && riseIsStep);
    riseKeptLoudest = 0.0f;
    riseAboveLimit = false;
}

// A frame whose centre lies past a rise's start follows it as a steady sound, but only the rise
// an earlier frame started (its start has moved back by the hops since). Returns true when it did.
bool CPhaseVocoderV3::followEarlierRise (int start)
{
    const long expected = static_cast<long> (riseStart) - static_cast<long> (hopCount - riseHop) * analysisHop;
    if (riseHop == noOnsetYet || std::labs (expected - start) > 1)
        return false;
    setAllPeaks (OnsetPending, Stationary);
    setAllPeaks (Onset, Stationary);
    onsetShift = 0;
    return true;
}

// The centroid of a region's energy tells a click's place, but a sustained sound that rises out
// of quiet has its centroid well after its start (about n / 12 frames with the windows of
// short hops), and the thresholds, scaled down with the hop so that a click is taken in the
// frame nearest it, took such a rise only once its start lay that far behind the frame's
// centre: at a factor of 4 a tone after silence came in over 30 ms late. When the frame holds
// its onset back for energy late in the frame and rises out of quiet, the rise's start decides
// instead: the frame whose centre lies nearest it (within half a hop) starts the onset there,
// and the frames after it, whose late energy is that same rise, go on from it rather than
// hold the silence before it. A cascade synthesises each frame over several hops, all from its
// centre on, and the frame whose repeats lie nearest the start places it: the start may lie up to
// a hop less half a repeat after its centre, and no more than half a repeat before it. Placed
// from the frame whose own centre lay nearest, a rise up to half a hop behind that centre came
// out in its first repeat, before the centre where the earlier frames' repeats held the quiet,
// and a tone after silence dipped by 1 to 1.5 dB over its first 10 ms (4 x 3, 4 x 3.5).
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
        // after it follow its envelope (liftAfterExpandedRise). With the quiet peaks left to
        // run on, a 10 ms fade came in 10 to 13 ms early and dipped 1 to 1.6 dB once faded at
        // a factor of 3 to 5.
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
// it. Under compression the frames before took a fade-in as a steady sound and the frame that
// placed it lifted its copy for overlap they had already given (up to 4.5 dB loud); at other
// factors the fade was taken as an onset a hop late, by the crest of its frame, and that frame
// got a click's gain for the window's weight at the crest (a 20 ms fade came in 1.6 to 2.8 dB
// loud). Returns true when the rise decided the frame's states.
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
// it back (`pendingShare`, the share of the frame's energy whose onset is pending). Under
// compression a rise out of quiet that starts before the first frame's centre or within half a
// hop after it (a note faded in at the clip's first frames, whose lead-in continues it far under
// its level; with formants preserved the first frame's centre lies up to a hop after the clip's
// start) lies nearer that frame than any other there is, so that frame places it as a later
// one would. Left to the next frame, the rise lay more than half a hop behind its centre with
// no earlier frame to follow: that frame started the note at its crest, or at the rise's start
// where its window weighs little, with the constant overlap gain, and a 10 ms fade over a floor
// came in 2 to 7 dB loud (0.5 x 1, 1 x 0.5, 0.5 x 0.5). Under expansion the onset rules do not
// place an onset by the rise's start, and such a fade came in within 1 dB; but a note faded
// in from the clip's very first sample over silence (whose lead-in is silence too) rises right
// at the first frame's centre, and the next frame, with no earlier one to follow, started it
// up to 15 ms late (10 ms fade at 4 x 0.5) or 17 ms early (40 ms fade). A rise that starts in
// the first frame's centre at any factor is placed there (a sixty-fourth of the frame after
// it: a fade's first samples lie under the 1 % the rise is read at). Under expansion a fade over
// 1 to 3 ms from the clip's first sample rises steeply enough for the flux rules to start it at
// the centre (`onsetShare`) rather than hold it back: left unplaced, the frame after it kept
// every bin a peak, as in a running onset, and the note dipped 1.4 to 1.5 dB 15 to 35 ms in at
// 4 x 0.5. Only a clip that the lead-in found rising out of quiet from its first sample
// (clipRisesOutOfQuiet) is placed so: a clip that starts at its level over a quiet lead-in (a
// cut inside speech) has its onsets started there too, and placed as a rise it came out in
// other phases.
bool CPhaseVocoderV3::firstFramePlacesRise (double pendingShare, double onsetShare) const
{
    const bool held = pendingShare > 0.2 || (clipRisesOutOfQuiet && ratio > 1.0f && onsetShare > 0.2);
    return hopCount == 1 && (ratio < 1.0f || riseInFrame <= frameLength / 64) && held && riseInFrame != noQuietRise
           && riseInFrame <= analysisHop / 2;
}

// Under compression the clip's first frame, when it places a rise out of quiet, holds it at the
// input's speed as a later frame that starts one does, but takes no onset lift and so did not
// follow it at the output's speed either: the frames after it lead the rise, and the frame after
// it, which still holds the quiet before the rise in its analysis, keeps every bin a peak and
// comes out smeared. A note faded in from the clip's first sample over silence dipped 1.3 dB
// 10 to 20 ms after its place at 1 x 0.25 (10 ms fade), 1.2 dB at 0.5 x 0.25 (20 ms) and 1 dB
// at 0.25 x 0.25 (40 ms). From a factor of 1/2 on such a note came in within 0.6 dB, and
// following the output's speed there put its half level 0.7 to 1.4 ms later.
bool CPhaseVocoderV3::firstFrameFollowsRise() const
{
    return hopCount == 1 && riseHop == hopCount && frameRepeats <= 1 && 2 * synthesisHop < analysisHop && ! onsetFromTarget
           && countPeaksInState (Onset) == peakCount;
}

// Under expansion at the longer hops of a factor up to 2.2 the clip's first frame, when it places
// a rise out of quiet, holds it at the input's speed and takes no onset lift, so it did not weigh
// the rise along the output's speed as a later frame that starts one does
// (liftUntilLaterFramesHoldRise): it brought the rise twice as steep as it should come, and the
// frames after it, each holding the rise a hop's difference earlier in its analysis, fell short
// of the level it had reached. A note faded in from the clip's first sample over 1 to 10 ms rose
// early and then dipped 1.5 to 4.7 dB 15 to 35 ms in at 4 x 0.5 (fades of 5 to 20 ms), where
// the same note after silence held within 0.5 dB.
bool CPhaseVocoderV3::firstFrameWeighsRise() const
{
    return hopCount == 1 && riseHop == hopCount && frameRepeats <= 1 && synthesisHop > analysisHop && ! onsetFromTarget
           && ! followsExpandedRise (riseStart) && countPeaksInState (Onset) == peakCount;
}

// In a cascade the flux looks back many hops, and along a fade-in the peaks keep rising beyond
// what the same rise allows for: near its end a 20 ms fade was taken for a new onset, which
// restarted the tone with an onset's gain and put a 2 dB accent on it (4 x 4). The frame that
// places a rise out of quiet remembers it, and the frames after it that see the same start go
// on from it. Returns true when the rise decided the frame's states.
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
        }
        return false;
    }
    return followEarlierRise (start);
}
