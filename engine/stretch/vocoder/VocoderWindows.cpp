// CPhaseVocoderV3's windows and hops: the analysis window (a power of the Hamming window by the
// hop and factor), the steep synthesis window of strong compression, the onset gains that
// follow the windows' overlap, and the changes of hop (setHops, setSynthesisHop).

#include "engine/stretch/vocoder/CPhaseVocoderV3.h"

#include "engine/stretch/vocoder/PhaseVocoderSteps.h"

#include <algorithm>
#include <cmath>

using namespace PhaseVocoderSteps;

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
    // It falls as it rises: a frame holds the frequency and phase of its centre and strays from a
    // moving pitch as the square of the distance from there, so a window weighing one side more
    // would move the pitch contour by the skew times the rate squared.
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
// comes out where it was read. A frame alone after quiet then keeps less of its falling half
// than the onset gain's overlap counts on: that gain takes the share the steep half carries of
// a slow one (x cubed).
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
// start into the analysis window's fall. Behind the centre the weight therefore takes the slow
// fall for the synthesis window's share: the steep fall would shrink it and raise the onset's
// gain to its bound.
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

        if (newRatio < steepWindowFactor && ! (current > 0.0f && current < 1.0f))
        {
            buildCompressionSynthesisWindow();
            compressionWindow = true;
        }
        else if (newRatio >= steepWindowFactor && current < steepWindowFactor)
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
    // The rising half of the upper band's window follows the falling half after the next hop.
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
    // overlap, which deep compression makes 8 or 16 frames (up to largestOverlapGain).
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
