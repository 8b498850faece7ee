#include "engine/stretch/vocoder/CPhaseVocoderBase.h"

#include "engine/foundation/GenericRealFft.h"
#include "engine/stretch/vocoder/ExpandedRise.h"
#include "engine/stretch/vocoder/PhaseVocoderSteps.h"
#include "engine/stretch/vocoder/RiseLift.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

using namespace PhaseVocoderSteps;

namespace
{
/// Where the parabola through the log magnitudes of bin `top` and its two neighbours peaks,
/// in bins from `top` (within one bin; 0 where the three do not bend down).
float parabolaTopOffset (const float* mag, int top)
{
    const float below = std::log (mag[top - 1] + 1e-30f), at = std::log (mag[top] + 1e-30f);
    const float above = std::log (mag[top + 1] + 1e-30f), curve = below - 2.0f * at + above;
    return curve < 0.0f ? std::max (-1.0f, std::min (1.0f, 0.5f * (below - above) / curve)) : 0.0f;
}

/// The bin at the top of the lobe that `b` lies on: climbing from `b` towards its louder
/// neighbour while that is louder, within bins 1 to `last`.
int lobeTop (const float* mag, int b, int last)
{
    int top = b;
    while (top > 1 && top < last)
    {
        const int louder = mag[top - 1] > mag[top + 1] ? top - 1 : top + 1;
        if (! (mag[louder] > mag[top]))
            break;
        top = louder;
    }
    return top;
}

/// The spread of a rise's edge about a partial falls with the distance from it, to about 0.8 / d
/// of the partial's magnitude d bins off (a 440 Hz tone faded in over 5 ms, 4 x 4); this bound
/// leaves a margin over that. A weak peak above it is a partial of its own.
constexpr float edgeSpreadBound = 4.0f;

/// Whether a weak peak of magnitude `weak`, `distance` bins from its nearest strong peak of
/// magnitude `strong`, may be the spread of a rise's edge about that peak.
bool isEdgeSpread (float weak, float strong, int distance)
{
    return weak * static_cast<float> (distance) < edgeSpreadBound * strong;
}
/// The bins of one partial's lobe read its frequency within a bin, even along a fade that pulls
/// each reading towards its own bin (by up to half a bin measured); a neighbouring partial's
/// flank, where two lobes meet in one run of bins, reads its own partial two bins or more away.
constexpr float lobeReadingSpread = 1.0f;

/// Whether a flank peak reading `flank` (phase advance per hop, `bin` per bin) may belong to the
/// partial of the lobe top reading `top`.
bool readsLobePartial (float flank, float top, float bin)
{
    return ! (bin > 0.0f) || ! (std::fabs (flank - top) > lobeReadingSpread * bin);
}
} // namespace

//==============================================================================================
CFFT::CFFT (int size) : table (&vk())
{
    if (table->createFFT (&fft, size, 1, 0) != EngineStatus::Ok)
        fft = nullptr;
}

CFFT::~CFFT()
{
    // Through the table that made it: after the level is lowered, the current table refuses
    // an object of another level, which would then leak.
    if (fft != nullptr)
        table->destroyFFT (&fft);
}

//==============================================================================================
CPhaseVocoderBase::CPhaseVocoderBase() { initVectorLibrary (-1); }
CPhaseVocoderBase::~CPhaseVocoderBase() = default;

int CPhaseVocoderBase::countPeaksInState (TvkTransientState_t state) const noexcept
{
    int count = 0;
    for (int j = 0; j < peakCount; ++j)
        if (peakState[0][peakList[0][j]] == state)
            ++count;
    return count;
}

void CPhaseVocoderBase::setCutoffBin (int bin) noexcept { cutoffBin = std::max (1, std::min (bin, fftSize / 2)); }

void CPhaseVocoderBase::initShared (int n, int a, int s, float newRatio, int numChannels)
{
    frameLength = n;
    halfFrame = n / 2;
    analysisHop = a;
    synthesisHop = hopOutput = s;
    channels = numChannels;
    fftSize = nextPowerOfTwo (n);
    cutoffBin = frequencyLimitBin = fftSize / 2;
    hopCount = peakCount = phaseIndex = lastPhaseIndex = 0;
    identityBinMapping = false;

    const int m = fftSize, k = m / 2, c = channels;
    inputFrames.allocate (c, 2 * n, true);
    spectra.allocate (c, m + 1, true);
    outputAccumulator.allocate (c, 2 * n, true);
    analysisPhase.allocate (c, k + 1, true);
    synthesisPhase.allocate (c, k + 1, true);
    magnitudes.allocate (c, k + 1, true);
    magnitudeHistory.allocate (historyRows, k + 1, true);
    outputSpectrum.allocate (1, m, true);
    peakState.allocate (1, k + 1, true);
    currentPhase.allocate (1, k + 1, true);
    newPeakPhase.allocate (1, k + 1, true);
    regionFlux.allocate (1, k + 1, true);
    peakRotation.allocate (1, k + 1, true);
    peakCos.allocate (1, k + 1, true);
    peakSin.allocate (1, k + 1, true);
    instFrequency.allocate (1, k + 1, true);
    scratch.allocate (2, m, true);
    expectedAdvance.allocate (1, m, true);
    analysisWindow.allocate (1, n, true);
    synthesisWindow.allocate (1, n, true);
    windowProduct.allocate (1, n, true);
    normalisation.allocate (2, n, true);
    sinCosScratch.allocate (3, k + 1, true);
    cosine.allocate (1, n, true);
    peakPhaseWork.allocate (1, k + 1, true);
    // One spare slot behind each list: the peak scan may look one entry past the last.
    peakList.allocate (1, k + 2, true);
    binToPeak.allocate (1, k + 2, true);
    peakScratch.allocate (3, k + 4, true);  // row 0 candidates, row 1 displacements (read up to 3 past the cut-off), row 2 peaks to add
    frequencyDrift.allocate (8, k + 1, true);
    windowSkirt.allocate (1, m, true);
    analyticWork.allocate (2, m, true);
    skirtHop = skirtLength = 0;
    frameRepeats = 1;
    repeatsSinceFrame = driftHop = 0;

    fillCosineTable (cosine[0], scratch[0], scratch[1], n);
    scratch.clearFrames();  // the table borrowed both rows; every vocoder starts from clean ones
    fft.reset (new CFFT (m));
    ratio = pendingRatio = newRatio;
}

