// CPhaseVocoderV3's hop after the analysis: propagatePhases and its stages, from where the
// hop's onset goes to each bin's synthesis and the split between the vocoder and the upper
// band (see the overview in CPhaseVocoderV3.h).

#include "engine/stretch/vocoder/CPhaseVocoderV3.h"

#include "engine/stretch/vocoder/PhaseVocoderSteps.h"

#include <algorithm>
#include <cmath>

using namespace PhaseVocoderSteps;

// One hop of channel c, stage by stage (see the overview in CPhaseVocoderV3.h): where the
// hop's onset goes, each peak's phase rule (channel 0's rotations serve every channel), the
// lifts of a frame that starts or follows a rise, the bins' synthesis, the upper band's
// hand-over, and the masks that split the output between the vocoder and the upper band.
void CPhaseVocoderV3::propagatePhases (int c)
{
    const bool freshHop = lastPhaseIndex < phaseIndex;
    const float drift = startHop (c, freshHop);
    const int shift = onsetShift;
    const float onsetOffset = static_cast<float> (shift) - onsetPlace - (1.0f - ratio) * carriedFromOrigin (shift);
    if (c == 0)
        riseFrameSplit = false;
    if (peakCount == 0)
    {
        vk().zero (outputSpectrum[0], fftSize);
        if (c == 0)
            riseKept = false;
    }
    else
    {
        if (c == 0)
            choosePeakPhases (freshHop, drift, onsetOffset);
        const int n = frameLength;
        const int outAt = std::max (0, std::min (n - 1, n / 2 + static_cast<int> (std::lround (onsetPlace))));
        if (c == 0)
            liftRiseFrame (outAt);
        const float onsetGain = onsetGainFor (shift, outAt);
        if (c == 0)
            followRiseLevels (freshHop, onsetGain);
        synthesiseBins (c, onsetOffset, onsetGain);
        if (stepAuxIn != nullptr && mode && c == 0)
            handOverUpperBand (outAt);
    }
    if (riseFrameSplit)
        moveFloats (unsplitAhead[0], outputSpectrum[0], fftSize);
    if (stepAuxIn != nullptr)
        applyPassMasks();
    if (c == channels - 1)
        keepBinStates();
}

// The frame that places a rise out of quiet under compression moves its content so that the
// rise's start comes out at its place, the start times the factor from the frame's centre, and
// the sound around it keeps the input's speed: the sound's origin, `riseOrigin` frames before
// the start, would come out that many frames before the start's place, where it belongs the
// origin times the factor before it, (1 - factor) times `riseOrigin` early. The frames after it
// go on from its phases, and at the rise's place, where their windows start from, the tone
// would stand that far into its first cycle: a jump, which resampling to a low pitch spreads
// ahead of the place. So the content is moved so that the origin comes out at its own place.
// Returns the frames by which the origin lies before the start the frame moves (`shift`);
// 0 where the frame places no rise so.
float CPhaseVocoderV3::carriedFromOrigin (int shift) const
{
    const bool placesRise = riseHop == hopCount && shift == riseStart && frameRepeats <= 1 && ! onsetFromTarget;
    return placesRise && synthesisHop < analysisHop ? riseOrigin : 0.0f;
}

// The hop's start: the first frame's onset offset, a repeated hop's own block of the upper
// band, and on channel 0 where the onset goes (placeOnset). Returns the frequency drift of the
// hop about to be synthesised (repeatDrift; 0 on the other channels, which take channel 0's).
float CPhaseVocoderV3::startHop (int c, bool freshHop)
{
    // Under expansion a first frame that stands in for the quiet before a rise puts it out moved
    // on by its offset, as a frame after silence does: the frames after it follow it from there.
    if (hopCount == 1 && openingShift == 0 && ! (synthesisHop > analysisHop && firstFrameStandsInForQuiet()))
        onsetShift = 0;
    if (c == 0)
        onsetLifted = false;
    // A repeated hop (a cascade's later stages, or every hop the first mode flag holds on the
    // last frame) skips the analysis stages yet takes an upper-band block of its own: scratch[0]
    // still holds the previous hop's synthesised upper-band frame.
    if (stepAuxIn != nullptr && ! freshHop)
        analyseAuxBlock (c);
    if (c != 0)
        return 0.0f;
    onsetPlace = placeOnset (freshHop);
    return repeatDrift (freshHop);
}

