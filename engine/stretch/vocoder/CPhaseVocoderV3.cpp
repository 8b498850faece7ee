// CPhaseVocoderV3: set-up and reset, the analysis stages, the lifts of the frames about a rise
// out of quiet, and the synthesis. The other stages live in files named for them (see the
// overview in CPhaseVocoderV3.h).

#include "engine/stretch/vocoder/CPhaseVocoderV3.h"

#include "engine/stretch/vocoder/PhaseVocoderSteps.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

using namespace PhaseVocoderSteps;

//==============================================================================================
CPhaseVocoderV3::CPhaseVocoderV3() { followsCascadeRises = true; }
CPhaseVocoderV3::~CPhaseVocoderV3() = default;

void CPhaseVocoderV3::setIdentityBinMapping (bool on) noexcept
{
    identityBinMapping = on;
    if (on)
        passThrough = false;
}

void CPhaseVocoderV3::updateTargetOffset()
{
    if (analysisHop <= 0)
    {
        targetOffset = 0;
        return;
    }
    const int h = analysisHop / 2;
    targetOffset = std::max (-h, ((targetPosition + h) % analysisHop) - h);
}

int CPhaseVocoderV3::setTargetPosition (int position, bool enable)
{
    targetPosition = position;
    targetEnabled = enable;
    updateTargetOffset();
    if (analysisHop <= 0)
        return 0;
    return (position + analysisHop / 2) / analysisHop;
}

int CPhaseVocoderV3::init (int n, int aHop, int sHop, float newRatio, int numChannels)
{
    initShared (n, aHop, sHop, newRatio, numChannels);
    lastShift = 0;
    mode = auxEnabled = false;
    targetEnabled = true;

    const int m = fftSize, k = m / 2, c = channels;
    auxFrames.allocate (c, n, true);
    heldMagnitude.allocate (c, k + 1, true);
    auxAccumulator.allocate (c, 2 * n, true);
    binState.allocate (1, k + 1, true);
    deferredState.allocate (1, k + 1, true);
    regionCentroid.allocate (1, k + 1, true);
    timeWeighted.allocate (1, m, true);
    regionEnergy.allocate (1, k + 1, true);
    lateArrival.allocate (1, k + 1, true);
    auxWindow.allocate (1, m, true);
    auxPassMask.allocate (1, m, true);
    mainPassMask.allocate (1, m, true);
    timeRamp.allocate (1, m, true);
    liftedWindow.allocate (1, n, true);
    onsetLifts.allocate (1, n, true);
    unsplitAhead.allocate (2, std::max (m, n), true);
    riseFrameSplit = false;
    onsetLifted = onsetLiftsReady = false;
    lastOnsetHop.allocate (1, k + 1, true);
    shiftedOnsets = lastOnsetHop[0];
    onsetMagnitude.allocate (1, k + 1, true);
    heldForPartial.allocate (1, k + 1, true);
    lastAdvance.allocate (3, k + 1, true);
    riseEnvelope.allocate (1, n, true);
    cascadeEnvelope.allocate (1, n, true);
    cascadeOnsetLift.allocate (1, n, true);
    riseEnvelopeBlock = riseEnvelopeFrames = risePlace = riseOutput = 0;
    cascadeEnvelopeFrames = cascadeOnsetRepeat = cascadeRisePlace = 0;
    cascadeRiseHops = -1;
    riseFollowed = false;
    std::fill (lastOnsetHop[0], lastOnsetHop[0] + k + 1, noOnsetYet);
    auxMaskHistory.allocate (auxMaskDepth, m, true);
    auxCoverage.allocate (2, n, true);
    auxSpan = auxMaskHead = auxMaskCount = auxMaskRow = auxDrainHops = 0;
    auxClock = 0;
    auxReachDown = auxReachUp = auxCoverageAt = 0;
    auxNormalised = auxMaskFresh = false;

    for (int i = 0; i < m; ++i)
        timeRamp[0][i] = 2.0f * static_cast<float> (i) / static_cast<float> (m) - 1.0f;

    shapeWindowTail (synthesisHop, true);
    shapeWindowTail (synthesisHop, false);
    return 0;
}

