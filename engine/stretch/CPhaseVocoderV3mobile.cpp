#include "engine/stretch/CPhaseVocoderV3mobile.h"
#include "engine/foundation/VectorKernelTable.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
constexpr float pi = 3.1415927f;
constexpr float twoPi = 6.2831855f;
constexpr int historyRows = 32;

const VectorKernelTable& vk() { return VectorKernelTable::get(); }

float wrapToPi (float u)
{
    return std::floor (-(u + pi) / twoPi) * twoPi + u + twoPi;
}

void moveFloats (float* dst, const float* src, int n)
{
    if (n > 0 && dst != src)
        std::memmove (dst, src, sizeof (float) * static_cast<size_t> (n));
}

void shiftLeft (float* buffer, int length, int shift)
{
    shift = std::max (0, std::min (shift, length));
    moveFloats (buffer, buffer + shift, length - shift);
    std::fill (buffer + length - shift, buffer + length, 0.0f);
}

template <typename T>
void zeroAll (CTBuffer<T>& b)
{
    if (b.getNumChannels() > 0)
        b.clearFrames();
}
} // namespace

CPhaseVocoderV3mobile::CPhaseVocoderV3mobile() { initVectorLibrary (-1); }
CPhaseVocoderV3mobile::~CPhaseVocoderV3mobile() = default;

void CPhaseVocoderV3mobile::setCutoffBin (int bin) noexcept
{
    cutoffBin = std::max (1, std::min (bin, fftSize / 2));
}

int CPhaseVocoderV3mobile::init (int n, int a, int s, float newRatio, int numChannels)
{
    frameLength = n;
    halfFrame = n / 2;
    analysisHop = a;
    synthesisHop = hopOutput = s;
    channels = numChannels;
    fftSize = 1;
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

    float* ramp = scratch[0];
    for (int i = 0; i < n; ++i)
        ramp[i] = twoPi * static_cast<float> (i) / static_cast<float> (n - 1);
    vk().sinCos (scratch[1], cosine[0], ramp, n);
    vk().zero (scratch[0], m);
    vk().zero (scratch[1], m);

    auto* transform = new CFFT (m);
    fft.reset (transform);
    ratio = pendingRatio = newRatio;
    return 0;
}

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
        for (int k = 0; k < m; ++k)
            expectedAdvance[0][k] = twoPi * static_cast<float> (k) * static_cast<float> (a) / static_cast<float> (m);

    // The window in place was built for the factor of the last setHops; the factor in use
    // lags behind it until the next hop, so it cannot tell which window is in place.
    const bool currentBelow = pendingRatio > 0.0f && pendingRatio < 1.5f;
    const bool currentAbove = pendingRatio >= 1.5f;
    const bool newBelow = newRatio < 1.5f;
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

    pendingRatio = newRatio;
    analysisHop = a;
    frameLength = n;
    if (hopCount == 0)
        ratio = pendingRatio;
}

int CPhaseVocoderV3mobile::processHop (float** in, float** out, int step)
{
    if (channels <= 0 || analysisHop <= 0)
        return hopOutput;
    if (step < 0)
    {
        if (step <= -512)
        {
            phaseIndex = -512;
            lastPhaseIndex = 512;
            return hopOutput;
        }
        const int c = -step - 1;
        if (c < channels && in != nullptr)
            takeInput (in, c);
        lastPhaseIndex = 512;
        return hopOutput;
    }
    phaseIndex = step % 5;
    const int c = step / 5;
    if (c >= channels)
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
    lastPhaseIndex = phaseIndex;
    return hopOutput;
}

void CPhaseVocoderV3mobile::takeInput (float** in, int c)
{
    const int n = frameLength, a = std::min (analysisHop, frameLength);
    float* frames = inputFrames[c];
    moveFloats (frames, frames + a, n - a);
    moveFloats (frames + n - a, in[c], a);
}

void CPhaseVocoderV3mobile::analyseFrame (int c)
{
    const int n = frameLength, m = fftSize, half = n / 2;
    float* s0 = scratch[0];
    vk().zero (s0, m);
    const float* frames = inputFrames[c];
    const float* w = analysisWindow[0];
    for (int i = 0; i < half; ++i)
    {
        s0[i] = frames[half + i] * w[half + i];
        s0[m - half + i] = frames[i] * w[i];
    }
    fft->forward (spectra[c], s0);
    vk().multiplyConstInPlace (spectra[c], 1.0f / static_cast<float> (m), m);
}

