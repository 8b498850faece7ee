#include "engine/stretch/psola/CPSOLAAnalysisPrivate.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// A window quieter than this holds no period: the lag stays where it was expected.
constexpr float silentPeak = 1e-24f;
// Correlations are compared in steps of 1/10000: lags within a step take the first found, so that
// rounding noise does not move a mark.
constexpr double correlationSteps = 10000.0;
// The lag is searched within this share of the tracker's period either side: an unvoiced
// estimate is looser, a voiced one holds the period to a sixteenth.
constexpr float unvoicedSearchShare = 0.125f, voicedSearchShare = 0.0625f;
// A mark moves onto the period's excitation only within this many frames (and only for periods
// this many times the shortest): farther, the nudge fights the next correlation.
constexpr int excitationReach = 4;
// A sample counts as the excitation when its square exceeds the mark's by this factor.
constexpr float excitationDominance = 1.25f;
} // namespace

int CPSOLAAnalysis::searchLag()
{
    float peak = 0.0f;
    for (int i = 0; i < window; ++i)
        peak = std::max (peak, std::fabs (mono[i]));
    if (peak < silentPeak)
        return 0;

    const int size = correlation->size();
    const int w = std::min (window, size / 2);
    std::copy_n (mono, w, correlation->inputA());
    std::copy_n (mono + half, w, correlation->inputB());
    const float* r = correlation->correlate (w);

    int lo = expectedLag - searchRange, hi = expectedLag + searchRange;
    if (lo < -(half - 1))
    {
        lo = -half;
        hi = -half + 2 * searchRange;
    }
    else if (hi > half - 1)
    {
        lo = half - 2 - 2 * searchRange;
        hi = half - 2;
    }
    const int centre = size / 2;
    lo = std::max (lo, 1 - centre);
    hi = std::min (hi, size - 1 - centre);

    double best = 0.0;
    int bestLag = expectedLag;
    for (int L = lo; L <= hi; ++L)
    {
        const double q = std::floor (static_cast<double> (r[centre + L]) * correlationSteps);
        if (q > best)
        {
            best = q;
            bestLag = L;
        }
    }
    return bestLag;
}

void CPSOLAAnalysis::appendTracker (int frames)
{
    if (trackerRead + trackerFill + frames > capacity)
    {
        std::memmove (trackerBuffer, trackerBuffer + trackerRead, sizeof (float) * static_cast<size_t> (trackerFill));
        trackerRead = 0;
    }
    std::copy_n (mono + monoFill - frames, frames, trackerBuffer + trackerRead + trackerFill);
    trackerFill += frames;
}

void CPSOLAAnalysis::applyTrackerPeriod()
{
    if (std::floor (trackerPeriod + 0.5f) < 1.0f)
    {
        setWindow (defaults.frame / 4);
        if (defaults.frame / 16 < searchRange)
            searchRange = defaults.frame / 32;
        return;
    }
    // The correlation slightly favours the lag that puts the mark at the expected period, so
    // that period is the nearest whole frame count (a truncated 293.97 would pull every
    // mark a frame early).
    const int u = nearestPeriod();
    setWindow (std::max (std::min (2 * u, 2 * defaults.frame), 2 * defaults.minPeriod));
    const float share = trackerResult.voicing == 0.0f ? unvoicedSearchShare : voicedSearchShare;
    searchRange = std::min (quarter, std::max (static_cast<int> (trackerPeriod * share), defaults.minPeriod / 4));
    expectedLag = half - std::min (std::max (u, -half), half);
}

bool CPSOLAAnalysis::followTracker (bool moreInputExpected)
{
    while (std::max (defaults.frame, window) + lastMark >= trackerPosition)
    {
        trackerHop = tracker->getResamplerFrames();
        if (defaults.frame + trackerHop >= trackerFill)
        {
            if (moreInputExpected)
                return false;
            break;
        }
        tracker->analyse (trackerBuffer + trackerRead, trackerHop, &trackerResult);
        trackerPeriod = trackerResult.f0 > 0.0f ? std::min (sampleRate / trackerResult.f0, 2.0f * defaults.frame) : -1.0f;
        trackerRead += trackerHop;
        trackerFill -= trackerHop;
        trackerPosition += trackerHop;
        applyTrackerPeriod();
    }
    const int u = nearestPeriod();
    if (u > 0 && u < 2 * defaults.minPeriod)
    {
        setWindow (std::max (std::min (2 * u, 2 * defaults.frame), 2 * defaults.minPeriod));
        expectedLag = half - u;
        searchRange = std::min (quarter, std::max (static_cast<int> (trackerPeriod * voicedSearchShare), defaults.minPeriod / 4));
    }
    return true;
}

void CPSOLAAnalysis::chooseCorrelation()
{
    const int f = defaults.frame;
    if (window <= f / 8)
        correlation = correlations[0];
    else if (window <= f / 4)
        correlation = correlations[1];
    else if (window <= f / 2)
        correlation = correlations[2];
    else if (window <= f)
        correlation = correlations[3];
    else if (window <= 2 * f)
        correlation = correlations[4];
}

// Moves the mark onto a clearly larger sample (the period's excitation) when one lies within
// four frames of it. Marks farther from such a sample stay where the correlation put them:
// nudging them towards it a little every period fights the next correlation, which is
// centred on the unrefined lag, and lets the marks drift against the waveform for many
// periods (a wrong pitch and a level ramp in the output).
int CPSOLAAnalysis::refineLag (int found) const
{
    const int d = half - found;
    if (d <= excitationReach * defaults.minPeriod)
        return found;
    float best = mono[d] * mono[d] * excitationDominance;
    int offset = 0;
    for (int i = -d / 2; i < d / 2; ++i)
    {
        const int index = std::min (std::max (1, d + i), monoFill - 1);
        const float v = mono[index] * mono[index];
        if (v > best)
        {
            best = v;
            offset = i;
        }
    }
    if (offset < -excitationReach || offset > excitationReach)
        return found;
    const int refined = half - std::max (half + offset - found, 1);
    return (refined > -half && refined < half) ? refined : found;
}