void CPhaseVocoderBase::resetShared()
{
    halfFrame = frameLength / 2;
    cutoffBin = frequencyLimitBin = fftSize / 2;
    analysisHop = synthesisHop = hopOutput = 0;
    hopCount = peakCount = phaseIndex = lastPhaseIndex = 0;
    repeatsSinceFrame = driftHop = 0;
    levelsCarried = false;
    riseInFrame = noQuietRise;
    riseFloor = 0.0f;
    riseOverFloor = riseSeen = noQuietRise;
    placedRiseLevel = 0.0f;
    riseLift = 1.0f;
    ratio = pendingRatio = 0.0f;  // the next setHops builds its windows afresh
    identityBinMapping = false;
    for (auto* b : { &inputFrames, &spectra, &outputAccumulator, &analysisPhase, &synthesisPhase, &magnitudes,
                     &magnitudeHistory, &instFrequency, &regionFlux, &peakRotation, &peakCos, &peakSin, &newPeakPhase,
                     &frequencyDrift })
        b->clearFrames();
    peakState.clearFrames();
    peakList.clearFrames();
    binToPeak.clearFrames();
    peakScratch.clearFrames();
}

//==============================================================================================
int CPhaseVocoderBase::runStep (float** in, float** out, int step)
{
    if (channels <= 0 || analysisHop <= 0)
        return hopOutput;
    int c = 0;
    const StepKind kind = decodeStep (step, channels, phaseIndex, lastPhaseIndex, c);
    if (kind == StepKind::TakeBlock && in != nullptr)
        takeInput (in, c);
    if (kind != StepKind::RunStage)
        return hopOutput;

    switch (phaseIndex)
    {
        case 0:
            if (in != nullptr)
                takeInput (in, c);
            analyseFrame (c);
            break;
        case 1:
        {
            const bool first = c == 0;
            analysePhaseAndMagnitude ({ spectra[c], currentPhase[0], magnitudes[c], analysisPhase[c], first ? instFrequency[0] : nullptr,
                                        expectedAdvance[0], first ? &magnitudeHistory : nullptr },
                                      fftSize / 2);
            afterPhaseAndMagnitude (c);
            break;
        }
        case 2:
            if (c == 0)
            {
                peakCount = pickPeaks();
                ++hopCount;
                measureFrequencyDrift();
            }
            break;
        case 3:
            if (c == 0 && lastPhaseIndex < phaseIndex)
            {
                moveSeenRiseBackAHop();
                riseInFrame = keepRiseOverFloorInPlace (quietRiseStart (riseFloor));
                if (riseInFrame != noQuietRise)
                    riseSeen = riseInFrame;
                riseLift = riseLevelLift (riseInFrame);
                if (riseInFrame != noQuietRise)
                    readRiseFrequencies();
                else
                    centreSweepReadings();
            }
            if (c == 0 && peakCount != 0 && lastPhaseIndex < phaseIndex)
                detectTransients();
            propagatePhases (c);
            break;
        default:
            synthesiseFrame (out, c);
            break;
    }
    lastPhaseIndex = phaseIndex;
    return hopOutput;
}

void CPhaseVocoderBase::takeInput (float** in, int c)
{
    pushBlock (inputFrames[c], in[c], frameLength, std::min (analysisHop, frameLength));
}

void CPhaseVocoderBase::analyseFrame (int c)
{
    analyseZeroPhase (*fft.get(), spectra[c], scratch[0], inputFrames[c], analysisWindow[0], frameLength, fftSize);
}