// Channel 0's peak rotations: every peak advances by its frequency (an onset peak of a fresh
// hop restarts from its analysis phase, advancePeakPhases), and every bin is locked to its
// peak's rotation. An onset moved by `onsetOffset` frames takes a phase slope across the bins.
void CPhaseVocoderV3::choosePeakPhases (bool freshHop, float drift, float onsetOffset)
{
    // A bin advances by its frequency times the output frames that really lie between the
    // previous frame and this one; the synthesis hop may vary by a frame from hop to hop.
    const float r = lastShift > 0 && analysisHop > 0 ? static_cast<float> (lastShift) / static_cast<float> (analysisHop) : ratio;
    float* work = sinCosScratch[0];
    advancePeakPhases (work, r, freshHop || onsetRestarts, drift);
    onsetShiftSlope = onsetOffset * twoPi / static_cast<float> (frameLength);
    vk().wrapPhase (work, work, peakCount);
    lockRotations (work);
}

// The synthesis window of channel 0's frame when it starts or follows a rise out of quiet
// (into liftedWindow, which synthesiseFrame then takes). When every peak starts a sustained
// rise here, the frames before held silence where this frame has the rise: the lift that
// stands in for their overlap follows the windows' products along the frame (liftOnsetFrame).
// A click or a short burst keeps the constant lift of onsetGainFor instead: the frames after
// it do not fill the frame's later part as they fill a sustained sound's.
void CPhaseVocoderV3::liftRiseFrame (int outAt)
{
    const int n = frameLength;
    onsetLifted = (hopCount != 1 || firstFrameStandsInForQuiet()) && frameRepeats <= 1 && riseHop == hopCount && ! onsetFromTarget
                  && countPeaksInState (Onset) == peakCount;
    riseWeighed = false;
    if (onsetLifted)
        liftOnsetFrame (outAt);
    if (riseHop == hopCount)
    {
        riseOutAt = outAt;
        riseOutPlace = std::max (0.0f, std::min (static_cast<float> (n - 1), static_cast<float> (n / 2) + onsetPlace));
    }
    riseFollowed = false;
    if (firstFrameWeighsRise())
    {
        moveFloats (liftedWindow[0], synthesisWindow[0], n);
        liftUntilLaterFramesHoldRise (outAt, true);
        riseFollowed = true;
    }
    // An onset of its own ends what the frame owes to the rise before it.
    if (! onsetLifted && riseEnvelopeBlock > 0 && countPeaksInState (Onset) > 0)
        riseEnvelopeBlock = 0;
    if (! onsetLifted && riseEnvelopeBlock > 0)
    {
        riseOutput += lastShift;
        moveFloats (liftedWindow[0], synthesisWindow[0], n);
        riseFollowed = liftAfterExpandedRise (0);
        if (! riseFollowed)
            riseEnvelopeBlock = 0;
    }
    leaveOutAheadOfEarlierRise();
}

