#include "engine/stretch/vocoder/CPhaseVocoderV3mobile.h"
#include "engine/stretch/vocoder/ExpandedRise.h"
#include "engine/stretch/vocoder/PhaseVocoderSteps.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

using namespace PhaseVocoderSteps;

namespace
{
// Frame lengths of gains kept for a rise: the gains reach 1 within 16 frames up to a factor of
// 16 for a rise that is full within 40 ms.
constexpr int riseGainFrames = 20;
} // namespace

// In a cascade the weak peaks about a rise out of quiet follow the strong ones, as in
// CPhaseVocoderV3 (readRiseFrequencies): rotated each at its own frequency over the repeats,
// they rebuilt a step's edge out of place, and a 440 Hz tone after silence swung by 1 to 2 dB
// over its first 30 ms (4 x 2 to 4 x 4).
CPhaseVocoderV3mobile::CPhaseVocoderV3mobile() { followsCascadeRises = true; }
CPhaseVocoderV3mobile::~CPhaseVocoderV3mobile() = default;

int CPhaseVocoderV3mobile::init (int n, int a, int s, float newRatio, int numChannels)
{
    initShared (n, a, s, newRatio, numChannels);
    riseEnvelope.allocate (1, n, true);
    riseGains.allocate (1, riseGainFrames * n, true);
    liftedWindow.allocate (1, n, true);
    stepSums.allocate (2, n, true);
    riseFrame = -1;
    riseCut = stepStart = noQuietRise;
    riseWindowed = false;
    return 0;
}

void CPhaseVocoderV3mobile::reset()
{
    resetShared();
    for (auto* b : { &outputSpectrum, &currentPhase, &scratch, &sinCosScratch, &peakPhaseWork })
        b->clearFrames();
    riseFrame = -1;
    riseCut = stepStart = noQuietRise;
    riseWindowed = false;
}

void CPhaseVocoderV3mobile::computeNormalisation()
{
    const int n = frameLength, s = std::max (1, synthesisHop);
    const float* aw = analysisWindow[0];
    const float* sw = synthesisWindow[0];
    float* norm = normalisation[0];
    const int b = static_cast<int> (static_cast<double> (n) / s + 0.5);
    for (int i = 0; i < n; ++i)
    {
        double f = 0.0;
        for (int k = 0; k <= b && i + k * s <= n; ++k)
        {
            const int at = (i + k * s) % n;
            f += static_cast<double> (aw[at]) * sw[at];
        }
        if (i <= n / 2)
            norm[i] = f > 0.0 ? static_cast<float> (1.0 / f) : 1.0f;
        else
            norm[i] = f < 1e-6 ? 1.0f : static_cast<float> (aw[i] * sw[i] / f);
    }
}

void CPhaseVocoderV3mobile::setHops (int n, int a, int s, float newRatio)
{
    if (s == synthesisHop && a == analysisHop)
        return;
    const int m = fftSize;
    if (a != analysisHop)
        fillExpectedAdvance (expectedAdvance[0], m, a);

    // The window in place was built for the factor of the last setHops; the factor in use
    // lags behind it until the next hop, so it cannot tell which window is in place.
    const bool currentBelow = pendingRatio > 0.0f && pendingRatio < 1.5f;
    const bool currentAbove = pendingRatio >= 1.5f;
    const bool newBelow = newRatio < 1.5f;
    if ((newBelow && ! currentBelow) || (! newBelow && ! currentAbove))
    {
        const int power = newBelow ? 2 : 3;
        float* w = analysisWindow[0];
        analysisWindowChanged();
        for (int i = 0; i < n; ++i)
        {
            const double h = 0.53836 - 0.46164 * std::cos (2.0 * 3.14159265358979323846 * i / (n - 1));
            w[i] = static_cast<float> (std::pow (h, power));
        }
    }
    std::copy_n (analysisWindow[0], n, synthesisWindow[0]);
    updateWindowProduct (n);

    // Samples already in the accumulator keep their level: the old normalisation is
    // undone and the new one applied.
    const bool running = hopCount != 0;
    if (running)
        for (int c = 0; c < channels; ++c)
            vk().multiplyInPlace (outputAccumulator[c], normalisation[0], n);
    synthesisHop = hopOutput = s;
    computeNormalisation();
    if (running)
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < n; ++i)
                if (normalisation[0][i] != 0.0f)
                    outputAccumulator[c][i] /= normalisation[0][i];

    stopExpandedRise();
    stepStart = noQuietRise;
    pendingRatio = newRatio;
    analysisHop = a;
    frameLength = n;
    if (hopCount == 0)
        ratio = pendingRatio;
}

