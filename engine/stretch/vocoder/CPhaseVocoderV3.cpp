#include "engine/stretch/vocoder/CPhaseVocoderV3.h"

#include "engine/stretch/vocoder/PhaseVocoderSteps.h"
#include "engine/stretch/cores/SampleGuard.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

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
    auxWindow.allocate (1, m, true);
    auxPassMask.allocate (1, m, true);
    mainPassMask.allocate (1, m, true);
    timeRamp.allocate (1, m, true);
    liftedWindow.allocate (1, n, true);
    onsetLifts.allocate (1, n, true);
    onsetLifted = onsetLiftsReady = false;
    lastOnsetHop.allocate (1, k + 1, true);
    shiftedOnsets = lastOnsetHop[0];
    onsetMagnitude.allocate (1, k + 1, true);
    heldForPartial.allocate (1, k + 1, true);
    lastAdvance.allocate (3, k + 1, true);
    riseEnvelope.allocate (1, riseBlocks + 1, true);
    cascadeEnvelope.allocate (1, riseBlocks + 1, true);
    riseEnvelopeBlock = riseEnvelopeBlocks = risePlace = riseOutput = 0;
    cascadeEnvelopeBlocks = cascadeOnsetRepeat = cascadeRisePlace = 0;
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
    riseStart = 0;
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
    riseEnvelopeBlock = riseEnvelopeBlocks = risePlace = riseOutput = 0;
    cascadeEnvelopeBlocks = cascadeOnsetRepeat = cascadeRisePlace = 0;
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

    for (auto* b : { &auxFrames, &heldMagnitude, &auxAccumulator, &regionCentroid, &regionEnergy })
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

void CPhaseVocoderV3::shapeWindowTail (int hop, bool fallingHalf)
{
    const int m = fftSize, half = m / 2;
    float* w = auxWindow[0];
    if (fallingHalf)
    {
        auxReachUp = std::max (0, std::min (hop, m - half));
        vk().zero (w + half, m - half);
        const float denom = static_cast<float> (2 * hop - 1);
        for (int n = hop; n < 2 * hop; ++n)
        {
            const int index = half - hop + n;
            if (index >= half && index < m && denom > 0.0f)
                w[index] = std::sin (pi * static_cast<float> (n) / denom);
        }
    }
    else
    {
        auxReachDown = auxReachUp;
        vk().zero (w, half);
        for (int i = 0; i < half; ++i)
            w[i] = w[m - 1 - i];
    }
}

// The auxiliary input's window. Under strong compression two synthesis hops are few frames
// (128 at a factor of 1/8), and a mask applied to so short a frame acts with that frame's
// resolution: a partial's peak spreads over some +-500 Hz, so the bins handed to the auxiliary
// input around a partial the vocoder keeps let part of the auxiliary input's own copy of that
// partial through, and cut part of the neighbours it does take. The two copies' phases differ:
// near the split a 220 Hz tone's partial came out up to 2.8 dB low. The window is therefore at
// least an eighth of the frame long. It ends where the current block begins and takes the
// blocks before it, so it needs no input earlier than the short window did (no latency); its
// frames take the masks the vocoder decided for the frame centred where they are (a few hops
// back), and the overlap of windows at a varying hop is divided out by its running sum.
void CPhaseVocoderV3::chooseAuxWindow (double meanHop)
{
    // Decided on the mean synthesis hop, so that a hop varying by a frame around it does not
    // switch windows to and fro.
    const int n = frameLength, m = fftSize, half = n / 2, span = n / 8;
    const int s = std::max (1, static_cast<int> (meanHop));
    if (! (meanHop > 0.0) || 2.0 * meanHop >= span)
    {
        if (auxSpan > 0)
        {
            // Back to the two-hop window: the long frames still in the accumulator keep their
            // division until they have left it.
            auxSpan = 0;
            auxDrainHops = n / s + 1;
            shapeWindowTail (s, true);
            shapeWindowTail (s, false);
        }
        return;
    }
    if (auxSpan == 0 && auxDrainHops == 0)
        startAuxCoverage();
    if (auxSpan == 0)
        auxMaskCount = 0;
    auxSpan = auxReachDown = span;
    auxReachUp = 0;
    float* w = auxWindow[0];
    vk().zero (w, m);
    for (int i = 0; i < span; ++i)
        w[half - span + i] = std::sin (pi * (static_cast<float> (i) + 0.5f) / static_cast<float> (span));
}

// The mask this hop's aux frames take: with the long window, the one decided for the vocoder
// frame whose centre lies nearest the aux window's centre, half the span back (the oldest held,
// at its start). Each kept mask carries the output frame its hop began at.
const float* CPhaseVocoderV3::delayedAuxMask (int c)
{
    if (auxSpan == 0)
        return auxPassMask[0];
    if (c == 0 && auxMaskFresh)
    {
        auxMaskFresh = false;
        // The hop's mask is kept by trading places with the history's oldest row (no copy);
        // the next hop clears and decides auxPassMask afresh.
        std::swap (auxPassMask.getChannels()[0], auxMaskHistory.getChannels()[auxMaskHead]);
        auxMaskTime[auxMaskHead] = auxClock;
        auxMaskCount = std::min (auxMaskCount + 1, auxMaskDepth);
        const int64_t wanted = auxClock - auxSpan / 2;
        auxMaskRow = auxMaskHead;
        for (int back = 1; back < auxMaskCount; ++back)
        {
            const int row = (auxMaskHead - back + auxMaskDepth) % auxMaskDepth;
            if (std::llabs (auxMaskTime[row] - wanted) >= std::llabs (auxMaskTime[auxMaskRow] - wanted))
                break;
            auxMaskRow = row;
        }
        auxMaskHead = (auxMaskHead + 1) % auxMaskDepth;
        auxClock += hopOutput;
    }
    return auxMaskHistory[auxMaskRow];
}

// The running sum of the aux windows' squares, kept in a ring that turns with the output (its
// element auxCoverageAt is the output's next frame). Adds the current window's span.
void CPhaseVocoderV3::addAuxCoverage()
{
    const int n = frameLength, half = n / 2;
    const int from = std::max (0, half - auxReachDown), to = std::min (n, half + auxReachUp);
    const float* w = auxWindow[0];
    float* ring = auxCoverage[0];
    const int start = (auxCoverageAt + from) % n, length = to - from, first = std::min (length, n - start);
    if (first > 0)
        vk().addProduct (ring + start, w + from, w + from, first);
    if (length > first)
        vk().addProduct (ring, w + from + first, w + from + first, length - first);
}