void CPhaseVocoderV3::reset()
{
    resetShared();
    startCountdown = lastShift = 0;
    hopVaries = auxTailMirrorArmed = auxTailMirrorDue = false;
    targetPosition = targetOffset = 0;
    onsetShift = openingOnsetHop = openingShift = 0;
    riseHop = noOnsetYet;
    riseStart = riseOutAt = 0;
    riseOutPlace = riseOrigin = 0.0f;
    riseIsStep = false;
    clipRisesOutOfQuiet = false;
    riseKept = false;
    riseKeptLoudest = 0.0f;
    riseAboveLimit = false;
    carriedPeriod = 0.0;
    if (lastAdvance.getNumFrames() > 0)
        for (int r = 0; r < 3; ++r)
            std::fill (lastAdvance[r], lastAdvance[r] + lastAdvance.getNumFrames(), r == 2 ? -2.0f : 0.0f);
    auxSilentBefore = 0;
    riseFrameSplit = false;
    riseEnvelopeBlock = riseEnvelopeFrames = risePlace = riseOutput = 0;
    cascadeEnvelopeFrames = cascadeOnsetRepeat = cascadeRisePlace = 0;
    cascadeRiseHops = -1;
    cascadeOnsetGain = 1.0f;
    riseFollowed = false;
    repeatIndex = repeatOffset = deferredRepeat = 0;
    frameRepeats = 1;
    deferredPlace = 0.0f;
    onsetFromTarget = onsetRestarts = false;
    onsetPlace = 0.0f;
    passThrough = true;
    targetEnabled = true;
    mode = auxEnabled = false;

    for (auto* b : { &auxFrames, &heldMagnitude, &auxAccumulator, &regionCentroid, &regionEnergy, &lateArrival })
        b->clearFrames();
    binState.clearFrames();
    deferredState.clearFrames();
    onsetMagnitude.clearFrames();
    onsetLifted = false;
    std::fill (lastOnsetHop[0], lastOnsetHop[0] + fftSize / 2 + 1, noOnsetYet);

    std::fill (normalisation[1], normalisation[1] + frameLength, 1.17549435e-38f);
    auxWindow.clearFrames();
    // The mask history and the running sum are filled afresh when the long window begins.
    auxSpan = auxMaskHead = auxMaskCount = auxMaskRow = auxDrainHops = 0;
    auxClock = 0;
    auxReachDown = auxReachUp = auxCoverageAt = 0;
    auxNormalised = auxMaskFresh = false;
}

//==============================================================================================
int CPhaseVocoderV3::processHop (float** in, float** auxIn, float** out, int step)
{
    stepAuxIn = auxEnabled ? auxIn : nullptr;
    return runStep (in, out, step);
}

void CPhaseVocoderV3::takeInput (float** in, int c)
{
    CPhaseVocoderBase::takeInput (in, c);
    if (c == 0 && targetPosition > -frameLength / 2)
        targetPosition -= analysisHop;
}

void CPhaseVocoderV3::analyseFrame (int c)
{
    const int n = frameLength, m = fftSize, half = n / 2;
    float* s0 = scratch[0];
    float* s1 = scratch[1];
    vk().zero (s1, m);
    CPhaseVocoderBase::analyseFrame (c);
    const float scale = 1.0f / static_cast<float> (m);

    if (c != 0)
        return;

    // Time-weighted spectrum of channel 0: Re(X_t conj X) per bin gives each region's
    // energy centroid in time.
    moveFloats (s1, s0, n);
    const float* ramp = timeRamp[0];
    vk().multiplyInPlace (s0, ramp + half, half);
    vk().multiplyInPlace (s0 + half, ramp, m - half);
    float* tw = timeWeighted[0];
    fft->forward (tw, s0);
    vk().multiplyConstInPlace (tw, scale, m);
    vk().multiplyInPlace (tw, spectra[0], m);
    for (int k = 1; k < m / 2; ++k)
        tw[k] = tw[2 * k] + tw[2 * k + 1];
}

