/*
 * Carries input frames through windowed spectra, phases and peaks to overlap-added output.
 * analyseZeroPhase transforms the frames pushBlock keeps, and analysePhaseAndMagnitude derives
 * from that spectrum the frequencies reassignBins turns into bins. selectLowPeaks must read that
 * mapping before assignBinsToPeaks overwrites it in place with peak bins. Spectra are packed: DC
 * in slot 0, Nyquist in slot 1, then pairs of real and imaginary parts.
 */
#include "engine/stretch/vocoder/PhaseVocoderSteps.h"
#include "engine/stretch/cores/SampleGuard.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdlib>

namespace PhaseVocoderSteps
{
float wrapToPi (float u)
{
    // A u of 4 gives floor (-1.14) = -2, so 4 - 2 pi = -2.28; both -pi and pi come out as pi.
    return std::floor (-(u + pi) / twoPi) * twoPi + u + twoPi;
}

float loudestPeak (const int* peaks, int from, int to, const float* magnitudes)
{
    float loudest = 0.0f;
    for (int p = from; p < to; ++p)
        loudest = std::max (loudest, magnitudes[peaks[p]]);
    return loudest;
}

void moveFloats (float* dst, const float* src, int n)
{
    if (n > 0 && dst != src)
        std::memmove (dst, src, sizeof (float) * static_cast<size_t> (n));
}

void shiftLeft (float* buf, int length, int shift)
{
    shift = std::max (0, std::min (shift, length));
    moveFloats (buf, buf + shift, length - shift);
    vk().zero (buf + length - shift, shift);
}

void shiftLeftKeeping (float* buf, int used, int shift, int keep)
{
    shift = std::max (0, shift);
    // With used 10, shift 4 and keep 3, three floats move and indices 3 to 9 are cleared.
    const int moved = std::max (0, std::min (keep, used - shift));
    moveFloats (buf, buf + shift, moved);
    vk().zero (buf + moved, used - moved);
}

StepKind decodeStep (int step, int channels, int& phaseIndex, int& lastPhaseIndex, int& channel)
{
    if (step < 0)
    {
        lastPhaseIndex = 512;
        if (step <= -512)
        {
            phaseIndex = -512;
            return StepKind::Nothing;
        }
        // Step -1 is channel 0; phaseIndex keeps its old value on this path.
        channel = -step - 1;
        return channel < channels ? StepKind::TakeBlock : StepKind::Nothing;
    }
    // Step 7 is stage 2 of channel 1.
    phaseIndex = step % 5;
    channel = step / 5;
    return channel < channels ? StepKind::RunStage : StepKind::Nothing;
}

void fillCosineTable (float* cosine, float* ramp, float* sine, int n)
{
    // n must be at least 2; dividing by n - 1 puts both ends of the table at 1.
    for (int i = 0; i < n; ++i)
        ramp[i] = twoPi * static_cast<float> (i) / static_cast<float> (n - 1);
    vk().sinCos (sine, cosine, ramp, n);
}

void fillExpectedAdvance (float* expected, int m, int hop)
{
    // Left unwrapped: with m 1024 and hop 256, bin 1 advances by pi / 2 and bin 10 by 5 pi.
    for (int k = 0; k < m; ++k)
        expected[k] = twoPi * static_cast<float> (k) * static_cast<float> (hop) / static_cast<float> (m);
}

void pushBlock (float* frames, const float* block, int n, int hop)
{
    // hop may not exceed n, or the copy below would start ahead of the buffer.
    moveFloats (frames, frames + hop, n - hop);
    SampleGuard::copyGuardedSamples (frames + n - hop, block, hop);
}

void analyticMagnitude (CFFT& fft, float* magnitude, float* spectrum, const float* frames, int n, int m)
{
    const int taper = n / analyticTaperFraction;
    moveFloats (magnitude, frames, n);
    vk().zero (magnitude + n, m - n);
    // The last sample (i = 0) gets weight 0, rising inwards towards 1; with n under 16 the loop is
    // skipped.
    for (int i = 0; i < taper; ++i)
        magnitude[n - 1 - i] *= 0.5f - 0.5f * std::cos (pi * static_cast<float> (i) / static_cast<float> (taper));
    // The transform must leave magnitude unchanged, since the last loop reads it again as the real
    // part.
    fft.forward (spectrum, magnitude);
    // The Hilbert transform turns each bin a quarter turn back (times -i): (re, im) -> (im, -re),
    // with neither DC nor Nyquist.
    spectrum[0] = spectrum[1] = 0.0f;
    for (int k = 2; k + 1 < m; k += 2)
    {
        const float re = spectrum[k];
        spectrum[k] = spectrum[k + 1];
        spectrum[k + 1] = -re;
    }
    fft.inverse (spectrum, spectrum);
    const float scale = 1.0f / static_cast<float> (m);
    for (int i = 0; i < n; ++i)
    {
        const float h = spectrum[i] * scale;
        magnitude[i] = std::sqrt (magnitude[i] * magnitude[i] + h * h);
    }
}

void analyseZeroPhase (CFFT& fft, float* spectrum, float* frame, const float* frames, const float* window, int n, int m)
{
    // The windowed frame's second half leads, its first half closes the transform's frame,
    // zeros between: copied and weighted on the vector kernels (the products as the plain
    // loop took them).
    const int half = n / 2;
    // An n below 2 takes the other branch and transforms zeros.
    if (half > 0 && 2 * half <= m)
    {
        moveFloats (frame, frames + half, half);
        vk().multiplyInPlace (frame, window + half, half);
        vk().zero (frame + half, m - 2 * half);
        moveFloats (frame + m - half, frames, half);
        vk().multiplyInPlace (frame + m - half, window, half);
    }
    else
    {
        vk().zero (frame, m);
        for (int i = 0; i < half; ++i)
        {
            frame[i] = frames[half + i] * window[half + i];
            frame[m - half + i] = frames[i] * window[i];
        }
    }
    fft.forward (spectrum, frame);
    vk().multiplyConstInPlace (spectrum, 1.0f / static_cast<float> (m), m);
}

void analysePhaseAndMagnitude (const PhaseViews& v, int k)
{
    const float* spectrum = v.spectrum;
    float* phase = v.phase;
    float* mag = v.magnitude;
    vk().phase (phase, spectrum, k);
    vk().magnitude (mag, spectrum, k);
    // Slots 0 and 1 are two real values, not one complex bin, so the kernels' result for bin 0 is
    // replaced, and bin k is added.
    mag[0] = std::fabs (spectrum[0]) * 0.5f;
    mag[k] = std::fabs (spectrum[1]) * 0.5f;

    if (v.instFrequency != nullptr)
    {
        // Phase advance per analysis hop, unwrapped around the bin's own advance.
        float* inst = v.instFrequency;
        const float* expected = v.expectedAdvance;
        const float* previous = v.analysisPhase;
        // Expected 7, previous 1 and phase 2 leave -6, which wraps to 0.28 and ends as 7.28.
        for (int i = 0; i < k; ++i)
            inst[i] = phase[i] - (previous[i] + expected[i]);
        vk().wrapPhase (inst, inst, k);
        vk().addInPlace (inst, expected, k);
        // phase[0] still comes from the packed DC and Nyquist pair here, so its reading is
        // discarded.
        inst[0] = expected[0];
    }
    if (v.history != nullptr)
    {
        // Rotate the history: the oldest row becomes the newest.
        float** rows = v.history->getChannels();
        // Only row pointers move: a pointer to row 0 taken earlier now addresses row 1.
        float* oldest = rows[historyRows - 1];
        for (int r = historyRows - 1; r > 0; --r)
            rows[r] = rows[r - 1];
        rows[0] = oldest;
        moveFloats (rows[0], mag, k + 1);
    }

    phase[0] = spectrum[0] >= 0.0f ? 0.0f : pi;
    phase[k] = spectrum[1] >= 0.0f ? 0.0f : pi;
    // This must follow the unwrapping, which reads the previous frame's phases from the same
    // array.
    moveFloats (v.analysisPhase, phase, k + 1);
}

void reassignBins (int* mapping, int* displacement, const float* instFrequency, int cutoff, int m, int analysisHop)
{
    const int k = m / 2;
    const float toBins = static_cast<float> (m) / (twoPi * static_cast<float> (analysisHop));
    for (int i = 0; i < cutoff; ++i)
    {
        // Written so that a frequency that is not a number keeps its own bin.
        const float e = std::floor (toBins * instFrequency[i] + 0.5f);
        // With m 1024 and hop 256, an advance of 16 reads 10.19 and maps to bin 10. The upper
        // limit is tested before the cast, so an infinite value never reaches int.
        mapping[i] = ! (e > 0.0f) ? i : (e < static_cast<float> (k - 1) ? static_cast<int> (e) : k - 1);
        displacement[i] = mapping[i] - i;
    }
}

int selectLowPeaks (int* peaks, int& selected, const int* candidates, int count, const int* mapping,
                    const float* mag, int m, int cutoff)
{
    const int k = m / 2;
    int next = 0;
    while (next < count && candidates[next] < m / 64)
        peaks[selected++] = candidates[next++];
    // The second candidate is dropped only when the third is louder than it and the first is not:
    // magnitudes 1, 2, 3 drop it, 3, 2, 4 keep it.
    if (selected <= 1 && count >= 2)
    {
        const float m1 = mag[candidates[1]];
        const bool thirdNotAbove = count < 3 || mag[candidates[2]] <= m1;
        if (thirdNotAbove || mag[candidates[0]] > m1)
            peaks[selected++] = candidates[1];
        next = 2;
    }

    int rangeStart = -1;
    // reassignBins fills mapping only below cutoff, so the upward walk must end before it.
    const int rightLimit = std::max (0, std::min (k - 1, cutoff - 2));
    for (; next < count && candidates[next] < m / 8; ++next)
    {
        const int v = std::max (1, candidates[next]);
        const int below = next > 0 ? candidates[next - 1] : 0;
        int left = rangeStart;
        if (left < 0)
        {
            // If mapping[j] is j, v is 20 and the neighbours are 10 and 30, the walks stop at the
            // ties 15 and 25, leaving the range 16 to 24.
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
    return next;
}

void keepAscending (int* peaks, int& selected)
{
    // Only the end is checked, so the earlier entries must already ascend: 10, 40, 38 becomes 10,
    // 38, and equal entries merge.
    while (selected > 1 && peaks[selected - 2] >= peaks[selected - 1])
    {
        peaks[selected - 2] = peaks[selected - 1];
        --selected;
    }
}

void assignBinsToPeaks (int* mapping, const int* peaks, int selected, int cutoff)
{
    // The list is strictly ascending from a bin of at least 1, so below `selected` only the
    // first entry can be 0.
    int last = 0;
    for (int i = 0; i < cutoff; ++i)
    {
        const int r = mapping[i];
        // Reassigned bins can step back a little as i rises, so the search resumes a few peaks
        // below the last choice. With peaks 10, 20, 30, a bin of 24 gets 20; a tie goes to the
        // lower peak.
        int j = std::max (1, last - 3);
        while (j < selected && peaks[j] != 0 && std::abs (r - peaks[j]) < std::abs (r - peaks[j - 1]))
            ++j;
        last = j - 1;
        // The list needs at least one peak, as peaks[0] is taken when no later one is nearer.
        mapping[i] = peaks[last];
    }
}

void lockPeakRotations (const PeakRotationViews& v, const int* peaks, const float* newPhases, int peakCount)
{
    // Rotations are packed by peak index for the sine kernel, then spread to the peaks' bins;
    // other bins keep their earlier values.
    for (int p = 0; p < peakCount; ++p)
    {
        const int b = peaks[p];
        v.newPeakPhase[b] = newPhases[p];
        v.rotations[p] = newPhases[p] - v.analysisPhase[b];
        v.peakRotation[b] = v.rotations[p];
    }
    float* sines = (*v.sinCos)[1];
    float* cosines = (*v.sinCos)[2];
    vk().sinCos (sines, cosines, v.rotations, peakCount);
    for (int p = 0; p < peakCount; ++p)
    {
        v.peakSin[peaks[p]] = sines[p];
        v.peakCos[peaks[p]] = cosines[p];
    }
}

void overlapAddZeroPhase (float* acc, const float* frame, const float* w, int n, int m)
{
    // The zero-phase frame's last half window leads, its first half follows; the kernel adds
    // each product as the plain loop would (a product, then the sum, no fused step).
    const int half = n / 2;
    if (half <= 0)
        return;
    // This undoes the half swap of analyseZeroPhase; the frame's middle m - n floats are not
    // added.
    vk().addProduct (acc, frame + m - half, w, half);
    vk().addProduct (acc + half, frame, w + half, half);
}
} // namespace PhaseVocoderSteps