void CPhaseVocoderV3mobile::detectTransients()
{
    const int k = fftSize / 2;
    const int framesPerHop = frameLength / std::max (1, analysisHop);
    const int row = std::min (historyRows - 1, framesPerHop > 11 ? 2 : framesPerHop / 4);
    const float* now = magnitudes[0];
    const float* before = magnitudeHistory[row];
    const int* peaks = peakList[0];
    const int* mapping = binToPeak[0];
    TvkTransientState_t* state = peakState[0];
    const int late = (frameLength / 8) / std::max (1, analysisHop);

    // A region whose energy, now and before, lies at the floor of window leakage and rounding
    // noise beside the frame's partials has a flux that is noise as well. Such a region can
    // belong to a steady tone's peak (the bins just below a partial that reassign to it), and
    // a reset there would jolt the tone's phase on every few hops.
    double frameEnergy = 0.0, framePreviousEnergy = 0.0;
    for (int i = 0; i < k; ++i)
    {
        frameEnergy += static_cast<double> (now[i]) * now[i];
        framePreviousEnergy += static_cast<double> (before[i]) * before[i];
    }
    const double noiseFloor = regionNoiseFloorShare * std::max (frameEnergy, framePreviousEnergy);

    int bin = 0;
    for (int j = 0; j < peakCount; ++j)
    {
        const int peak = peaks[j];
        RegionSums sums;
        sums.pastEnergy = 1e-24;  // the flux divides by it
        bin = sumRegion<false> (sums, now, before, nullptr, mapping, peak, bin, k);
        const double relative = sums.flux / sums.pastEnergy;
        regionFlux[0][std::min (j, k - 1)] = static_cast<float> (relative);
        const bool audible = std::max (sums.energy, sums.pastEnergy) > noiseFloor;
        if (peak >= 0 && peak < k)
            state[peak] = (relative > 1.0 && audible && (hopCount < 2 || hopCount > late)) ? Onset : Stationary;
    }
}

void CPhaseVocoderV3mobile::propagatePhases (int c)
{
    const int k = fftSize / 2, cutoff = std::min (cutoffBin, k);
    float* out = outputSpectrum[0];
    const bool freshHop = lastPhaseIndex < phaseIndex;
    const float drift = c == 0 ? repeatDrift (freshHop) : 0.0f;
    if (c == 0)
        followExpandedRise (freshHop);
    if (peakCount == 0)
    {
        vk().zero (out, fftSize);
        ratio = pendingRatio;
        return;
    }

    if (c == 0)
    {
        float* phases = sinCosScratch[0];
        advancePeakPhases (phases, ratio, freshHop, drift);
        for (int j = 0; j < peakCount; ++j)
            phases[j] = wrapToPi (phases[j]);
        lockRotations (phases);
        // The repeats carry each partial's level on, at least by riseLevelLift's past a rise out
        // of quiet, except where they follow such a rise's envelope (followExpandedRise).
        carryRepeatLevels (! riseWindowed, riseLift);
    }

    // Every channel takes channel 0's rotation of the peak each bin belongs to.
    const float* x = spectra[c];
    const float* analysed = analysisPhase[c];
    float* synth = synthesisPhase[c];
    std::copy_n (analysed, k + 1, synth);
    vk().zero (out, fftSize);
    const int* mapping = binToPeak[0];
    for (int i = 1; i < cutoff; ++i)
    {
        const int b = mapping[i];
        const float co = peakCos[0][b], si = peakSin[0][b];
        const float re = x[2 * i], im = x[2 * i + 1];
        out[2 * i] = re * co - im * si;
        out[2 * i + 1] = im * co + re * si;
        synth[i] = analysed[i] + peakRotation[0][b];
    }
    if (riseLift != 1.0f && cutoff > 1 && ! levelsCarried)
        vk().multiplyConstInPlace (out + 2, riseLift, 2 * (cutoff - 1));
    out[0] = 2.0f * magnitudes[c][0] * std::cos (synth[0]);
    out[1] = 2.0f * magnitudes[c][k] * std::cos (synth[k]);
    ratio = pendingRatio;
}