void CPhaseVocoderV3mobile::computePhaseAndMagnitude (int c)
{
    const int k = fftSize / 2;
    const float* spectrum = spectra[c];
    float* phase = currentPhase[0];
    float* mag = magnitudes[c];
    vk().phase (phase, spectrum, k);
    vk().magnitude (mag, spectrum, k);
    mag[0] = std::fabs (spectrum[0]) * 0.5f;
    mag[k] = std::fabs (spectrum[1]) * 0.5f;
    if (c == 0)
    {
        float* inst = instFrequency[0];
        const float* expected = expectedAdvance[0];
        const float* previous = analysisPhase[0];
        for (int i = 0; i < k; ++i)
            inst[i] = phase[i] - (previous[i] + expected[i]);
        vk().wrapPhase (inst, inst, k);
        vk().addInPlace (inst, expected, k);
        inst[0] = expected[0];
        float** rows = magnitudeHistory.getChannels();
        float* oldest = rows[historyRows - 1];
        for (int r = historyRows - 1; r > 0; --r)
            rows[r] = rows[r - 1];
        rows[0] = oldest;
        std::copy_n (mag, k + 1, rows[0]);
    }
    phase[0] = spectrum[0] >= 0.0f ? 0.0f : pi;
    phase[k] = spectrum[1] >= 0.0f ? 0.0f : pi;
    std::copy_n (phase, k + 1, analysisPhase[c]);
}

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
    const float toBins = static_cast<float> (m) / (twoPi * static_cast<float> (analysisHop));
    const float* inst = instFrequency[0];
    for (int i = 0; i < cutoff; ++i)
    {
        const float e = std::floor (toBins * inst[i] + 0.5f);
        mapping[i] = e <= 0.0f ? i : static_cast<int> (std::min (e, static_cast<float> (k - 1)));
        displacement[i] = mapping[i] - i;
    }

    int* candidates = peakScratch[0];
    int count = 0;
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
    int next = 0;
    while (next < count && candidates[next] < m / 64)
        peaks[selected++] = candidates[next++];
    if (selected <= 1 && count >= 2)
    {
        const float m1 = mag[candidates[1]];
        if (count < 3 || mag[candidates[2]] <= m1 || mag[candidates[0]] > m1)
            peaks[selected++] = candidates[1];
        next = 2;
    }

    int rangeStart = -1;
    const int rightLimit = std::max (0, std::min (k - 1, cutoff - 2));
    for (; next < count && candidates[next] < m / 8; ++next)
    {
        const int v = std::max (1, candidates[next]);
        const int below = next > 0 ? candidates[next - 1] : 0;
        int left = rangeStart;
        if (left < 0)
        {
            int j = v;
            while (j > 0 && std::abs (mapping[j] - v) < std::abs (mapping[j] - below))
                --j;
            left = j + 1;
        }
        int right = rightLimit;
        if (next + 1 < count)
        {
            const int above = candidates[next + 1];
            int j = v;
            while (j <= rightLimit && std::abs (mapping[j] - v) < std::abs (mapping[j] - above))
                ++j;
            right = j - 1;
        }
        left = std::max (0, std::min (left, k - 1));
        right = std::max (0, std::min (right, k - 1));
        if (mag[v] >= mag[left] && mag[v] >= mag[right])
            peaks[selected++] = v;
        rangeStart = right + 1;
    }
    if (next == 0 && count > 1)
        next = 1;
    for (; next < count; ++next)
    {
        const int c = candidates[next];
        const bool geNext = next + 1 >= count || mag[c] >= mag[candidates[next + 1]];
        const bool gePrev = next == 0 || mag[c] >= mag[candidates[next - 1]];
        if (geNext && gePrev)
            peaks[selected++] = c;
    }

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
    while (selected > 1 && peaks[selected - 2] >= peaks[selected - 1])
    {
        peaks[selected - 2] = peaks[selected - 1];
        --selected;
    }

    int last = 0;
    for (int i = 0; i < cutoff; ++i)
    {
        const int r = mapping[i];
        int j = std::max (1, last - 3);
        while (j < selected && std::abs (r - peaks[j]) < std::abs (r - peaks[j - 1]))
            ++j;
        last = std::min (j - 1, selected - 1);
        mapping[i] = peaks[last];
    }
    return selected;
}

void CPhaseVocoderV3mobile::detectOnsets()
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
        float* rotations = peakPhaseWork[0];
        for (int j = 0; j < peakCount; ++j)
        {
            const int b = peaks[j];
            float phase;
            if (state[b] == Onset && fresh)
            {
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
            phase = wrapToPi (phase);
            newPeakPhase[0][b] = phase;
            rotations[j] = phase - analysed[b];
            peakRotation[0][b] = rotations[j];
        }
        vk().sinCos (sinCosScratch[1], sinCosScratch[2], rotations, peakCount);
        for (int j = 0; j < peakCount; ++j)
        {
            peakSin[0][peaks[j]] = sinCosScratch[1][j];
            peakCos[0][peaks[j]] = sinCosScratch[2][j];
        }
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
    const int n = frameLength, m = fftSize, half = n / 2;
    float* frame = outputSpectrum[0];
    if (ratio == 1.0f && ! identityBinMapping)
        fft->inverse (frame, spectra[c]);
    else
        fft->inverse (frame, frame);

    float* acc = outputAccumulator[c];
    const float* sw = synthesisWindow[0];
    for (int i = 0; i < half; ++i)
    {
        acc[i] += frame[m - half + i] * sw[i];
        acc[half + i] += frame[i] * sw[half + i];
    }
    vk().multiplyInPlace (acc, normalisation[0], std::min (synthesisHop, n));
    if (out != nullptr && out[c] != nullptr)
        std::copy_n (acc, hopOutput, out[c]);
    shiftLeft (acc, 2 * n, hopOutput);
}