// The frames after the one that starts a rise out of quiet come out a synthesis hop apart but
// read the rise an analysis hop earlier each: they go on from it as a steady sound, which their
// phases spread over the whole window, so each window that reaches back past where the rise
// came out would ring ahead of it. Under compression many frames do, the more the stronger the
// compression; under expansion the next one or two, whose window still holds the rise's
// partials cut off by its start. What lies there is the quiet before the rise: each such frame
// puts nothing out before that place.
void CPhaseVocoderV3::leaveOutAheadOfEarlierRise()
{
    if (synthesisHop == analysisHop || frameRepeats > 1 || riseHop == noOnsetYet || hopCount <= riseHop)
        return;
    const long behind = static_cast<long> (hopCount - riseHop) * synthesisHop;
    const bool compressing = synthesisHop < analysisHop;
    const float edge = riseOutPlace - static_cast<float> (behind);
    const long ahead = static_cast<long> (riseOutAt) - behind;
    if (compressing ? ! (edge > -0.5f) : ahead <= 0)
        return;
    const int n = frameLength;
    if (! riseFollowed)
        moveFloats (liftedWindow[0], synthesisWindow[0], n);
    riseFollowed = true;
    if (compressing)
        leaveOutAheadOfPlace (liftedWindow[0], n, edge);
    else
        vk().zero (liftedWindow[0], static_cast<int> (std::min<long> (ahead, n)));
}

// Under compression the frames after the rise's hold it an analysis hop less a synthesis hop
// earlier each, so where the rise came out they hold it at full level already, and the place
// their window starts from is the rise's edge in them. Cut at a whole frame, that edge lies
// half a frame before the first one kept, and the rounding of the rise's place adds up to half
// a frame more: together up to a frame ahead of where the rise came out, which resampling to a
// low pitch stretches (four output frames at a pitch of 1/4), where these frames would bring a
// short fade in ahead of its place as a step of their share. The frame that holds the edge is
// kept by the share of it that lies after the edge, which places the cut, to a fraction of a
// frame, at the rise's own place (`edge`, in this frame's window; from -1/2 on).
void CPhaseVocoderV3::leaveOutAheadOfPlace (float* window, int n, float edge)
{
    const float firstKept = std::floor (edge + 0.5f);
    const int cut = static_cast<int> (std::min (firstKept, static_cast<float> (n)));
    vk().zero (window, cut);
    if (cut < n)
        window[cut] *= firstKept + 0.5f - edge;
}

// The gain of the bins of an onset peak: it makes up for the windows' weight where the onset
// sits (a cascade may place it well off the centre of the frame that synthesises it, so the
// synthesis window's weight there counts too), times the overlap of the frames before it that
// the onset stands in for. A sustained rise behind the centre of a lifted frame is held on over
// the centre and takes its overlap from the lift alone.
float CPhaseVocoderV3::onsetGainFor (int shift, int outAt) const
{
    const int n = frameLength;
    const int inAt = std::max (0, std::min (n - 1, n / 2 + shift));
    const float weight = frameRepeats > 1 ? analysisWindow[0][inAt] * synthesisWindow[0][outAt] : onsetWeight (inAt);
    const bool riseBehindCentre = onsetLifted && (shift < 0 || riseWeighed);
    const float overlap = hopCount == 1 || onsetLifted                ? 1.0f
                          : countPeaksInState (Onset) == peakCount ? overlapGainAfterSilence
                                                                   : overlapGain;
    return (riseBehindCentre ? 1.0f : std::min (largestWeightGain, windowProduct[0][n / 2] / std::max (1e-30f, weight))) * overlap;
}

// Over a cascade's repeats channel 0 follows a rise's level (followCascadeRiseLevel); where no
// rule follows a rise's envelope, the repeats carry each partial's level on (carryRepeatLevels).
void CPhaseVocoderV3::followRiseLevels (bool freshHop, float onsetGain)
{
    if (frameRepeats > 1)
        followCascadeRiseLevel (freshHop, onsetGain);
    carryRepeatLevels (cascadeRiseHops < 0 && ! riseFollowed, riseLift);
}

