/*
 * Stretches time by moving overlapping spectral frames from one hop size to another while keeping
 * their phases continuous. processHop runs one stage for one channel per call: analysis, phase and
 * magnitude, peak picking, phase propagation, then synthesis into an accumulator. Peaks, onsets
 * and rotations come from channel 0 and are reused by the others, so channel 0 has to go first.
 * outputSpectrum is a single buffer for all channels, so a channel's synthesis must follow its own
 * propagation before another channel propagates. Set-up runs init, reset, then setHops, which
 * builds the windows.
 */
#include "engine/stretch/CPhaseVocoderV3mobile.h"
#include "engine/foundation/VectorKernelTable.h"
#include "engine/stretch/PhaseVocoderSteps.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace PhaseVocoderSteps;

namespace
{
const VectorKernelTable& vk() { return VectorKernelTable::get(); }

// The check lets reset run before init, when the buffers have no channels yet.
template <typename T>
void zeroAll (CTBuffer<T>& b)
{
    if (b.getNumChannels() > 0)
        b.clearFrames();
}
} // namespace

CPhaseVocoderV3mobile::CPhaseVocoderV3mobile() { initVectorLibrary (-1); }
CPhaseVocoderV3mobile::~CPhaseVocoderV3mobile() = default;

// The lower limit of 1 matters because pickPeaks uses cutoff - 1 as a bin number. init and reset
// put the cut-off back to the top, so it is set after them.
void CPhaseVocoderV3mobile::setCutoffBin (int bin) noexcept
{
    cutoffBin = std::max (1, std::min (bin, fftSize / 2));
}

// Allocates storage but fills neither the windows nor the normalisation. The hops and factor
// stored here would make setHops return early or keep the empty window, so reset has to come
// between the two.
int CPhaseVocoderV3mobile::init (int n, int a, int s, float newRatio, int numChannels)
{
    frameLength = n;
    halfFrame = n / 2;
    analysisHop = a;
    synthesisHop = hopOutput = s;
    channels = numChannels;
    fftSize = 1;
    // The smallest power of two not below the frame: 1000 gives 1024, and 1024 stays as it is.
    while (fftSize < n)
        fftSize <<= 1;
    const int m = fftSize, k = m / 2;
    cutoffBin = frequencyLimitBin = k;
    hopCount = peakCount = phaseIndex = lastPhaseIndex = 0;
    identityBinMapping = false;

    inputFrames.allocate (channels, 2 * n, true);
    spectra.allocate (channels, m + 1, true);
    outputAccumulator.allocate (channels, 2 * n, true);
    analysisPhase.allocate (channels, k + 1, true);
    synthesisPhase.allocate (channels, k + 1, true);
    magnitudes.allocate (channels, k + 1, true);
    outputSpectrum.allocate (1, m, true);
    peakState.allocate (1, k, true);
    channel0AnalysisPhase.allocate (1, k + 1, true);
    channel0SynthesisPhase.allocate (1, k + 1, true);
    magnitudeHistory.allocate (historyRows, k + 1, true);
    currentPhase.allocate (1, k + 1, true);
    newPeakPhase.allocate (1, k + 1, true);
    regionFlux.allocate (1, k, true);
    peakRotation.allocate (1, k, true);
    peakCos.allocate (1, k, true);
    peakSin.allocate (1, k, true);
    instFrequency.allocate (1, k, true);
    scratch.allocate (2, m, true);
    expectedAdvance.allocate (1, m, true);
    analysisWindow.allocate (1, n, true);
    synthesisWindow.allocate (1, n, true);
    normalisation.allocate (1, n, true);
    sinCosScratch.allocate (3, k, true);
    cosine.allocate (1, n, true);
    peakPhaseWork.allocate (1, k, true);
    // One entry more than the bins: the lists end with a sentinel.
    peakList.allocate (1, k + 1, true);
    binToPeak.allocate (1, k + 1, true);
    peakScratch.allocate (2, k + 1, true);

    fillCosineTable (cosine[0], scratch[0], scratch[1], n);
    // The scratch rows served as workspace for the cosine table and are returned to zero.
    vk().zero (scratch[0], m);
    vk().zero (scratch[1], m);

    auto* transform = new CFFT (m);
    fft.reset (transform);
    ratio = pendingRatio = newRatio;
    return 0;
}