void CPhaseVocoderV3mobile::synthesiseFrame (float** out, int c)
{
    float* acc = leavesFrameOut (c) ? outputAccumulator[c]
                                    : overlapAddFrame (c, ratio == 1.0f && ! identityBinMapping, riseWindowed ? liftedWindow[0] : nullptr);
    vk().multiplyInPlace (acc, normalisation[0], std::min (synthesisHop, frameLength));
    emitHop (out, c);
}

// A frame that leaves a rise out of quiet to a later frame (riseCut) is cut at the rise's start,
// but in a cascade its repeats turn the rise's bins on and spread the rise ahead of its start in
// the frame, which comes out before the rise's place. Where channel c's frame holds nothing
// before the rise, nothing of it belongs in the output: the whole frame is left out there, as
// CPhaseVocoderV3's frames before a rise hold the silence.
bool CPhaseVocoderV3mobile::leavesFrameOut (int c) const
{
    const int before = frameLength / 2 + riseCut;
    return riseWindowed && frameRepeats > 1 && riseCut != noQuietRise && before > 0 && before <= frameLength
           && ! (ExpandedRise::largestMagnitude (inputFrames[c], before) > 0.0f);
}

// Under expansion at short hops each frame holds a rise out of quiet where its own analysis has
// it, at the input's speed, and so the hops' difference later than the frame before: the frames
// before the one nearest the rise's start would put it out early, as an echo ahead of it, and
// over the frame lengths after its place fewer and fewer frames hold it. The frames that see
// the rise late in their window leave it out; the frame nearest its start restarts every peak
// there and, like the frames after it, which run on from it, takes the gain that holds the
// overlap-add at the stretched envelope (ExpandedRise::gains). Only at short hops
// (ExpandedRise::hopsAreShort), as in CPhaseVocoderV3. In a cascade each analysed frame's
// repeats hold the rise where it has it, so they take the gains of their analysed frame.
void CPhaseVocoderV3mobile::followExpandedRise (bool freshHop)
{
    riseWindowed = false;
    const int n = frameLength, a = analysisHop, s = synthesisHop;
    if (s <= a || ! ExpandedRise::hopsAreShort (a, n) || hopCount < 2)
    {
        stopExpandedRise();
        riseCut = noQuietRise;
        return;
    }
    if (riseFrame >= 0)
    {
        ++riseFrame;
        const int frame = riseFrame / std::max (1, frameRepeats);  // analysed frames since the rise's
        if (riseFrame * s >= riseGainCount || riseFrame * s + n > riseGainFrames * n)
        {
            stopExpandedRise();
            return;
        }
        // The frames after the rise's run on from it: a peak that grows with the rise is no
        // onset of its own. A frame that no longer sees that rise's start and has an onset
        // elsewhere ends the gains.
        if (freshHop)
        {
            const int start = riseInFrame;
            const bool sameRise = holdsSameRise (start, riseStart - static_cast<long> (frame) * a, placedRiseLevel);
            if (! sameRise && countPeaksInState (Onset) > 0)
            {
                stopExpandedRise();
                return;
            }
            for (int j = 0; j < peakCount; ++j)
                peakState[0][peakList[0][j]] = Stationary;
            if (sameRise && joinsRisePeaks (start, true))
                joinLobePeaks (risesSlowly (start));
        }
        const float* g = riseGains[0] + riseFrame * s;
        float* w = liftedWindow[0];
        std::copy_n (synthesisWindow[0], n, w);
        vk().multiplyInPlace (w, g, n);
        const int own = n / 2 + riseStart - frame * a;  // the rise's start in this frame
        for (int i = 0; frame > 0 && i < std::min (n, own + riseBlockLength); ++i)
            w[i] *= ExpandedRise::ramp (riseBlockLength, static_cast<float> (i - own));
        riseWindowed = true;
        riseLift = 1.0f;
        return;
    }
    if (followCascadeStep (freshHop))
        return;
    const int start = freshHop ? riseInFrame : riseCut;
    riseCut = noQuietRise;
    if (start == noQuietRise || start <= -a / 2)
        return;
    if (start > a / 2)
    {
        // A later frame lies nearer the start: this one (and its repeats) leave the rise out.
        std::copy_n (synthesisWindow[0], n, liftedWindow[0]);
        vk().zero (liftedWindow[0] + n / 2 + start, n / 2 - start);
        for (int j = 0; freshHop && j < peakCount; ++j)
            peakState[0][peakList[0][j]] = Stationary;
        riseWindowed = true;
        riseLift = 1.0f;
        riseCut = start;
        return;
    }
    if (freshHop)
        startExpandedRise (start);
}

