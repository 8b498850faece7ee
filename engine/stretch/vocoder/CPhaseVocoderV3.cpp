// CPhaseVocoderV3: set-up and reset, the analysis stages, the lifts of the frames about a rise
// out of quiet, and the synthesis. The other stages live in files named for them (see the
// overview in CPhaseVocoderV3.h).

#include "engine/stretch/vocoder/CPhaseVocoderV3.h"

#include "engine/stretch/vocoder/PhaseVocoderSteps.h"
#include "engine/stretch/cores/SampleGuard.h"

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