//==============================================================================================
// A cascade synthesises each analysed frame over several hops, and the frequency measured at a
// frame is the mean over the analysis hop that ends there. Held over the repeats, a moving
// partial's frequency would stand a hop and the repeats behind its place, and a vibrato's
// contour would run late by all but one of the stage hops. Carried on along its change
// since the frame before, the frequency of each hop is the one of the input it stands for.
//
// The change is that of each partial's frequency, read as the power-weighted mean of the
// frequencies its region's bins measure. A single bin will not do: a gliding partial pulls
// the frequency a bin off its centre reads towards that bin's own, by a share that grows with
// the glide, so one bin sees it move by less than it does (by a fifth over a 440 Hz vibrato
// of +-60 cents); over the region the pulls on either side cancel.
void CPhaseVocoderBase::measureFrequencyDrift()
{
    const int k = fftSize / 2, cutoff = std::min (cutoffBin, k);
    float* last = frequencyDrift[0];
    float* drift = frequencyDrift[1];
    float* power = frequencyDrift[2];
    float* weighted = frequencyDrift[3];
    float* lastLevel = frequencyDrift[4];
    const float* level = frequencyDrift[6];
    const float* inst = instFrequency[0];
    const float* mag = magnitudes[0];
    const int* mapping = binToPeak[0];
    if (frameRepeats <= 1 || peakCount == 0)
    {
        driftHop = 0;
        return;
    }
    vk().zero (power, k + 1);
    vk().zero (weighted, k + 1);
    // A run of a region's bins sums in registers, in the bins' order as through memory.
    int region = -1;
    float regionPower = 0.0f, regionWeighted = 0.0f;
    for (int i = 1; i < cutoff; ++i)
    {
        if (mapping[i] != region)
        {
            if (region >= 0)
            {
                power[region] = regionPower;
                weighted[region] = regionWeighted;
            }
            region = mapping[i];
            regionPower = power[region];
            regionWeighted = weighted[region];
        }
        const float e = mag[i] * mag[i];
        regionPower += e;
        regionWeighted += e * inst[i];
    }
    if (region >= 0)
    {
        power[region] = regionPower;
        weighted[region] = regionWeighted;
    }
    const bool before = driftHop == analysisHop;
    measureLevelDrift (power, before);
    // A change of more than two bins per hop is left out, fading in below, as one that no sung
    // or played sweep gives at the cascade's short hop (a 3.5 kHz vibrato of +-60 cents at 8 Hz
    // moves 1.7 bins per hop at its fastest); a bound of one bin per hop would hold that
    // vibrato back where it moves fastest.
    const float bin = twoPi * static_cast<float> (analysisHop) / static_cast<float> (fftSize);
    const float slow = 2.0f * bin, fast = 2.5f * bin;
    // One pass hands each bin its region's frequency and level. A region's bins mostly follow
    // one another, so each run of them reads its region once.
    region = -1;
    bool measured = false;
    float regionNow = 0.0f, regionLevel = 0.0f;
    for (int i = 1; i < cutoff; ++i)
    {
        const int b = mapping[i];
        if (b != region)
        {
            region = b;
            measured = power[b] > 0.0f;
            regionNow = measured ? weighted[b] / power[b] : 0.0f;
            regionLevel = level[b];
        }
        const float now = measured ? regionNow : inst[i];
        const float d = now - last[i];
        // Outside the fade the bound is exactly 1 or 0 (the rounded difference and quotient
        // keep their order), so only a change within it takes the division.
        const float size = std::fabs (d);
        const float trust = size <= slow ? 1.0f
                            : size >= fast ? 0.0f
                                           : std::max (0.0f, std::min (1.0f, (fast - size) / (fast - slow)));
        drift[i] = trust * d;
        last[i] = now;
        lastLevel[i] = regionLevel;
    }
    // Without a frame at this hop just before there is no change: cleared after the pass
    // rather than tested in it at every bin.
    const int above = std::max (1, cutoff);
    drift[0] = 0.0f;
    if (! before)
        vk().zero (drift + 1, above - 1);
    vk().zero (drift + above, k + 1 - above);
    moveFloats (last + above, inst + above, k + 1 - above);
    driftHop = analysisHop;
}

// A cascade's repeats of a frame stand for the input from its centre on, a repeat's share of
// the hop further each. Held at the magnitudes the frame measured at its centre, the level would
// step once per analysed frame and stand (repeats - 1) / (2 repeats) of a hop late on the whole:
// tremolos and fades would lag, while clicks and steps, which the onset rules place, would not.
// So the repeats carry each partial's level on along its change since the frame before, as
// they carry its frequency. The level is that of the partial's region (the root of its power),
// which a partial that moves across the bins keeps.
// A change of more than 2 dB per hop is bounded there: the hop is short against the window,
// whose level moves that fast only where a sound rises out of quiet or a region's peak moved to
// another partial (a bound of 1 dB would still hold a 40 ms fade-in back). Past a rise out of
// quiet the repeats take the larger of the carried level and riseLevelLift's, which stands in
// for the quiet the window still holds; where the rules for such a rise follow its envelope,
// they set the repeats' level themselves.
void CPhaseVocoderBase::measureLevelDrift (const float* power, bool before)
{
    const float* last = frequencyDrift[4];
    float* change = frequencyDrift[5];
    float* now = frequencyDrift[6];
    const int* peaks = peakList[0];
    constexpr float largest = 0.23f;  // 2 dB
    for (int p = 0; p < peakCount; ++p)
    {
        const int b = peaks[p];
        now[b] = 0.5f * std::log (power[b] + 1e-30f);
        change[b] = before ? std::max (-largest, std::min (largest, now[b] - last[b])) : 0.0f;
    }
}