// Keeps the allocation, frame length and FFT size, and clears the signal history. With analysisHop
// at 0, processHop does nothing until setHops is called.
void CPhaseVocoderV3mobile::reset()
{
    halfFrame = frameLength / 2;
    cutoffBin = frequencyLimitBin = fftSize / 2;
    analysisHop = synthesisHop = hopOutput = hopCount = peakCount = phaseIndex = lastPhaseIndex = 0;
    ratio = pendingRatio = 0.0f;  // the next setHops builds its windows afresh
    identityBinMapping = false;
    for (auto* b : { &inputFrames, &spectra, &outputAccumulator, &analysisPhase, &synthesisPhase, &magnitudes,
                     &outputSpectrum, &channel0AnalysisPhase, &channel0SynthesisPhase, &magnitudeHistory,
                     &currentPhase, &newPeakPhase, &regionFlux, &peakRotation, &peakCos, &peakSin, &instFrequency,
                     &scratch, &sinCosScratch, &peakPhaseWork })
        zeroAll (*b);
    zeroAll (peakState);
    zeroAll (peakList);
    zeroAll (binToPeak);
    zeroAll (peakScratch);
}

// After a frame is added, accumulator position i holds that frame's sample i, the previous frame's
// sample i + s, and so on. f sums the window products of these samples: for n = 1024, s = 256 and
// i = 100 they are 100, 356, 612 and 868. synthesisHop and both windows must be up to date
// beforehand.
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
        // The first half stores the plain reciprocal of the sum, the second half this frame's
        // share of it. A sum of zero, or a tiny one in the second half, gives 1 so that no
        // division blows up.
        if (i <= n / 2)
            norm[i] = f > 0.0 ? static_cast<float> (1.0 / f) : 1.0f;
        else
            norm[i] = f < 1e-6 ? 1.0f : static_cast<float> (aw[i] * sw[i] / f);
    }
}

// Unchanged hops return at once, and a new factor passed with them is then ignored.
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
    // The window changes only when the factor crosses 1.5, or on the first call after reset: 1.2
    // to 1.4 keeps the squared Hamming window, 1.4 to 1.6 builds the cubed, narrower one.
    if ((newBelow && ! currentBelow) || (! newBelow && ! currentAbove))
    {
        const int power = newBelow ? 2 : 3;
        float* w = analysisWindow[0];
        for (int i = 0; i < n; ++i)
        {
            const double h = 0.53836 - 0.46164 * std::cos (2.0 * 3.14159265358979323846 * i / (n - 1));
            w[i] = static_cast<float> (std::pow (h, power));
        }
    }
    std::copy_n (analysisWindow[0], n, synthesisWindow[0]);

    // Samples already in the accumulator keep their level: the old normalisation is
    // undone and the new one applied.
    const bool running = hopCount != 0;
    // Has to precede computeNormalisation, which overwrites the old values needed here.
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

    // While hops are running, the new factor waits until propagatePhases has used the old one once
    // more, because the accumulator was last shifted by the old synthesis hop. Before the first
    // hop it applies at once.
    pendingRatio = newRatio;
    analysisHop = a;
    frameLength = n;
    if (hopCount == 0)
        ratio = pendingRatio;
}

// Returns the synthesis hop whether or not a stage ran. A take-block step only queues input,
// without analysing it.
int CPhaseVocoderV3mobile::processHop (float** in, float** out, int step)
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
            computePhaseAndMagnitude (c);
            break;
        case 2:
            if (c == 0)
            {
                peakCount = pickPeaks();
                // Counted before onset detection, so detectOnsets sees 1 on the first hop.
                ++hopCount;
            }
            break;
        case 3:
            if (c == 0 && peakCount != 0 && lastPhaseIndex < phaseIndex)
                detectOnsets();
            propagatePhases (c);
            break;
        default:
            synthesiseFrame (out, c);
            break;
    }
    // Updated after the stage, because stage 3 compares it with phaseIndex to tell a first run
    // from a repeated one.
    lastPhaseIndex = phaseIndex;
    return hopOutput;
}

void CPhaseVocoderV3mobile::takeInput (float** in, int c)
{
    pushBlock (inputFrames[c], in[c], frameLength, std::min (analysisHop, frameLength));
}

void CPhaseVocoderV3mobile::analyseFrame (int c)
{
    analyseZeroPhase (*fft.get(), spectra[c], scratch[0], inputFrames[c], analysisWindow[0], frameLength, fftSize);
}

// Only channel 0 passes on the instantaneous frequency and the magnitude history, as peak picking
// and onset detection read nothing else. currentPhase is one row shared by all channels.
void CPhaseVocoderV3mobile::computePhaseAndMagnitude (int c)
{
    const bool first = c == 0;
    analysePhaseAndMagnitude ({ spectra[c], currentPhase[0], magnitudes[c], analysisPhase[c], first ? instFrequency[0] : nullptr,
                                expectedAdvance[0], first ? &magnitudeHistory : nullptr },
                              fftSize / 2);
}

