// CPhaseVocoderV3's analysis and overlap of the upper band's input: its window (two synthesis
// hops about the centre, or under strong compression a long one that ends at the current
// block), the masks a long window takes from the hops before, and the running sum that
// normalises its overlap.

#include "engine/stretch/vocoder/CPhaseVocoderV3.h"

#include "engine/stretch/cores/SampleGuard.h"
#include "engine/stretch/vocoder/PhaseVocoderSteps.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

using namespace PhaseVocoderSteps;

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

// The upper band's window. Under strong compression two synthesis hops are few frames (128 at
// a factor of 1/8), and a mask applied to so short a frame acts with that frame's resolution: a
// partial's peak spreads over some +-500 Hz, so the bins handed to the upper band around a
// partial the vocoder keeps would let part of the upper band's own copy of that partial through,
// and cut part of the neighbours it does take, two copies whose phases differ. The window is
// therefore at least an eighth of the frame long. It ends where the current block begins and
// takes the blocks before it, so it needs no input earlier than the short window did (no
// latency); its frames take the masks the vocoder decided for the frame centred where they are
// (a few hops back), and the overlap of windows at a varying hop is divided out by its running
// sum.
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

// The mask this hop's upper-band frames take: with the long window, the one decided for the
// vocoder frame whose centre lies nearest the upper-band window's centre, half the span back
// (the oldest held, at its start). Each kept mask carries the output frame its hop began at.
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

// The running sum of the upper-band windows' squares, kept in a ring that turns with the output
// (its element auxCoverageAt is the output's next frame). Adds the current window's span.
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

// The long window's frames overlap by a varying number at a varying hop: the hop's upper-band
// output is divided by the sum of the window products that reached it (the two-hop window's
// halves sum to one by themselves, and then nothing is kept). After a change back to the two-hop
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