// The gains go into the peaks' rotations (peakCos, peakSin), which every bin of a region and
// every channel take: an onset's peak and a held one keep theirs.
bool CPhaseVocoderBase::carryRepeatLevels (bool allowed, float lift)
{
    levelsCarried = false;
    if (! allowed || frameRepeats <= 1 || driftHop != analysisHop || repeatsSinceFrame == 0 || peakCount == 0)
        return false;
    const float share = static_cast<float> (std::min (repeatsSinceFrame, frameRepeats - 1)) / static_cast<float> (frameRepeats);
    const float* change = frequencyDrift[5];
    const int* peaks = peakList[0];
    const TvkTransientState_t* states = peakState[0];
    float* cs = peakCos[0];
    float* sn = peakSin[0];
    for (int p = 0; p < peakCount; ++p)
    {
        const int b = peaks[p];
        if (states[b] != Stationary && states[b] != PostOnset)
            continue;
        const float carried = change[b] != 0.0f ? std::exp (share * change[b]) : 1.0f;
        const float gain = lift > 1.0f ? std::max (lift, carried) : carried;
        cs[b] *= gain;
        sn[b] *= gain;
    }
    levelsCarried = true;
    return true;
}

// The drift carries a peak's reading on from the middle of the hop it was measured over. A
// partial that sweeps is read there only while it moves little within the frame: the faster it
// moves, the more each bin's phase step reads the bin's own frequency rather than the partial's
// (the frame holds the sweep as a smear whose bins each hold the partial as it passed them).
// A bin reads the partial's frequency in the middle of the hop plus a share of its own distance
// from there, the same share for its neighbours, so the peak and its louder neighbour give the
// share. The distance is half the partial's change over the hop plus the peak's distance from
// where the partial lies at the frame's centre. Taken as it was read, the reading of a 3.5 kHz
// partial of a +-60 cent vibrato at 2.75 Hz stood 0.38 of a hop late and ran on ahead, the
// 440 Hz partial's little: the high partial led by 5.8 ms at 4 x 4 (1.4 ms in input time),
// 4.1 ms at 4 x 2, 2.2 ms at 2 x 4.
// A peak that moves fast may stay on the flank a bin off its loudest (moveToLoudestBins), and
// reads a share of that bin further on: without it the high partial still led by 1.2 to 1.7 ms,
// its contour rippling at the stage hops by 4 % of its swing (1 % with it). That distance is
// taken from the top of the magnitudes' parabola about the loudest of the two bins, and only
// where the share is large: a partial that moves little sits a bin off its loudest by choice,
// its share is small and uncertain, and times that bin it put a lone 440 Hz vibrato 1.8 ms
// early at 3 x 3. A frame that rises out of quiet reads its peaks pulled by the rise, not by a
// sweep (readRiseFrequencies): taken back so, a 440 Hz note fading in over hiss came in 2.1 ms
// late at 4 x 4.
void CPhaseVocoderBase::centreSweepReadings()
{
    if (frameRepeats <= 1 || driftHop != analysisHop)
        return;
    constexpr float largeShare = 0.25f;
    const int k = fftSize / 2;
    const float* drift = frequencyDrift[1];
    const float* expected = expectedAdvance[0];
    const float* mag = magnitudes[0];
    const int* peaks = peakList[0];
    float* inst = instFrequency[0];
    for (int p = 0; p < peakCount; ++p)
    {
        const int b = peaks[p];
        if (b < 2 || b >= k - 1 || drift[b] == 0.0f)
            continue;
        const int o = mag[b - 1] > mag[b + 1] ? b - 1 : b + 1;
        const float share = (inst[b] - inst[o]) / (expected[b] - expected[o]);
        if (! (share > 0.0f))
            continue;
        const int top = mag[o] > mag[b] ? o : b;
        float offset = 0.0f;
        if (share >= largeShare && top < k)
            offset = expected[b] - expected[top] - parabolaTopOffset (mag, top) * expected[1];
        inst[b] -= std::min (1.0f, share) * (offset + 0.5f * drift[b]);
    }
}

void CPhaseVocoderBase::updateWindowProduct (int n)
{
    moveFloats (windowProduct[0], analysisWindow[0], n);
    vk().multiplyInPlace (windowProduct[0], synthesisWindow[0], n);
}

int CPhaseVocoderBase::keepRiseEnvelopeFrom (float* envelope, int start)
{
    const int n = frameLength, from = std::max (0, std::min (n, n / 2 + start));
    if (reachesFullAt (start) < n / stepRiseFraction)
        return ExpandedRise::keepBlockEnvelope (envelope, inputFrames[0], n, from);
    return ExpandedRise::keepRunningEnvelope (envelope, analyticMagnitude (0), n, from);
}

const float* CPhaseVocoderBase::analyticMagnitude (int c)
{
    PhaseVocoderSteps::analyticMagnitude (*fft.get(), analyticWork[0], analyticWork[1], inputFrames[c], frameLength, fftSize);
    return analyticWork[0];
}