// Every bin below the cut-off by its peak's rule: a pending onset holds its last steady
// magnitude, an onset restarts from its analysis (moved by `onsetOffset` frames) at
// `onsetGain`, and every other bin takes its peak's rotation.
void CPhaseVocoderV3::synthesiseBins (int c, float onsetOffset, float onsetGain)
{
    const int n = frameLength, k = fftSize / 2;
    const int cutoff = std::min (cutoffBin, k);
    const float q = onsetOffset;
    const float slope = q * twoPi / static_cast<float> (n);
    const TvkTransientState_t* states = peakState[0];
    const int* mapping = binToPeak[0];
    const TvkTransientState_t* binStates = binState[0];
    float* spectrumOut = outputSpectrum[0];
    const float* analysis = analysisPhase[c];
    float* synthesis = synthesisPhase[c];
    moveFloats (synthesis, analysis, k + 1);
    vk().zero (spectrumOut, fftSize);
    const float* spectrum = spectra[c];
    const float* mag = magnitudes[c];
    float* held = heldMagnitude[c];
    for (int i = 1; i < cutoff; ++i)
    {
        const int b = mapping[i];
        const float re = spectrum[2 * i], im = spectrum[2 * i + 1];
        const float angle = analysis[i] + peakRotation[0][b];
        synthesis[i] = angle;
        switch (states[b])
        {
            case OnsetPending:
                spectrumOut[2 * i] = held[i] * std::cos (angle);
                spectrumOut[2 * i + 1] = held[i] * std::sin (angle);
                break;
            case Onset:
                if (q != 0.0f)
                {
                    const float shifted = static_cast<float> (i) * slope + angle;
                    synthesis[i] = shifted;
                    spectrumOut[2 * i] = mag[i] * std::cos (shifted);
                    spectrumOut[2 * i + 1] = mag[i] * std::sin (shifted);
                }
                else
                {
                    const float cs = peakCos[0][b], sn = peakSin[0][b];
                    spectrumOut[2 * i] = re * cs - im * sn;
                    spectrumOut[2 * i + 1] = im * cs + re * sn;
                }
                spectrumOut[2 * i] *= onsetGain;
                spectrumOut[2 * i + 1] *= onsetGain;
                if (c == 0)
                {
                    lastOnsetHop[0][i] = hopCount;
                    onsetMagnitude[0][i] = mag[i];
                }
                break;
            default:
            {
                if (lateArrival[0][i] > 0.0f)  // held as a pending peak (markLateArrivals)
                {
                    spectrumOut[2 * i] = held[i] * std::cos (angle);
                    spectrumOut[2 * i + 1] = held[i] * std::sin (angle);
                    break;
                }
                if (binStates[i] != Onset)
                    held[i] = mag[i];
                const float cs = peakCos[0][b], sn = peakSin[0][b];
                spectrumOut[2 * i] = re * cs - im * sn;
                spectrumOut[2 * i + 1] = im * cs + re * sn;
                break;
            }
        }
    }
    if (riseLift != 1.0f && cascadeRiseHops <= 0 && ! levelsCarried)
        liftSteadyBins (cutoff);
    spectrumOut[0] = 2.0f * mag[0] * std::cos (synthesis[0]);
    spectrumOut[1] = 2.0f * mag[k] * std::cos (synthesis[k]);
}

// A cascade's repeats past a rise out of quiet take the input's level (riseLevelLift): the
// peaks that go on from the frames before do; an onset has its own gain, and a held peak its
// frames' silence.
void CPhaseVocoderV3::liftSteadyBins (int cutoff)
{
    const TvkTransientState_t* states = peakState[0];
    const int* mapping = binToPeak[0];
    float* out = outputSpectrum[0];
    for (int i = 1; i < cutoff; ++i)
    {
        const TvkTransientState_t s = states[mapping[i]];
        if (s != Onset && s != OnsetPending)
        {
            out[2 * i] *= riseLift;
            out[2 * i + 1] *= riseLift;
        }
    }
}

// After the last channel: each bin keeps the state of its peak for the next hop's rules, and a
// new time factor takes effect.
void CPhaseVocoderV3::keepBinStates()
{
    const int cutoff = std::min (cutoffBin, fftSize / 2);
    const TvkTransientState_t* states = peakState[0];
    const int* mapping = binToPeak[0];
    TvkTransientState_t* binStatesOut = binState[0];
    for (int i = 1; i < cutoff; ++i)
        binStatesOut[i] = states[mapping[i]];
    ratio = pendingRatio;
}