// The sum when the long window takes over from the two-hop one: the frames the output reaches
// first have their whole overlap (one), then comes the falling half of the last two-hop frame.
void CPhaseVocoderV3::startAuxCoverage()
{
    const int n = frameLength, half = n / 2;
    float* ring = auxCoverage[0];
    vk().zero (ring, n);
    auxCoverageAt = 0;
    if (hopCount == 0 || lastShift <= 0)
        return;
    const int settled = std::max (0, std::min (n, half - lastShift));
    std::fill (ring, ring + settled, 1.0f);
    const float* w = auxWindow[0];
    for (int j = 0; j < auxReachUp && settled + j < n; ++j)
        ring[settled + j] += w[half + j] * w[half + j];
}

// The long window's frames overlap by a varying number at a varying hop: the hop's aux output
// is divided by the sum of the window products that reached it (the two-hop window's halves
// sum to one by themselves, and then nothing is kept). After a change back to the two-hop
// window the sum is kept until the long frames have left the accumulator.
void CPhaseVocoderV3::normaliseAuxHop (float* auxAcc, int c)
{
    const int n = frameLength, s = std::max (0, std::min (hopOutput, n));
    float* gains = auxCoverage[1];
    if (c == 0)
    {
        auxNormalised = auxSpan > 0 || auxDrainHops > 0;
        if (! auxNormalised)
            return;
        if (auxSpan == 0)
            --auxDrainHops;
        addAuxCoverage();
        float* ring = auxCoverage[0];
        const int start = auxCoverageAt, first = std::min (s, n - start);
        // Frames the long window has not yet fully reached hold only what leaked there from
        // later frames: the floor keeps that from being raised.
        for (int i = 0; i < first; ++i)
            gains[i] = 1.0f / std::max (ring[start + i], 0.5f);
        for (int i = first; i < s; ++i)
            gains[i] = 1.0f / std::max (ring[i - first], 0.5f);
        vk().zero (ring + start, first);
        vk().zero (ring, s - first);
        auxCoverageAt = (start + s) % n;
    }
    if (auxNormalised)
        vk().multiplyInPlace (auxAcc, gains, s);
}

void CPhaseVocoderV3::buildAnalysisWindow (int power)
{
    const int n = frameLength;
    float* w = analysisWindow[0];
    const float* cosTable = cosine[0];
    ++windowBuildCount;
    analysisWindowChanged();
    for (int i = 0; i < n; ++i)
    {
        const float h = 0.53836f - 0.46164f * cosTable[i];
        float v = h;
        for (int p = 1; p < power; ++p)
            v *= h;
        w[i] = v;
    }
}

void CPhaseVocoderV3::buildCompressionSynthesisWindow()
{
    // Strong compression: a window that stays low until near its centre keeps pre-echo short.
    // It falls as it rises: a frame holds the frequency and phase of its centre and strays
    // from a moving pitch as the square of the distance from there, so a window weighing one
    // side more moves the pitch contour by the skew times the rate squared (falling as x cubed,
    // a compressed vibrato came out 1 to 4 ms late).
    const int n = frameLength;
    float* w = synthesisWindow[0];
    const float* cosTable = cosine[0];
    ++windowBuildCount;
    for (int i = 0; i < n / 2; ++i)
    {
        const float x = 0.5f - 0.5f * cosTable[i];
        float v = x;
        for (int p = 0; p < 9; ++p)
        {
            v *= x;
            if (v < 1e-20f)
            {
                v = 0.0f;
                break;
            }
        }
        w[i] = v;
        w[n - 1 - i] = v;
    }
}

// The compression synthesis window falls as steeply as it rises, so that what a frame holds
// comes out where it was read (falling slowly, it put a compressed vibrato 1 to 4 ms behind the
// input). A frame alone after quiet then keeps less of its falling half than the onset gain was
// made for: that gain takes the share the steep half carries of the slow one (x cubed) it
// replaced, or a short burst came out 1.7 dB loud.
float CPhaseVocoderV3::compressionFallShare() const
{
    const int n = frameLength;
    const float* a = analysisWindow[0];
    double steep = 0.0, slow = 0.0;
    for (int i = 0; i < n / 2; ++i)
    {
        steep += 2.0 * static_cast<double> (windowProduct[0][i]);
        slow += static_cast<double> (windowProduct[0][i]) + static_cast<double> (a[n - 1 - i]) * slowFall (n - 1 - i);
    }
    return slow > 0.0 ? static_cast<float> (steep / slow) : 1.0f;
}

// The slow fall (x cubed) at frame i of a window's falling half.
double CPhaseVocoderV3::slowFall (int i) const
{
    const double x = 0.5 - 0.5 * cosine[0][frameLength - 1 - i];
    return x * x * x;
}

// The windows' weight at an onset `at` frames into a frame that synthesises it once. Under
// compression that frame sets the onset out nearer its centre than it read it, where the steep
// synthesis window weighs it fully, while a short sound behind the centre reaches on from its
// start into the analysis window's fall. Behind the centre the weight takes the slow fall for
// the synthesis window's share: taken with the steep fall it shrank, the gain rose to its bound,
// and a 5 ms burst of noise 219 frames behind the centre came out 1.7 dB louder at 1 x 0.25
// (the loudest of twelve bursts 1.2 dB louder with formants preserved). Taken where the onset
// comes out, bursts behind the centre came out up to 1 dB weaker than with the slow fall.
float CPhaseVocoderV3::onsetWeight (int at) const
{
    if (! compressionWindow || at < frameLength / 2)
        return windowProduct[0][at];
    return static_cast<float> (static_cast<double> (analysisWindow[0][at]) * slowFall (at));
}