void CPhaseVocoderV3mobile::startExpandedRise (int start)
{
    const int n = frameLength;
    const int blockLength = n / ExpandedRise::blocks;
    const int kept = keepRiseEnvelopeFrom (riseEnvelope[0], start);
    if (kept == 0 || blockLength < 1)
        return;
    float* product = liftedWindow[0];
    std::copy_n (analysisWindow[0], n, product);
    vk().multiplyInPlace (product, synthesisWindow[0], n);
    const ExpandedRise::Rise rise { product, n, analysisHop, synthesisHop, start, riseEnvelope[0], kept, blockLength, frameRepeats };
    riseStart = start;
    placedRiseLevel = riseStartLevel();
    riseBlockLength = blockLength;
    riseGainCount = ExpandedRise::gains (rise, riseGains[0], riseGainFrames * n);
    for (int j = 0; j < peakCount; ++j)
        peakState[0][peakList[0][j]] = Onset;
    riseFrame = 0;
    riseLift = 1.0f;
    std::copy_n (synthesisWindow[0], n, liftedWindow[0]);
    vk().multiplyInPlace (liftedWindow[0], riseGains[0], n);
    riseWindowed = true;
}

// In a cascade a step's edge, which the repeats of a frame hold in the same place, leaves too
// little between them for the gains of a fade to fill: they would raise the step. Left to the
// frames as they come, though, every frame whose window holds the edge puts it out where its
// own analysis has it, those before the one nearest it a hop of the whole factor early each,
// and the step would swell in ahead of its place. Every hop whose analysed frame holds the step
// leaves out what it holds before the step's stretched place, and past it takes the gain that
// holds the overlap-add at the step's level (ExpandedRise::holdCascadeStep), without the lift
// of riseLevelLift. Returns true when the hop's frame holds such a step.
bool CPhaseVocoderV3mobile::followCascadeStep (bool freshHop)
{
    const int n = frameLength;
    if (freshHop)
    {
        const int start = riseInFrame;
        const bool step = frameRepeats > 1 && start != noQuietRise && start > -n / 2
                          && reachesFullAt (start) < n / 64;
        stepStart = step ? start : noQuietRise;
    }
    if (stepStart == noQuietRise)
        return false;
    std::copy_n (synthesisWindow[0], n, liftedWindow[0]);
    const ExpandedRise::CascadeStep step { windowProduct[0], n, analysisHop, synthesisHop, frameRepeats, stepStart, repeatsSinceFrame };
    ExpandedRise::holdCascadeStep (step, liftedWindow[0], stepSums[0], stepSums[1]);
    riseWindowed = true;
    riseLift = 1.0f;
    riseCut = noQuietRise;
    return true;
}