//==============================================================================================
// A cascade's repeats of a frame stand for the input from its centre on, one stage hop of the
// output each, but they all hold the level the frame's window gathers. Past a rise out of quiet
// the window still reaches back into the quiet: the frames from the one that starts the rise on
// held it at up to half its level, and so did their repeats, over the window's whole span
// stretched by the factor. A tone after silence dipped by 1.5 to 2.7 dB 10 to 30 ms after its
// place (2 x 4 to 4 x 4), a fade-in of 10 ms as much once faded. The repeats take the input's
// level over the hops they stand for (from half a hop before the centre, or from the rise's
// start, to a hop and a half after it) against the level the window holds there, bounded and
// never lowered. The window's weight counts as its cube: a frame whose rise lies far back holds
// the sound whole about its centre, where its synthesis weighs most, and lifted by the square
// of the window's share it put a 1.3 dB accent on a step 40 ms in (3 x 4).
float CPhaseVocoderBase::riseLevelLift (int start) const
{
    if (frameRepeats <= 1 || start == noQuietRise)
        return 1.0f;
    const int n = frameLength, a = analysisHop;
    const int from = n / 2 + std::max (-a / 2, start), to = n / 2 + a + a / 2;
    if (from >= to || to > n)
        return 1.0f;
    const float* x = inputFrames[0];
    const float* w = analysisWindow[0];
    double windowed = 0.0, weights = 0.0, local = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const double ww = static_cast<double> (w[i]) * w[i] * w[i];
        windowed += ww * x[i] * x[i];
        weights += ww;
    }
    for (int i = from; i < to; ++i)
        local += static_cast<double> (x[i]) * x[i];
    if (! (windowed > 0.0))
        return 1.0f;
    const double lift = std::sqrt ((local / (to - from)) / (windowed / weights));
    return static_cast<float> (std::max (1.0, std::min (static_cast<double> (RiseLift::largestLift), lift)));
}

// In a frame that rises out of quiet the window holds the sound over part of its span only, and
// that part's centre moves by less than a hop from frame to frame: a bin off a partial reads its
// frequency pulled towards its own, by the share the centre lags (the loudest bin of a 440 Hz
// tone after silence read 434 Hz over the frames whose window held the rise). A cascade carries
// that frequency over all the repeats of the frame, which then beat against the frames before
// and after. The magnitudes do not move so: a real window's transform has an even magnitude
// whatever part of the window the sound fills, so the top of the parabola through the log
// magnitudes about the peak lies on the partial's frequency. The peak takes that frequency
// when it lies within a bin and a half of the peak's, and keeps what its reading was pulled
// by (riseFrequencyPull): the frame holds its partial with that phase, turned by the pull
// against the frame before, and the frame's first hop turns by it once more, so that the
// partial goes on in phase from the frames before. Read from the peak and its neighbour's
// phase steps instead (as if each bin's pull grew with its distance from the partial), the
// partials of a harmonic note after silence came out each a little off its frequency, and the
// repeats of the frames whose window held the rise beat against each other: the note came in
// 1.5 to 2 dB low for its first 100 ms (4 x 4).
// The frame's weak peaks (10 dB or more under its loudest) are mostly the spread of the rise's
// edge, not partials: rotated each at its own frequency over the repeats, they rebuilt the edge
// out of place and beat against the tone (a 440 Hz tone after silence swung by up to 1.4 dB
// over its first 40 ms, 3 x 3 to 4 x 4; with only those 20 dB under merged, still 0.7 dB at
// 2 x 4 and 4 x 2). Their bins follow the nearest strong peak, so that each repeat holds the
// frame's sound as its analysis has it. A weak peak that stands above what the edge's spread
// of that strong peak reaches at its distance (isEdgeSpread) is a partial, and keeps its own
// frequency: a harmonic note whose upper partials lay 10 dB under its first (the formant stage
// brings a note so at pitch 4), with those partials turned at the first one's frequency, came
// in 2 dB low for its first 50 ms (4 x 4).
void CPhaseVocoderBase::readRiseFrequencies()
{
    if (frameRepeats <= 1 || ! followsCascadeRises)
        return;
    float* inst = instFrequency[0];
    float* pull = frequencyDrift[riseFrequencyPull];
    const int* peaks = peakList[0];
    const float* mag = magnitudes[0];
    const float* expected = expectedAdvance[0];
    const int k = fftSize / 2, cutoff = std::min (cutoffBin, k);
    const float bin = expected[1];
    const float weak = 0.3f * loudestPeak (peaks, 0, peakCount, mag);
    vk().zero (pull, k + 1);
    for (int p = 0; p < peakCount; ++p)
    {
        const int b = peaks[p];
        if (b < 2 || b >= k - 1)
            continue;
        const int o = mag[b - 1] > mag[b + 1] ? b - 1 : b + 1;
        const int top = mag[o] > mag[b] ? o : b;
        const float partial = expected[top] + parabolaTopOffset (mag, top) * bin;
        if (std::fabs (partial - expected[b]) < 1.5f * bin && std::isfinite (inst[b]))
        {
            pull[b] = inst[b] - partial;
            inst[b] = partial;
        }
    }

    // The nearest strong peak of each weak one: the strong one below it, then the nearer of
    // that and the one above.
    int* nearest = peakScratch[0];
    int below = -1;
    for (int p = 0; p < peakCount; ++p)
    {
        const int b = peaks[p];
        below = mag[b] >= weak ? b : below;
        nearest[b] = below;
    }
    int above = -1;
    for (int p = peakCount - 1; p >= 0; --p)
    {
        const int b = peaks[p];
        if (mag[b] >= weak)
            above = b;
        else if (nearest[b] < 0 || (above >= 0 && above - b < b - nearest[b]))
            nearest[b] = above;
    }
    int* mapping = binToPeak[0];
    for (int i = 1; i < cutoff; ++i)
    {
        const int b = mapping[i];
        if (b < cutoff - 1 && mag[b] < weak && nearest[b] >= 0 && isEdgeSpread (mag[b], mag[nearest[b]], std::abs (b - nearest[b])))
            mapping[i] = nearest[b];
    }
    joinLobePeaks();
}