void CPhaseVocoderV3::setHops (int n, int a, int s, float newRatio)
{
    const bool sameHops = (s == synthesisHop && a == analysisHop);
    if (! sameHops)
    {
        if (a != analysisHop)
            fillExpectedAdvance (expectedAdvance[0], fftSize, a);

        const int power = a > n / 8 ? 1 : (newRatio < expansionFactor ? 4 : 3);
        const float current = pendingRatio;
        const bool sameSide = (power == 4 && current > 0.0f && current < expansionFactor) || (power == 3 && current >= expansionFactor);
        const bool keepAnalysis = a <= n / 8 && analysisHop < n / 4 && sameSide;
        if (! keepAnalysis)
            buildAnalysisWindow (power);

        if (newRatio < 0.75f && ! (current > 0.0f && current < 1.0f))
        {
            buildCompressionSynthesisWindow();
            compressionWindow = true;
        }
        else if (newRatio >= 0.75f && current < 0.75f)
        {
            moveFloats (synthesisWindow[0], analysisWindow[0], n);
            compressionWindow = false;
        }

        updateWindowProduct (n);

        startCountdown = n / 2 + s;
        riseEnvelopeBlock = 0;
        pendingRatio = newRatio;
        analysisHop = a;
        frameLength = n;
        if (mode)
            chooseAuxWindow (newRatio > 0.0f ? static_cast<double> (newRatio) * a : static_cast<double> (s));
        followSynthesisHop (s);
    }
    else if (newRatio != pendingRatio && newRatio > 0.0f)
    {
        // A factor within a frame of the last one gives the same whole-frame hops, yet the
        // synthesis hop varies around its own mean: a factor just off 1 must still leave
        // pass-through and propagate phases, or the output is the input spread by the factor.
        pendingRatio = newRatio;
        if (hopCount == 0)
            ratio = pendingRatio;
    }
    if (pendingRatio != 1.0f)
        passThrough = false;
}

void CPhaseVocoderV3::setSynthesisHop (int s)
{
    if (s == synthesisHop || s <= 0)
        return;
    // The windows stay; the running overlap sum keeps following the varying hop from now on.
    hopVaries = true;
    followSynthesisHop (s);
    if (pendingRatio != 1.0f)
        passThrough = false;
}