// Fills the ascending peak list and maps each bin below the cut-off to the bin number of its peak,
// not to a list position. Returns the number of peaks, at least 1 for a cut-off of 1 or more. With
// identity mapping, every bin is its own peak.
int CPhaseVocoderV3mobile::pickPeaks()
{
    const int m = fftSize, k = m / 2, cutoff = std::min (cutoffBin, k);
    const int lowBand = std::max (1, m / 256);
    int* peaks = peakList[0];
    int* mapping = binToPeak[0];
    if (identityBinMapping)
    {
        for (int i = 0; i < cutoff; ++i)
            peaks[i] = mapping[i] = i;
        return cutoff;
    }

    int* displacement = peakScratch[1];
    reassignBins (mapping, displacement, instFrequency[0], cutoff, m, analysisHop);

    int* candidates = peakScratch[0];
    int count = 0;
    // A candidate sits where the displacement turns from positive to zero or negative. For m =
    // 1024 lowBand is 4: bins 1 to 3 are taken unconditionally, bins 4 to 7 also accept a zero on
    // the left, and higher bins need a positive value there.
    for (int i = 1; i < cutoff; ++i)
    {
        bool take = i < lowBand;
        if (! take && i < 2 * lowBand)
            take = displacement[i] <= 0 && displacement[i - 1] >= 0;
        else if (! take)
            take = displacement[i] <= 0 && displacement[i - 1] > 0;
        if (take)
            candidates[count++] = i;
    }

    const float* mag = magnitudes[0];
    int selected = 0;
    int next = selectLowPeaks (peaks, selected, candidates, count, mapping, mag, m, cutoff);
    if (next == 0 && count > 1)
        next = 1;
    for (; next < count; ++next)
    {
        const int c = candidates[next];
        // Compares with the neighbouring candidates, not the neighbouring bins. Equal magnitudes
        // count as maxima, so both of a tied pair stay.
        const bool geNext = next + 1 >= count || mag[c] >= mag[candidates[next + 1]];
        const bool gePrev = next == 0 || mag[c] >= mag[candidates[next - 1]];
        if (geNext && gePrev)
            peaks[selected++] = c;
    }

    // The last peak is moved to the top bin below the cut-off, so that the list reaches the end of
    // the range. Without a local maximum all candidates serve as peaks; without candidates this
    // bin is the only one.
    if (selected > 0)
        peaks[selected - 1] = cutoff - 1;
    else if (count > 0)
    {
        std::copy_n (candidates, count, peaks);
        peaks[count - 1] = cutoff - 1;
        selected = count;
    }
    else
    {
        peaks[0] = cutoff - 1;
        selected = 1;
    }
    keepAscending (peaks, selected);
    // Until here the mapping held the reassignment result that selectLowPeaks reads; now it is
    // overwritten with the final regions.
    assignBinsToPeaks (mapping, peaks, selected, cutoff);
    return selected;
}

// Marks a peak as an onset when the squared magnitude change over its region exceeds the region's
// earlier energy. A rise from 1 to 2.5 gives 2.25 and counts; a fall to silence gives no more than
// 1 and does not.
void CPhaseVocoderV3mobile::detectOnsets()
{
    const int k = fftSize / 2;
    const int framesPerHop = frameLength / std::max (1, analysisHop);
    // The history row follows the overlap: frame 1024 with hop 256 gives row 1, hop 128 gives row
    // 2, and higher overlaps stay at 2.
    const int row = std::min (historyRows - 1, framesPerHop > 11 ? 2 : framesPerHop / 4);
    const float* now = magnitudes[0];
    const float* before = magnitudeHistory[row];
    const int* peaks = peakList[0];
    const int* mapping = binToPeak[0];
    TvkTransientState_t* state = peakState[0];
    // Onsets are ignored from hop 2 up to this hop: frame 1024 with hop 32 gives 4, so hops 2 to 4
    // stay stationary.
    const int late = (frameLength / 8) / std::max (1, analysisHop);

    // The cursor is never rewound, so each bin is counted for one peak. This relies on peaks and
    // mapping both ascending.
    int bin = 0;
    for (int j = 0; j < peakCount; ++j)
    {
        const int peak = peaks[j];
        double flux = 0.0, previousEnergy = 1e-24;
        // The topmost region runs on past the cut-off to the last bin.
        while (bin < k && mapping[bin] <= peak)
        {
            const double d = static_cast<double> (now[bin]) - before[bin];
            if (d * d > 1e-14)
                flux += d * d;
            previousEnergy += static_cast<double> (before[bin]) * before[bin];
            ++bin;
        }
        const double relative = flux / previousEnergy;
        regionFlux[0][std::min (j, k - 1)] = static_cast<float> (relative);
        if (peak >= 0 && peak < k)
            state[peak] = (relative > 1.0 && (hopCount < 2 || hopCount > late)) ? Onset : Stationary;
    }
}