// A frame whose window holds a rise only in part reads a partial's lobe wider than a steady
// frame does (along a slow rise the lobe of a tone growing across the window broadens further),
// and each of its bins reads a frequency pulled towards its own, so the peak rules may make
// several bins of one lobe peaks of their own (below a 64th of the bins every candidate is
// one). Each would then turn by its own rotation over the frames that follow, from phases that
// hold the lobe's shape only in the frame that set them: the lobe's bins drift apart and the
// overlap-add cancels the partial, the more audibly the more of a note's level it carries. The
// window cannot tell the peaks of one lobe apart: a peak on the flank of a louder bin's lobe
// belongs to that lobe's partial, so its bins, and the weak peaks' bins that followed it,
// follow the peak at the lobe's top, and the lobe turns as one. Peaks of two lobes stay apart
// even where they lie in neighbouring bins, and each partial keeps its own rotation.
void CPhaseVocoderBase::joinLobePeaks (bool slowRise)
{
    const int cutoff = std::min (cutoffBin, fftSize / 2);
    const float* mag = magnitudes[0];
    const int* peaks = peakList[0];
    int* mapping = binToPeak[0];
    int* follows = peakScratch[1];
    const float* reading = instFrequency[0];
    const float bin = expectedAdvance[0][1];
    // The peak beside `b` away from its lobe's top, where that peak reads another partial than
    // the top's, and `b` reads nearer it; `b` otherwise.
    const auto valleyFollows = [&] (int b, int top) {
        const int away = b + (b > top ? 1 : -1);
        const bool otherPartial = away >= 1 && away < cutoff - 1 && mapping[away] == away && ! readsLobePartial (reading[away], reading[top], bin);
        return otherPartial && std::fabs (reading[b] - reading[away]) < std::fabs (reading[b] - reading[top]) ? away : b;
    };
    for (int p = 0; p < peakCount; ++p)
    {
        const int b = peaks[p];
        const int top = b >= 1 && b < cutoff - 1 ? lobeTop (mag, b, cutoff - 1) : b;
        // A top that is its own peak turns by its own rule, so no lobe follows another's flank;
        // nor does a flank whose reading lies a partial's spacing from the top's.
        follows[b] = mapping[top] == top && (! slowRise || readsLobePartial (reading[b], reading[top], bin)) ? top : b;
        // A flank that reads neither belongs to the valley between two lobes: it follows the
        // peak beside it on the far side, of the other partial, where that one reads nearer.
        if (slowRise && follows[b] == b && top != b)
            follows[b] = valleyFollows (b, top);
    }
    for (int i = 1; i < cutoff; ++i)
        mapping[i] = follows[mapping[i]];
}

float CPhaseVocoderBase::repeatDrift (bool freshHop) noexcept
{
    repeatsSinceFrame = freshHop ? 0 : repeatsSinceFrame + 1;
    if (frameRepeats <= 1 || driftHop != analysisHop)
        return 0.0f;
    const int j = std::min (repeatsSinceFrame, frameRepeats - 1);
    return (static_cast<float> (j) + 0.5f * static_cast<float> (frameRepeats - 1)) / static_cast<float> (frameRepeats);
}

void CPhaseVocoderBase::advancePeakPhases (float* next, float r, bool freshHop, float drift)
{
    float* change = frequencyDrift[1];
    float* pull = frequencyDrift[riseFrequencyPull];
    TvkTransientState_t* states = peakState[0];
    const int* peaks = peakList[0];
    const float* analysis = analysisPhase[0];
    const float* synthesis = synthesisPhase[0];
    float* inst = instFrequency[0];
    const float* expected = expectedAdvance[0];
    const float* mag = magnitudes[0];
    float strongest = -1.0f;  // worked out at the first onset peak
    for (int p = 0; p < peakCount; ++p)
    {
        const int b = peaks[p];
        const float s = synthesis[b];
        if (states[b] == Onset && freshHop)
        {
            // The onset restarts the peak from its analysis phase. A partial keeps the
            // frequency its frame measured: a cascade's repeats after the onset go on with it,
            // since carried on by the phase step of the restart they would stand out of phase
            // with the onset's own frame and cancel it. The weak peaks about it are the spread
            // of the onset's edge: carried on in phase they would rebuild the edge on each
            // repeat into a swell, so they keep the restart's step.
            if (strongest < 0.0f)
                strongest = loudestPeak (peaks, 0, peakCount, mag);
            if (! followsCascadeRises || mag[b] < 0.1f * strongest)
                inst[b] = wrapToPi (analysis[b] - s - expected[b]) + expected[b];
            next[p] = analysis[b];
            pull[b] = 0.0f;
            // What came before the onset says nothing of how the new sound moves.
            change[b] = 0.0f;
            frequencyDrift[5][b] = 0.0f;
        }
        else
        {
            if (states[b] == Onset)
                states[b] = Stationary;
            next[p] = (inst[b] + drift * change[b]) * r + s + pull[b];
            pull[b] = 0.0f;
        }
        // A running phase that left the numbers would stay lost for the rest of the stream
        // and silence every later frame: the peak starts again from its analysis phase.
        if (! std::isfinite (next[p]))
        {
            inst[b] = expected[b];
            next[p] = std::isfinite (analysis[b]) ? analysis[b] : 0.0f;
        }
    }
    if (freshHop)
        advanceHarmonicFamily (next, r);
}