void CPhaseVocoderV3::followSynthesisHop (int s)
{
    const int n = frameLength;
    if (mode && auxSpan == 0)
        shapeWindowTail (s, true);
    // The rising half of the auxiliary window follows the falling half after the next hop.
    auxTailMirrorArmed = auxSpan == 0;
    auxTailMirrorDue = false;
    synthesisHop = hopOutput = s;
    onsetLiftsReady = false;

    double total = 0.0, partial = 0.0;
    const float* w = analysisWindow[0] + n / 2;
    for (int i = 0; i < n / 2; ++i)
    {
        total += w[i];
        if (i < s)
            partial += w[i];
    }
    // An onset stands in for the overlap of the frames before it: as many as the analysis
    // window's half holds synthesis hops. Where other peaks carry on through the frame, those
    // frames held sound and the gain stays within 4. A frame out of silence takes the whole
    // overlap: held to 4 as well, a 5 ms burst came out 6 dB weak at a combined factor of 1/8
    // and 12 dB at 1/16, where that overlap is 8 and 16 frames.
    const double frames = partial > 0.0 ? total / partial : largestOverlapGain;
    overlapGain = static_cast<float> (std::min (4.0, frames));
    overlapGainAfterSilence = static_cast<float> (std::min (largestOverlapGain, frames));
    if (compressionWindow)
    {
        const float share = compressionFallShare();
        overlapGain *= share;
        overlapGainAfterSilence *= share;
    }

    updateTargetOffset();
    if (hopCount == 0)
        ratio = pendingRatio;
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

void CPhaseVocoderV3::analyseAuxBlock (int c)
{
    const int n = frameLength, m = fftSize, s = synthesisHop;
    if (c == 0)
    {
        vk().zero (auxPassMask[0], m);
        auxPassMask[0][0] = auxPassMask[0][1] = 1.0f;
        auxMaskFresh = true;
        std::fill (mainPassMask[0], mainPassMask[0] + m, 1.0f);
    }
    float* frames = auxFrames[c];
    SampleGuard::copyGuardedSamples (frames + n / 2, stepAuxIn[c], std::min (s, n / 2));
    float* s0 = scratch[0];
    vk().zero (s0, m);
    moveFloats (s0, frames, n);
    vk().multiplyInPlace (s0, auxWindow[0], n);
    fft->forward (s0, s0);
    vk().multiplyConstInPlace (s0, 1.0f / static_cast<float> (m), m);
}

//==============================================================================================
// A peak at the cut-off stands for the bins above the last peak. It is added above that peak,
// never put in its place: a replaced peak would hand its bins to the rotation of a lower,
// unrelated peak, and a lone tone whose peak is the highest one would lose its phase
// coherence (its level beats and its pitch wanders). Every bin of a running onset stays a peak,
// except after a rise out of quiet that the vocoder expands: each bin then ran on at its own
// frequency, which smeared the frame after the rise's over its whole length (an echo of the
// tone 23 ms ahead of it at a factor of 4) and thinned it where it should follow the rise: a
// tone after silence dipped by up to 2.2 dB 10 to 30 ms after its place. Its peaks keep the
// bins of their regions together, as for any steady sound. The clip's first frame places such a
// rise too when a note fades in from the clip's first sample (firstFramePlacesRise), but takes no
// onset lift: the frame after it, which alone holds the note between the first frame's and the
// third's, came out smeared and 2 to 4 dB weak on its falling half (a 10 ms fade dipped 1.6 dB
// at 4 x 0.5, a 15 ms one 2.6 dB). So after a cascade's rise out of quiet: its onset comes out
// in the last repeat of a frame when the rise starts late in the frame's hop, and the next frame,
// which still holds the quiet before the rise, kept every bin of it a peak and came out smeared
// (a tone after silence dipped by 0.6 to 1.8 dB 10 to 20 ms after its place at 4 x 2).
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
// to the constant lift, until the next frame's analysis holds it too; with the spread peaks
// the next frame brought the step's edge smeared, a third of its level some 200 frames ahead
// and short of it as far after, and a note after silence dipped 1 to 1.8 dB 10 to 20 ms in at
// 4 x 0.5, by where it started between the frames. A fade keeps
// its peaks: without them a 40 ms fade dipped up to 1.3 dB at 1 x 2 to 4 x 0.5.
bool CPhaseVocoderV3::holdsExpandedStep() const
{
    const int hop = hopCount + 1;
    return riseIsStep && synthesisHop > analysisHop && riseHop != noOnsetYet && hop > riseHop
           && riseStart - (hop - riseHop) * analysisHop > -frameLength / 2;
}

// After a rise the vocoder expands, the frames whose analysis still reaches back into the quiet
// before it hold the rise's step, whose spectrum spreads around each partial. Its bins below a
// low partial are each a peak of the low band, and bins beside a partial may rise into peaks of
// their own; each ran on at its own frequency, so that the step was smeared over some 200
// frames each way (up to -14 dB of the tone ahead of it, out of phase with the frames before)
// and the frames after the rise's could not be told where they hold the sound. A peak 14 dB or
// more under the loudest one within a 64th of the frame's bins (about 700 Hz) is taken for
// such a spread: its bins follow the nearest peak that remains.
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
        if (p == count - 1 || ! (mag[b] < 0.2f * loudest))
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
// anchor. (A single stage keeps the peak: there the rise costs a click well under a
// millisecond, and the start measured no better on low drums, earlier than they belong at
// factors 3 and 4.)
int CPhaseVocoderV3::onsetStart (const float* frame, int peakAt, float largest) const
{
    const int n = frameLength, quiet = n / 32;
    constexpr int maxDip = 8;
    const float level = 0.3f * largest;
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
    // A region 70 dB under the frame holds window leakage and rounding noise, whose flux is
    // noise as well; where the vocoder renders the whole band such regions keep their state, as
    // does the clip's first frame, whose share of pending regions decides whether it places a
    // rise (firstFramePlacesRise).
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

// Whether the auxiliary input (the upper band) renders the partial at bin `peak` in the frames
// whose regions are steady (the limit lies under the cut-off: above a stretch of 2 it does not).
// Only there does a moved-in rise keep its region steady: where the vocoder renders a vibrato's
// partial itself, the phase restarts at the turns of its sweep keep it on its time line
// (without them the 3520 Hz partial ran 2.1 ms early at 4 x 1.26 with formants preserved).
bool CPhaseVocoderV3::upperBandTakes (int peak) const noexcept
{
    return stepAuxIn != nullptr && mode && peak >= frequencyLimitBin && frequencyLimitBin < std::min (cutoffBin, fftSize / 2);
}

// Whether the rise of the energy of the bins [from, to) (the region of the peak at `peak`),
// from `before` to `now`, is energy that moved in from beside it: in the bins around it, out to
// a twelfth of the peak's frequency each side (some 1.4 semitones, what a sung vibrato spans; at
// most two low bands), a quarter of that rise or more fell away. A partial with a vibrato leaves
// its region for the next one's and comes back; where its sweep turns, the frame gathers its
// energy in a few bins that held little of it some hops before, and the region's flux read 15
// to 500 on a steady partial, with its energy late in the frame where it came in late. Taken
// for an onset, its bins went to the vocoder in 12 to 24 % of the frames while the upper band
// rendered the same partial out of phase with it, and the partial's level notched by 20 to
// 40 dB. Beside the turn, a region the partial leaves late in the frame holds its energy late
// while it falls: one whose energy did not rise took nothing in. A note or a click that starts
// adds its energy and takes none from beside it. The clip's first frame has no past to compare
// with.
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

// Under compression a step out of quiet, and below a factor of 1/4 any sustained rise, stays
// whole with the vocoder, above the limit too, until the sound falls quiet again (60 dB under
// its loudest since the rise).
// Handed to the auxiliary input, at the rise or some hops after it, the two renditions of the
// partial, whose phases differ, overlapped while the vocoder's many overlapping frames faded
// out: a 2500 Hz step at 2 x 0.25 dipped 8 dB, a 5000 Hz one at 0.5 x 1 peaked 3 dB. Below a
// factor of 1/4 the auxiliary input's rendition also comes in some 20 ms late after resampling
// to a low pitch, and its long window ramps it in over the masks of the quiet hops before: a
// fade-in at 2500 Hz came in 8 to 11 dB low and up to 27 ms late at 0.25 x 0.25. Clicks and
// bursts are no sustained rise and keep the rules below, and so do fades from a factor of 1/4
// on (kept whole, a 10 ms fade at 2500 Hz came in 2.1 ms late at 2 x 0.25 with formants
// preserved). `loudest` is the frame's largest magnitude.
bool CPhaseVocoderV3::keepsRise (float loudest)
{
    if (! riseKept)
        return false;
    riseKeptLoudest = std::max (riseKeptLoudest, loudest);
    riseKept = ratio < 1.0f && ! (loudest < 1e-3f * riseKeptLoudest);
    return riseKept;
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

//==============================================================================================
// The first frame has no history, so every peak in it is an onset, placed where the frame has
// it: at its offset from the centre, not that offset times the factor. For a clip that opens
// on a steady sound this keeps its phases; a click the clip opens with, off the centre, came
// out at the wrong time (where the inner hop is shorter than the formant stage's, the first
// frames are centred before the clip and a click on its first frame came out up to 900 frames
// late, smeared over the frames that repeated it). A transient that rises out of silence in
// the first frame (nothing before it reaches 30 % of its peak, and what lies before holds
// less than 1 % of the frame's energy) is therefore treated as a later onset would be: the
// frames before the one whose centre lies nearest it hold silence, and that frame places it.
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
    const float level = 0.3f * largest;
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
    if (before > 0.01 * total)
        return 0;
    // A cascade places an onset in one of the frame's repeats, all after its centre: the frame
    // whose centre lies at or before the peak. (Placed from the next frame, before its centre,
    // the onset found no repeat to come out in and was smeared over the frames after it.)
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

//==============================================================================================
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

//==============================================================================================
// Bin i lies in a stationary region that is not late in the frame, and no onset was in it the
// hop before: the rule for what the auxiliary input may take.
inline bool CPhaseVocoderV3::inStationaryRegion (int i) const
{
    const TvkTransientState_t* states = peakState[0];
    const int b = binToPeak[0][i];
    return states[b] != Onset && states[b] != OnsetPending && binState[0][i] != Onset && regionCentroid[0][b] < 0.3f
           && states[i] != PostOnset;
}

// Bin i comes from the auxiliary input, not from the vocoder's own synthesis.
inline void CPhaseVocoderV3::passBinToAuxiliary (int i)
{
    auxPassMask[0][2 * i] = auxPassMask[0][2 * i + 1] = 1.0f;
    mainPassMask[0][2 * i] = mainPassMask[0][2 * i + 1] = 0.0f;
}

// Hands the bins [from, to), nearest the partial at bin `partial` (above the limit), to the
// auxiliary input, as far as they keep to the rules: a stationary region that is not late in
// the frame, no onset in the bin before; or a bin the frame leaves near silent, which has
// nothing of its own to keep (the auxiliary input's short frames spread a partial's energy
// over such bins, and masking them cost a partial above the limit several dB at strong
// compression), while its partial is steady. Returns the bins handed over at or above the limit.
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

// The auxiliary input's grains repeat (or skip) whole periods of its marks: a partial at a
// harmonic of the period comes out where it was; one a fraction f of a cycle off a harmonic
// over the period jumps by f of a turn at every repeat, and came out moved by its distance
// from the harmonic times (1 / stretch - 1) and spread into sidebands (2086 Hz beside a louder
// 2000 Hz, a period of 11 of its cycles: 2057 Hz and 4 dB weak at 1.5 x 1, 59 dB weak at 0.5 x 1).
// The cycles of a partial per period, per bin of its frequency; 0 when the grains keep no
// period. The marks follow the band's loudest partial (the peak at `loudest`, -1 for none; see
// followUpperPeaks): its frequency in this frame sets the period's length, so that a vibrato
// the marks follow a little earlier or later does not read as a partial off the harmonics
// (the 3520 Hz partial of a vibrato at 5.5 Hz, 60 cents, sweeps 1.2 % in 10 ms: a fifth of a
// cycle over a period of 18 of its cycles).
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
    if (whole < 1.0f || std::fabs (cycles - whole) > 0.3f)
        return perBin;
    return perBin * whole / cycles;
}

// The partial at `peak` lies within a twentieth of a cycle per period of a harmonic of the
// grains' period (always so when they keep none): a tenth off, 2200 Hz beside 2000 Hz came out
// 5 dB weak and 18 Hz moved at 0.5 x 1.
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
// the reach of the auxiliary input's window from one held (3), so on along a chain of such
// neighbours. The auxiliary input's short frames spread a partial over a few times the fft
// size over their length in bins: split from a held neighbour there, its skirt came from the
// vocoder and its peak from the grains, whose phases differ (a 2000 Hz partial beside a held
// 2086 Hz one lost 1.5 dB at 0.5 x 1, and one beside a held 1913 Hz one 2 dB). A partial that
// moves is left to the grains: a vibrato's partial spreads over a frame into side peaks off the
// harmonics that move with it, and held with their neighbours they took the vibrato's upper
// partial to the vocoder in some frames and not in others, which bent its contour (the upper
// partial of a 440 + 3520 Hz vibrato ran 6.3 ms late at 1.5 x 4, 4.8 ms at 1.5 x 0.25).
// Returns whether any is held.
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
// which its frequency has kept still, at its bin: within a tenth of a bin over an eighth of a
// frame, however short the hop, and a peak at the same bin the hop before. A bin of noise keeps
// still by chance over a few hops: held with its neighbours, such bins took white noise under
// compression to the vocoder in some frames and not in others, and its loudest window rose
// 1.5 dB over the median at 0.5 x 0.5 (still 1.2 dB with four hops within a quarter of a bin),
// and a vowel's envelope through the formant warp strayed 7.5 dB from the input's at 1.5.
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

// Above the limit a bin of a stationary region goes to the auxiliary input whatever partial
// lies nearest: a pitched click spreads its energy over bins whose nearest partial reads below
// the limit, and left to the vocoder those smear it over a frame (90 % of its energy over 8 ms
// instead of under 1 at stretch 1.5, pitch 2). Only the quiet bins above the limit follow their
// partial's band. Hands over so the bins of [from, to) at or above the limit whose nearest
// partial lies below it (passToAuxiliary takes by the same rule the stationary bins nearest a
// partial above it, and the regions of the partials the grains cannot carry stay whole);
// returns how many.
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
// to the auxiliary input by passToAuxiliary or passStationaryBins, or kept with the vocoder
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

// Hands the bins above the limit to the auxiliary input by the partials they belong to (see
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

// One hop of channel c, stage by stage (see the overview in CPhaseVocoderV3.h): where the
// hop's onset goes, each peak's phase rule (channel 0's rotations serve every channel), the
// lifts of a frame that starts or follows a rise, the bins' synthesis, the upper band's
// hand-over, and the masks that split the output between the vocoder and the upper band.
void CPhaseVocoderV3::propagatePhases (int c)
{
    const bool freshHop = lastPhaseIndex < phaseIndex;
    const float drift = startHop (c, freshHop);
    const int shift = onsetShift;
    const float onsetOffset = static_cast<float> (shift) - onsetPlace;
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
    if (stepAuxIn != nullptr)
        applyPassMasks();
    if (c == channels - 1)
        keepBinStates();
}

// The hop's start: the first frame's onset offset, a repeated hop's own block of the upper
// band, and on channel 0 where the onset goes (placeOnset). Returns the frequency drift of the
// hop about to be synthesised (repeatDrift; 0 on the other channels, which take channel 0's).
float CPhaseVocoderV3::startHop (int c, bool freshHop)
{
    if (hopCount == 1 && openingShift == 0)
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
    onsetLifted = hopCount != 1 && frameRepeats <= 1 && riseHop == hopCount && ! onsetFromTarget && countPeaksInState (Onset) == peakCount;
    riseWeighed = false;
    if (onsetLifted)
        liftOnsetFrame (outAt);
    riseFollowed = false;
    if (firstFrameFollowsRise())
    {
        moveFloats (liftedWindow[0], synthesisWindow[0], n);
        followRiseAtOutputSpeed (outAt, true);
        riseFollowed = true;
    }
    else if (firstFrameWeighsRise())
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

// The synthesis window of an onset frame whose earlier frames held silence: at each place
// from the onset on, the window product is raised by the products the earlier frames would
// have added there (a frame k hops earlier covers this frame's sample i with its own sample
// i + k * hop), bounded like the constant lift. Before the onset the lift stays at the
// onset's, and at most the constant's, so nothing ahead of it is raised more than before.
// The lifts depend on the windows and the hop only: they are worked out once for those.
void CPhaseVocoderV3::liftOnsetFrame (int outAt)
{
    const int n = frameLength, s = std::max (1, synthesisHop);
    const float* wp = windowProduct[0];
    float* lifts = onsetLifts[0];
    if (! onsetLiftsReady)
    {
        constexpr float largestLift = 4.0f;
        // First the products the earlier frames would add at each place (the product one hop
        // on plus that place's own sum), then the lift.
        for (int i = n - 1; i >= 0; --i)
            lifts[i] = i + s < n ? wp[i + s] + lifts[i + s] : 0.0f;
        for (int i = 0; i < n; ++i)
            lifts[i] = wp[i] > 1e-6f ? std::min (largestLift, 1.0f + lifts[i] / wp[i]) : largestLift;
        onsetLiftsReady = true;
    }
    const float* sw = synthesisWindow[0];
    float* lifted = liftedWindow[0];
    const float ahead = std::min (lifts[outAt], overlapGain);
    moveFloats (lifted, sw, n);
    vk().multiplyConstInPlace (lifted, ahead, outAt);
    if (synthesisHop <= analysisHop)
    {
        vk().multiplyInPlace (lifted + outAt, lifts + outAt, n - outAt);
        if (synthesisHop < analysisHop && riseHop == hopCount)
            followRiseAtOutputSpeed (outAt);
        return;
    }
    riseEnvelopeBlock = 0;
    if (riseHop != hopCount || ! followsExpandedRise (riseStart))
    {
        riseWeighed = riseHop == hopCount && analysisHop > n / 16;
        if (riseWeighed)
            liftUntilLaterFramesHoldRise (outAt);
        else
            for (int i = outAt; i < n; ++i)
                lifted[i] *= std::max (lifts[i], overlapGain);
        return;
    }
    keepRiseEnvelope();
    risePlace = outAt - n / 2;
    riseOutput = 0;
    liftAfterExpandedRise (outAt);
}

// The input's envelope from the rise's start on, as channel 0's frame that starts it holds it.
void CPhaseVocoderV3::keepRiseEnvelope()
{
    const int n = frameLength;
    int b = 0;
    const int j = ExpandedRise::keepEnvelope (riseEnvelope[0], b, inputFrames[0], n, std::max (0, std::min (n, n / 2 + riseStart)));
    if (j == 0)
        return;
    riseEnvelopeBlocks = j;
    riseEnvelopeBlock = b;
}

float CPhaseVocoderV3::riseLevel (float fromStart) const
{
    return ExpandedRise::level (riseEnvelope[0], riseEnvelopeBlocks, riseEnvelopeBlock, fromStart);
}

// A frame after the rise's comes in over a block from the rise's start in its own analysis:
// the synthesis hop may vary by a frame from hop to hop, and a frame that came in at once a frame
// before the gain of the frames before it fell lifted a cycle of a 2500 Hz tone by 2.3 dB.
float CPhaseVocoderV3::riseRamp (float fromStart) const { return ExpandedRise::ramp (riseEnvelopeBlock, fromStart); }

// Whether the frames after a rise out of quiet starting at `start` follow its envelope
// (liftAfterExpandedRise): in one stage, at the short hops of a factor above 2.2, for a rise
// that reaches its full level within a quarter frame. At the longer hops below, where four
// frames or fewer overlap, the gains that make up for the frames that lack the rise grew
// large over the rise's first milliseconds: a harmonic tone after silence came in with a
// 1.7 ms accent 4.8 dB over the old constant lift at 0.5 x 4.
bool CPhaseVocoderV3::followsExpandedRise (int start) const
{
    return frameRepeats <= 1 && synthesisHop > analysisHop && analysisHop <= frameLength / 16
           && reachesFullAt (start) < frameLength / 4;
}

// Under expansion each frame after a rise's holds the rise where its own analysis has it, at
// the input's speed: the frame k hops after the rise's holds it k times the hops' difference
// later than the rise came out, and the frames after it less and less of the sound that should
// follow the rise (a tone after silence dipped by up to 2.2 dB 10 to 30 ms in at a factor of
// 4, in steps of a synthesis hop). At each place the frames that hold the sound take the
// gain that makes the overlap-add hold it at its level along the stretched rise: the summed
// window products times the envelope there should be, over the products of the frames times
// the envelope each of them holds there. The rise's own frame took it from the onset on
// (`from`); the frames after it take it over their whole length, until it is 1 everywhere.
// Returns false when the current frame needs no gain.
bool CPhaseVocoderV3::liftAfterExpandedRise (int from)
{
    const int n = frameLength, s = synthesisHop, a = analysisHop, half = n / 2;
    if (riseEnvelopeBlock <= 0 || s <= a || a <= 0 || riseHop == noOnsetYet)
        return false;
    const float* wp = windowProduct[0];
    float* lifted = liftedWindow[0];
    const float speed = static_cast<float> (a) / static_cast<float> (s);
    const int lead = risePlace - riseStart;  // the rise's frame came out moved on by so much
    constexpr float largestLift = 4.0f;
    bool lifts = false;
    for (int i = from; i < n; ++i)
    {
        // Output frames from where the rise came out, and the frames holding this place.
        const int u = i - half - risePlace + riseOutput;
        if (riseOutput > 0)
        {
            // A frame after the rise's holds nothing of it before the rise's start in its own
            // analysis: what its phases spread there is left out.
            const float own = riseRamp (static_cast<float> (i - half + (hopCount - riseHop) * a - riseStart));
            lifted[i] *= own;
            if (! (own > 0.0f))
                continue;
        }
        if (u < 0)
            continue;

        float total = 0.0f;
        for (int j = i % s; j < n; j += s)
            total += wp[j];
        float held = 0.0f;
        const int first = std::max (0, (u + risePlace + half - n) / s + 1);
        for (int k = first; k * s <= u + risePlace + half; ++k)
        {
            const int at = u + risePlace + half - k * s;
            if (k == 0)
            {
                // The rise's frame came out moved on by `lead`: its analysis window lies so much back.
                const int from = std::max (0, std::min (n - 1, at - lead));
                held += synthesisWindow[0][at] * analysisWindow[0][from] * riseLevel (static_cast<float> (u));
            }
            else
            {
                const float place = static_cast<float> (u - k * (s - a) + lead);
                held += wp[at] * riseLevel (place) * riseRamp (place);
            }
        }
        const float wanted = total * riseLevel (static_cast<float> (u) * speed);
        if (! (held > 1e-6f))
            continue;
        const float gain = std::min (largestLift, wanted / held);
        lifts = lifts || std::fabs (gain - 1.0f) > 1e-3f;
        lifted[i] *= gain;
    }
    return lifts;
}

// A cascade's repeats of a frame all hold the rise out of quiet where its analysis has it, and
// those after the onset's own hold it later and later against where it came out: each repeat
// started the tone afresh, and the frames before it, whose windows weigh most there, held the
// quiet. The level rose in steps of a stage hop and fell between them by up to 5 dB, and no
// constant gain per frame holds it (the cube-weighted lift of riseLevelLift put 1.5 dB peaks
// on a 2500 Hz tone at 4 x 4 once the repeats kept their phases). From the hop after the
// onset's on, the repeats that hold the same rise take the gain that makes the overlap-add hold
// it at its level along the stretched rise, as a single stage does under expansion
// (liftAfterExpandedRise), until the frame holds another sound or the rise has left its window;
// they take no lift of riseLevelLift meanwhile.
void CPhaseVocoderV3::followCascadeRiseLevel (bool freshHop, float onsetGain)
{
    const int n = frameLength, a = analysisHop;
    const bool onsetHere = riseHop == hopCount && (onsetRestarts || (freshHop && deferredRepeat == 0 && countPeaksInState (Onset) > 0));
    if (onsetHere)
    {
        cascadeRiseHops = -1;
        if (reachesFullAt (riseStart) >= n / 4)
            return;
        int b = 0;
        const int j = ExpandedRise::keepEnvelope (cascadeEnvelope[0], b, inputFrames[0], n, std::max (0, std::min (n, n / 2 + riseStart)));
        if (j == 0)
            return;
        cascadeEnvelopeBlocks = j;
        cascadeRiseHops = 0;
        cascadeOnsetRepeat = repeatsSinceFrame;
        cascadeRisePlace = static_cast<int> (std::lround (onsetPlace));
        cascadeOnsetGain = onsetGain;
        return;
    }
    if (cascadeRiseHops < 0)
        return;
    ++cascadeRiseHops;
    // The frame must hold the same rise, moved back by the analysed frames since, and no onset
    // of its own.
    const long frames = static_cast<long> (cascadeOnsetRepeat + cascadeRiseHops) / frameRepeats;
    const long expected = static_cast<long> (riseStart) - frames * a;
    const bool same = riseInFrame != noQuietRise && std::labs (expected - riseInFrame) <= 1 && frames == hopCount - riseHop
                      && ! (freshHop && countPeaksInState (Onset) > 0);
    if (same)
        liftAfterCascadeRise();
    else
        cascadeRiseHops = -1;
}

// The rise's level `fromStart` input frames after its start, as its frame holds it: 0 before
// it, full past the frame, along a line between the ends of the envelope's blocks. Read as that
// of the end of its block, the level led the rise by half a block, the cascade's hops stretched
// that lead, and a 10 ms fade at 4 x 4 reached half its level 1.6 ms early.
float CPhaseVocoderV3::cascadeRiseLevel (float fromStart) const
{
    return ExpandedRise::levelBetweenBlocks (cascadeEnvelope[0], cascadeEnvelopeBlocks, std::max (1, frameLength / riseBlocks), fromStart);
}

// The gains of the current repeat (into liftedWindow): at each place, the summed window
// products times the input's level there should be, less what the onset's own frame brings,
// over what the repeats after it bring, each holding the rise where its analysis has it.
void CPhaseVocoderV3::liftAfterCascadeRise()
{
    const int n = frameLength, half = n / 2, s = synthesisHop, a = analysisHop, repeats = frameRepeats;
    if (s <= 0 || a <= 0)
        return;
    const float* wp = windowProduct[0];
    float* lifted = liftedWindow[0];
    moveFloats (lifted, synthesisWindow[0], n);
    const float speed = static_cast<float> (a) / (static_cast<float> (repeats) * static_cast<float> (s));
    // Where the repeat `h` hops after the onset's holds the rise, in frames from its centre.
    const auto riseIn = [&] (int h) { return riseStart - ((cascadeOnsetRepeat + h) / repeats) * a; };
    const int own = riseIn (cascadeRiseHops);
    // Bounded lower than a single stage's: the repeats near their own rise hold the spread of
    // its edge too, which a larger gain raised into 1 dB peaks (440 Hz at 3 x 3).
    constexpr float largestLift = 1.5f;
    for (int i = 0; i < n; ++i)
    {
        // What the repeat's phases spread before the rise's start in its own analysis is
        // left out: it holds nothing of the rise there.
        const float ramp = ExpandedRise::ramp (n / riseBlocks, static_cast<float> (i - half - own));
        lifted[i] *= ramp;
        if (! (ramp > 0.0f))
            continue;
        // Output frames from the onset's frame centre, and the repeats that cover this place.
        const int u = cascadeRiseHops * s + i - half;
        float total = 0.0f, onset = 0.0f, later = 0.0f;
        for (int j = i % s; j < n; j += s)
            total += wp[j];
        for (int h = (u + half) / s; h >= 0; --h)
        {
            const int at = u + half - h * s;
            if (at >= n)
                break;
            if (h == 0)
                onset = wp[at] * cascadeOnsetGain * cascadeRiseLevel (static_cast<float> (at - half - cascadeRisePlace));
            else
                later += wp[at] * cascadeRiseLevel (static_cast<float> (at - half - riseIn (h)));
        }
        if (! (later > 1e-6f))
            continue;
        const float wanted = total * cascadeRiseLevel (static_cast<float> (u - cascadeRisePlace) * speed);
        lifted[i] *= std::max (0.0f, std::min (largestLift, (wanted - onset) / later));
    }
    riseFollowed = true;
}

// Under compression the frame that starts a rise out of quiet stands in for the silent frames
// before it, but it holds the rise at the input's speed: where its lift weighs most a fade-in
// lasted 1 / factor times as long as it should, and after resampling to a low pitch came in
// up to 2 dB low 10 to 30 ms after its place. The frames after it hold the rise at the input's
// speed too, each moved earlier by the hops' difference, so they lead it. From the rise's start
// on, this frame takes the gain that makes the overlap-add hold the rise at the output's speed:
// at each place the summed window products times the envelope there should be, less what the
// frames after it bring, over what this frame brings. The envelope is the largest sample up to
// a block past each place (it never falls, so for a step or a steady tone, whose envelope is
// full from its first crest, the gain is 1 wherever the lift is not bounded); the gain stays
// within 0 and the factor's inverse. The clip's first frame (`firstFrame`) has no frames before
// it and takes no lift: the normalisation divides by the products of the frames there are, this
// one and those after it, and those are the summed products the rise must fill.
void CPhaseVocoderV3::followRiseAtOutputSpeed (int outAt, bool firstFrame)
{
    constexpr int blocks = 128;
    const int n = frameLength, b = n / blocks;
    if (b < 1 || analysisHop <= 0)
        return;
    const float* frame = inputFrames[0];
    float envelope[blocks];
    float largest = 0.0f;
    for (int j = 0; j < blocks; ++j)
    {
        for (int i = j * b; i < (j + 1) * b; ++i)
            largest = std::max (largest, std::fabs (frame[i]));
        envelope[j] = largest;  // up to the end of block j
    }
    if (! (largest > 0.0f))
        return;
    // The envelope at a frame place: that of its block's end, eased towards the next block's.
    const auto at = [&] (float place) {
        const float x = std::max (0.0f, std::min (static_cast<float> (blocks - 1), place / static_cast<float> (b)));
        const int j = std::min (blocks - 2, static_cast<int> (x));
        const float f = x - static_cast<float> (j);
        return envelope[j] + f * (envelope[j + 1] - envelope[j]);
    };
    const float speed = static_cast<float> (analysisHop) / static_cast<float> (synthesisHop);
    const float start = static_cast<float> (n / 2 + onsetShift);
    const auto level = [&] (float place) { return place < static_cast<float> (n) ? at (place) / largest : 1.0f; };
    const int s = synthesisHop;
    const float* wp = windowProduct[0];
    const float* lifts = onsetLifts[0];
    float* lifted = liftedWindow[0];
    for (int i = outAt; i < n; ++i)
    {
        const float u = static_cast<float> (i - outAt);
        const float here = level (start + u);
        const float mine = wp[i] * (firstFrame ? 1.0f : lifts[i]) * here;
        if (! (here > 0.01f) || ! (mine > 1e-6f))
            continue;
        // The summed products at this place, and what the frames after this one bring there.
        float total = 0.0f, later = 0.0f;
        for (int j = i % s; j < n && (! firstFrame || j <= i); j += s)
            total += wp[j];
        for (int k = 1; i - k * s >= 0; ++k)
            later += wp[i - k * s] * level (start + u + static_cast<float> (k) * (analysisHop - s));
        const float gain = (total * level (start + u * speed) - later) / mine;
        lifted[i] *= std::max (0.0f, std::min (speed, gain));
    }
}

// Under expansion the frames after the one that starts a rise out of quiet hold the rise k
// times the hops' difference later than it came out, so over the rise's first hops this frame
// stands in for them as well as for the silent frames before it: the constant lift from the
// rise on. At the longer hops of a factor up to 2.2 the frames after it hold the rise again
// within a fraction of a hop, and from there on the constant lifted this frame's share over
// what they already fill (a step at 440 Hz came in 1 dB loud over its first 15 ms at a factor
// of 1, a 2500 Hz one 1.3 dB at 3 x 0.5). From the rise on, each place takes the gain that
// makes the overlap-add hold the rise there: the summed window products times the envelope at
// the output's speed, less what the frames after this one bring at their later places, over
// what this frame brings. The envelope is the largest sample up to each block's end.
// The frame puts the rise out at its offset times the factor: its output holds its analysis
// moved on by the offset times the factor less one, and what it brings at each place is
// weighed by its analysis window where that moved analysis lies, not where its synthesis
// window is. Weighed as if the two met, a step after silence that started 250 frames behind
// the centre came in 2.5 dB loud at 2 x 1 and dipped 3 dB after it (the analysis window weighed
// its first milliseconds more and the later ones less than reckoned), and a 10 or 20 ms fade,
// held no lower than the frames before it would have held it, came in at the input's speed
// and reached half its level up to 5.4 and 8.5 ms early (2.4 ms at 1.5 x 1). A fade takes
// whatever gain holds it at the output's speed, up to 4. A step's edge the frames after it hold
// smeared, and a gain above the constant, where this frame alone holds the step, put an accent
// where the next frame comes in: a step takes up to the constant, or, where its moved
// analysis weighs it less than the unmoved windows would, up to what the constant gave it in
// those (kept under the constant there, a step 120 to 190 frames past the centre dipped).
// The clip's first frame (`firstFrame`) has no frames before it to stand in for: it takes no
// constant, and the summed products are those of the frames there are (firstFrameWeighsRise).
void CPhaseVocoderV3::liftUntilLaterFramesHoldRise (int outAt, bool firstFrame)
{
    const int n = frameLength, s = synthesisHop, a = analysisHop;
    const float* lifts = onsetLifts[0];
    float* lifted = liftedWindow[0];
    float envelope[ExpandedRise::blocks];
    int b = 0;
    const int kept = ExpandedRise::keepEnvelope (envelope, b, inputFrames[0], n, 0);
    // The envelope at a place of this frame's analysis: nothing before the frame, full after it.
    const auto level = [&] (float place) {
        if (! (place >= 0.0f))
            return 0.0f;
        return place < static_cast<float> (n) ? envelope[std::min (kept - 1, static_cast<int> (place) / b)] : 1.0f;
    };
    const float speed = static_cast<float> (a) / static_cast<float> (std::max (1, s));
    const float* wp = windowProduct[0];
    // This frame came out moved on by `moved`: its output at i holds its analysis at i - moved.
    const int start = n / 2 + onsetShift, moved = outAt - start;
    const float* aw = analysisWindow[0];
    const float* sw = synthesisWindow[0];
    constexpr float largestLift = 4.0f;
    for (int i = outAt; i < n; ++i)
    {
        const float constant = firstFrame ? 1.0f : std::max (lifts[i], overlapGain);
        const float here = kept > 0 && s > a ? level (static_cast<float> (i - moved)) : 0.0f;
        const int from = i - moved;
        const float own = from >= 0 && from < n ? aw[from] * sw[i] : 0.0f;
        const float mine = own * here;
        if (! (here > 0.01f) || ! (mine > 1e-6f))
        {
            lifted[i] *= constant;
            continue;
        }
        // The frame k hops on holds, at this place, its analysis k analysis hops further on.
        float total = 0.0f, later = 0.0f;
        for (int j = i % s; j < n && (! firstFrame || j <= i); j += s)
            total += wp[j];
        for (int k = 1; i - k * s >= 0; ++k)
            later += wp[i - k * s] * level (static_cast<float> (i - k * (s - a)));
        const float wanted = (total * level (static_cast<float> (start) + static_cast<float> (i - outAt) * speed) - later) / mine;
        const float limit = riseIsStep ? constant * std::max (1.0f, std::min (largestLift, wp[i] / own)) : largestLift;
        lifted[i] *= std::max (0.0f, std::min (limit, wanted));
    }
}

void CPhaseVocoderV3::synthesiseFrame (float** out, int c)
{
    const int n = frameLength, half = n / 2, s = synthesisHop;
    float* acc = overlapAddFrame (c, passThrough, (onsetLifted || riseFollowed) && ! passThrough ? liftedWindow[0] : nullptr);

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
        // The aux frames reach the accumulator's first frame only (its second stays silent),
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