// Channel 0 works out one rotation per peak, then each channel applies them to its own spectrum.
// The new peak phases build on synthesisPhase of the previous hop, so they are computed before
// that row is overwritten.
void CPhaseVocoderV3mobile::propagatePhases (int c)
{
    const int k = fftSize / 2, cutoff = std::min (cutoffBin, k);
    float* out = outputSpectrum[0];
    if (peakCount == 0)
    {
        vk().zero (out, fftSize);
        ratio = pendingRatio;
        return;
    }

    const int* peaks = peakList[0];
    if (c == 0)
    {
        const bool fresh = lastPhaseIndex < phaseIndex;
        TvkTransientState_t* state = peakState[0];
        float* inst = instFrequency[0];
        const float* expected = expectedAdvance[0];
        const float* synth = synthesisPhase[0];
        const float* analysed = analysisPhase[0];
        float* phases = sinCosScratch[0];
        for (int j = 0; j < peakCount; ++j)
        {
            const int b = peaks[j];
            float phase;
            if (state[b] == Onset && fresh)
            {
                // Makes the output phase equal the analysis phase: analysed 1.0, synth 0.4 and
                // expected 6.0 give u = -5.4, wrapped to 0.88, so inst is 6.88 and the phase 7.28,
                // which wraps back to 1.0.
                const float u = analysed[b] - synth[b] - expected[b];
                inst[b] = wrapToPi (u) + expected[b];
                phase = inst[b] + synth[b];
            }
            else
            {
                if (state[b] == Onset)
                    state[b] = Stationary;
                phase = inst[b] * ratio + synth[b];
            }
            phases[j] = wrapToPi (phase);
        }
        lockPeakRotations ({ analysed, newPeakPhase[0], peakPhaseWork[0], peakRotation[0], peakSin[0], peakCos[0], &sinCosScratch },
                           peaks, phases, peakCount);
    }

    // Every channel takes channel 0's rotation of the peak each bin belongs to.
    const float* x = spectra[c];
    const float* analysed = analysisPhase[c];
    float* synth = synthesisPhase[c];
    // Bins that are not rotated keep their analysis phase, and their output stays zero from the
    // cut-off up to the last complex bin.
    std::copy_n (analysed, k + 1, synth);
    vk().zero (out, fftSize);
    const int* mapping = binToPeak[0];
    for (int i = 1; i < cutoff; ++i)
    {
        const int b = mapping[i];
        const float co = peakCos[0][b], si = peakSin[0][b];
        const float re = x[2 * i], im = x[2 * i + 1];
        // Complex multiplication by co + i si: with co = 0 and si = 1, the bin (1, 0) becomes (0,
        // 1).
        out[2 * i] = re * co - im * si;
        out[2 * i + 1] = im * co + re * si;
        synth[i] = analysed[i] + peakRotation[0][b];
    }
    // Bins 0 and k are real and share the first two elements. The loop above does not reach them,
    // so their phases are still the analysed ones and the cosine supplies the sign.
    out[0] = 2.0f * magnitudes[c][0] * std::cos (synth[0]);
    out[1] = 2.0f * magnitudes[c][k] * std::cos (synth[k]);
    if (c == 0)
    {
        std::copy_n (analysisPhase[0], k + 1, channel0AnalysisPhase[0]);
        std::copy_n (synthesisPhase[0], k + 1, channel0SynthesisPhase[0]);
    }
    ratio = pendingRatio;
}

void CPhaseVocoderV3mobile::synthesiseFrame (float** out, int c)
{
    const int n = frameLength, m = fftSize;
    float* frame = outputSpectrum[0];
    // At a factor of exactly 1 the analysed spectrum is transformed directly, which bypasses both
    // the rotations and the cut-off.
    if (ratio == 1.0f && ! identityBinMapping)
        fft->inverse (frame, spectra[c]);
    else
        fft->inverse (frame, frame);

    float* acc = outputAccumulator[c];
    overlapAddZeroPhase (acc, frame, synthesisWindow[0], n, m);
    // Only the first hop of samples has received all its frames, so only that part is normalised.
    // It is copied and shifted out below, which keeps it from being scaled twice.
    vk().multiplyInPlace (acc, normalisation[0], std::min (synthesisHop, n));
    if (out != nullptr && out[c] != nullptr)
        std::copy_n (acc, hopOutput, out[c]);
    // Runs even without an output buffer, so that the accumulator stays in step with the hops.
    shiftLeft (acc, 2 * n, hopOutput);
}