namespace
{
/// A peak within 30 dB of the frame's loudest counts for a family, and has a lobe of its own
/// over the edge spread of a rise.
constexpr float familyPeakShare = 0.03f;

/// The largest magnitude among the peaks under bin `limit`.
float loudestPeakBelow (const int* peaks, int peakCount, const float* mag, int limit)
{
    float loudest = 0.0f;
    for (int p = 0; p < peakCount; ++p)
        if (peaks[p] < limit)
            loudest = std::max (loudest, mag[peaks[p]]);
    return loudest;
}

// The peaks that count for a harmonic family (below the cut-off, within 30 dB of the loudest,
// with a finite advance): their advances and energies, the loudest three first. Returns how
// many; `total` gets their summed energy.
int gatherFamilyPeaks (const int* peaks, int peakCount, int cutoff, const float* mag, const float* inst, float* advance,
                       float* energy, double& total)
{
    const float loudest = loudestPeakBelow (peaks, peakCount, mag, cutoff - 1);
    int count = 0;
    total = 0.0;
    for (int p = 0; p < peakCount; ++p)
        if (peaks[p] < cutoff - 1 && mag[peaks[p]] >= familyPeakShare * loudest && mag[peaks[p]] > 0.0f && std::isfinite (inst[peaks[p]]))
        {
            advance[count] = inst[peaks[p]];
            energy[count] = mag[peaks[p]] * mag[peaks[p]];
            total += energy[count];
            int q = count++;
            if (q >= 3 && energy[q] > energy[2])
            {
                std::swap (advance[q], advance[2]);
                std::swap (energy[q], energy[2]);
                q = 2;
            }
            for (; q > 0 && q < 3 && energy[q] > energy[q - 1]; --q)
            {
                std::swap (advance[q], advance[q - 1]);
                std::swap (energy[q], energy[q - 1]);
            }
        }
    return count;
}

// The family's fundamental (an advance per hop), or 0 where none holds the family: one of the
// loudest peaks' advance over a whole number, refined over the peaks that lie on its multiples;
// of those that hold nearly all the frame's energy, the one holding most (a fundamental an
// octave down holds as much, and moves the same).
float familyFundamental (const float* advance, const float* energy, int count, double total, float bin)
{
    const double needed = 0.75 * total;
    float fundamental = 0.0f;
    double share = 0.0;
    for (int t = 0; t < 3; ++t)
    {
        constexpr int largestNumber = 12;
        for (int j = 1; j <= largestNumber; ++j)
        {
            float f0 = advance[t] / static_cast<float> (j);
            if (! (f0 >= 6.0f * bin))
                break;
            const float near = std::min (1.5f * bin, 0.1f * f0);
            for (int round = 0; round < 3; ++round)
            {
                const float perNumber = 1.0f / f0;
                double held = 0.0, missed = 0.0, weighted = 0.0, squares = 0.0;
                uint64_t numbers = 0;
                for (int q = 0; q < count && missed <= total - needed; ++q)
                {
                    const float h = std::floor (advance[q] * perNumber + 0.5f);
                    if (h < 1.0f || std::fabs (advance[q] - h * f0) > near)
                    {
                        missed += energy[q];
                        continue;
                    }
                    held += energy[q];
                    weighted += static_cast<double> (energy[q]) * h * advance[q];
                    squares += static_cast<double> (energy[q]) * h * h;
                    numbers |= uint64_t { 1 } << std::min (63, static_cast<int> (h));
                }
                int distinct = 0;
                for (; numbers != 0; numbers &= numbers - 1)
                    ++distinct;
                if (distinct < 3 || held < needed)
                    break;
                if (round == 2 && held > share * 1.01)
                {
                    share = held;
                    fundamental = f0;
                }
                f0 = static_cast<float> (weighted / squares);
            }
        }
    }
    return fundamental;
}
} // namespace

// While a frame's window holds a sound that rose out of quiet over part of its span only, the
// phase advance a peak measures is off: the sound's centre in the window moves by less than a
// hop, and the peaks lie on the flanks of their partials, each by its own share. A peak's
// rotation grows by its advance times the factor less one, so each frame's error stays in the
// rotation |r - 1| times over, under compression as under expansion, and the partials of a
// harmonic tone would leave the rise each turned by its own angle, for good: the waveform, and
// with it the peak level, would change with where the rise met the frame grid. The partials of
// one harmonic family advance here by their number times the family's fundamental, read from
// all of them: whatever error that reading has shifts the whole tone in time, and keeps its
// waveform.
void CPhaseVocoderBase::advanceHarmonicFamily (float* next, float r)
{
    if (frameRepeats > 1 || riseInFrame == noQuietRise || r == 1.0f)
        return;
    if ((peakCount < 3 || ! advanceFamilyPeaks (next, r)) && goesOnFromPlacedRise())
        advanceByLobeTops (next, r);
}