void CPhaseVocoderV3::afterPhaseAndMagnitude (int c)
{
    if (stepAuxIn != nullptr)
        analyseAuxBlock (c);
}

//==============================================================================================
// The lifts of the frames that start or follow a rise out of quiet, and the synthesis of the
// hop's output (overlap-add, normalisation, the upper band's frames added).

// The frame of a rise that the mask split, ahead of the rise's output place: whole, as it was
// before the mask (leaveOutAheadOfHandedRise).
void CPhaseVocoderV3::keepUnsplitAhead (float* acc)
{
    float* frame = unsplitAhead[0];
    fft->inverse (frame, frame);
    overlapAddZeroPhase (acc, frame, unsplitAhead[1], frameLength, fftSize);
}

// The window products the frames before the first one would have added at each of its places (a
// frame k hops earlier covers place i with its own place i + k * hop).
void CPhaseVocoderV3::addQuietFramesBefore (float* running) const
{
    const int n = frameLength, s = std::max (1, synthesisHop);
    for (int i = 0; i < n; ++i)
        for (int j = i + s; j < n; j += s)
            running[i] += windowProduct[0][j];
}

void CPhaseVocoderV3::synthesiseFrame (float** out, int c)
{
    const int n = frameLength, half = n / 2, s = synthesisHop;
    float* acc = overlapAddFrame (c, passThrough, (onsetLifted || riseFollowed) && ! passThrough ? liftedWindow[0] : nullptr);
    if (riseFrameSplit && ! passThrough)
        keepUnsplitAhead (acc);

    if (c == 0)
    {
        auxTailMirrorDue = auxTailMirrorArmed;
        auxTailMirrorArmed = false;
    }
    if (c == 0 && (startCountdown > -half || hopVaries))
    {
        // Until every output frame has its full overlap, and while the hop varies, divide by
        // the summed window products. Over a steady hop the sum settles: the last quotients
        // then serve every later hop.
        float* norm = normalisation[0];
        float* running = normalisation[1];
        // A first frame that stands in for the quiet before the clip (firstFrameStandsInForQuiet)
        // is divided as a frame after silence is: by the products of the quiet frames too.
        if (hopCount == 1 && onsetLifted)
            addQuietFramesBefore (running);
        vk().addInPlace (running, windowProduct[0], n);
        for (int i = 0; i < std::min (s, n); ++i)
            norm[i] = 1.0f / std::max (running[i], 1e-5f);
        shiftLeft (running, n, hopOutput);
        if (startCountdown > -half)
            startCountdown -= hopOutput;
    }
    vk().multiplyInPlace (acc, normalisation[0], std::min (s, n));

    if (stepAuxIn != nullptr)
    {
        float* auxFrame = scratch[0];
        if (auxSpan > 0)
            vk().multiplyInPlace (auxFrame, delayedAuxMask (c), fftSize);
        fft->inverse (auxFrame, auxFrame);
        vk().multiplyInPlace (auxFrame, auxWindow[0], n);
        if (auxSilentBefore > 0)
            vk().zero (auxFrame, std::min (auxSilentBefore, n));
        float* auxAcc = auxAccumulator[c];
        vk().addInPlace (auxAcc, auxFrame, n);
        normaliseAuxHop (auxAcc, c);
        if (! passThrough)
            vk().addInPlace (acc, auxAcc, std::min (s, n));
        // The upper-band frames reach the accumulator's first frame only (its second stays silent),
        // and the next hop keeps the first half frame of what is left.
        shiftLeftKeeping (auxAcc, n, hopOutput, half);
        float* frames = auxFrames[c];
        const int keep = std::max (0, std::min (s, half));
        moveFloats (frames, frames + keep, half);
        vk().zero (frames + half, n - half);
    }

    emitHop (out, c);
    lastShift = hopOutput;

    if (c == channels - 1)
        auxSilentBefore = std::max (0, auxSilentBefore - hopOutput);
    if (c == channels - 1 && auxTailMirrorDue)
    {
        shapeWindowTail (s, false);
        auxTailMirrorDue = false;
    }
}