bool CPhaseVocoderBase::advanceFamilyPeaks (float* next, float r)
{
    const int cutoff = std::min (cutoffBin, fftSize / 2);
    const int* peaks = peakList[0];
    const float* inst = instFrequency[0];
    const float bin = expectedAdvance[0][1];
    float* advance = frequencyDrift[2];
    float* energy = frequencyDrift[3];
    double total = 0.0;
    const int count = gatherFamilyPeaks (peaks, peakCount, cutoff, magnitudes[0], inst, advance, energy, total);
    if (count < 3)
        return false;
    const float fundamental = familyFundamental (advance, energy, count, total, bin);
    if (fundamental == 0.0f)
        return false;
    const TvkTransientState_t* states = peakState[0];
    const float near = std::min (1.5f * bin, 0.1f * fundamental);
    for (int p = 0; p < peakCount; ++p)
    {
        const int b = peaks[p];
        if (b >= cutoff - 1 || states[b] == Onset || ! std::isfinite (inst[b]))
            continue;
        const float h = std::floor (inst[b] / fundamental + 0.5f);
        if (h < 1.0f || std::fabs (inst[b] - h * fundamental) > near)
            continue;
        next[p] += (r - 1.0f) * (h * fundamental - inst[b]);
        // The onset's frame was moved in time by turning each bin by its own frequency: the
        // partial goes on from where its own frequency moves it.
        if (shiftedOnsets != nullptr && shiftedOnsets[b] == hopCount - 1)
            next[p] += (h * fundamental / bin - static_cast<float> (b)) * onsetShiftSlope;
    }
    return true;
}

// Where no harmonic family holds a frame that goes on from a rise an earlier frame placed,
// each loud peak advances by the frequency at the top of its lobe, read from the lobe's
// magnitudes, in place of its own phase reading. The lobe of a tone is the transform of the window times the tone's envelope,
// a real product, so its magnitudes stand even about the tone's frequency however the rise
// fills the window, while a bin off that frequency reads its phase step pulled towards its
// own, by a share that changes from frame to frame as the rise fills the window. Turned by its
// own reading, a lone tone between two bins would stand at another angle in each frame over
// the rise, and a peak on the lobe's flank at yet another: the overlapping frames would cancel
// the tone for as long as the rise stays in their windows. A peak on a lobe's flank takes the
// lobe's top, so the lobe turns as one, unless it reads a neighbouring partial's frequency
// (two lobes met in one run of bins): it keeps its own reading.
void CPhaseVocoderBase::advanceByLobeTops (float* next, float r)
{
    const int last = std::min (cutoffBin, fftSize / 2) - 1;
    const int* peaks = peakList[0];
    const float* inst = instFrequency[0];
    const float* mag = magnitudes[0];
    const float bin = expectedAdvance[0][1];
    const TvkTransientState_t* states = peakState[0];
    const float loudest = loudestPeakBelow (peaks, peakCount, mag, last);
    for (int p = 0; p < peakCount; ++p)
    {
        const int b = peaks[p];
        if (b < 1 || b >= last || states[b] == Onset || ! std::isfinite (inst[b]) || ! (mag[b] >= familyPeakShare * loudest))
            continue;
        const int top = lobeTop (mag, b, last);
        if (top < 1 || top >= last)
            continue;
        const float centre = static_cast<float> (top) + parabolaTopOffset (mag, top);
        if (! readsLobePartial (inst[b], centre * bin, bin))
            continue;
        next[p] += (r - 1.0f) * (centre * bin - inst[b]);
        if (shiftedOnsets != nullptr && shiftedOnsets[b] == hopCount - 1)
            next[p] += (centre - static_cast<float> (b)) * onsetShiftSlope;
    }
}

void CPhaseVocoderBase::lockRotations (const float* peakPhases)
{
    lockPeakRotations ({ analysisPhase[0], newPeakPhase[0], peakPhaseWork[0], peakRotation[0], peakSin[0], peakCos[0], &sinCosScratch },
                       peakList[0], peakPhases, peakCount);
}

float* CPhaseVocoderBase::overlapAddFrame (int c, bool passThrough, const float* window)
{
    float* frame = outputSpectrum[0];
    const int k = fftSize / 2;
    if (passThrough && cutoffBin < k)
    {
        // The output resampler is about to raise the pitch and keeps no filter of its own:
        // the unchanged frame must still stop at the cut-off, as a resynthesised one does, or
        // everything above it folds back below half the sample rate at full level.
        moveFloats (frame, spectra[c], 2 * cutoffBin);
        frame[1] = 0.0f;
        vk().zero (frame + 2 * cutoffBin, fftSize - 2 * cutoffBin);
        fft->inverse (frame, frame);
    }
    else if (passThrough)
        fft->inverse (frame, spectra[c]);
    else
        fft->inverse (frame, frame);
    float* acc = outputAccumulator[c];
    overlapAddZeroPhase (acc, frame, window != nullptr ? window : synthesisWindow[0], frameLength, fftSize);
    return acc;
}

void CPhaseVocoderBase::emitHop (float** out, int c)
{
    const int n = frameLength;
    float* acc = outputAccumulator[c];
    if (out != nullptr && out[c] != nullptr)
        moveFloats (out[c], acc, std::min (hopOutput, 2 * n));
    // The overlap-add reaches the accumulator's first frame only: its second stays silent.
    shiftLeftKeeping (acc, n, hopOutput, n);
}
