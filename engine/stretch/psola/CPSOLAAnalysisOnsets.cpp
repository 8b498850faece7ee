#include "engine/stretch/psola/CPSOLAAnalysisPrivate.h"

#include <algorithm>
#include <cmath>

namespace
{
// A sound rising out of quiet: a frame this much louder than every frame since the period
// before began, and above this level.
constexpr float onsetRise = 10.0f;
constexpr float onsetFloor = 1e-3f;
// The mark goes these frames in front of that frame, so that the grain from it holds the attack.
constexpr int onsetLead = 4;
// An onset nearer than this to the last mark is marked by that mark.
constexpr int onsetGap = 8;
// A fade whose level in the last quarter of the frames at hand rises no more than this over
// its level before has settled.
constexpr float fadeSettled = 1.25f;
// A settled fade is marked where it reaches this share of its level; one still rising, this one.
constexpr float settledFadeShare = 0.5f, risingFadeShare = 0.9f;
// A band's peak must rise above this to be an onset: the high band hears clicks at a lower level
// than the low band hears a voice's body.
constexpr float highBandOnsetFloor = 0.01f, lowBandOnsetFloor = 0.1f;
// A period's energy below this is silence: its likeness is taken as whole.
constexpr float silentEnergy = 1e-12f;
// Keeps the onset strength's ratios finite over silence.
constexpr double tiny = 1e-31;
// A period after a mark holding less than this share of the energy of the one before is a sound
// stopping (or the clip ending), whose likeness says nothing of noise: the steady periods of
// noise a mark apart lie far closer in energy.
constexpr float stoppingShare = 0.5f;
// Over a sound, a second difference this much larger than every one since the period before
// began, and above this level, starts a new sound, when the sound then rises above what came
// before (where it stops, the second difference leaps as well).
constexpr float curveFloor = 1e-2f;
// A leap is a new sound when the sound rises above what came before within these frames: a burst
// beside a louder sound may take most of a millisecond to top it, where a sound stopping never does.
constexpr int curveRiseWindow = 32;

// Onset strength of one period from the rise of a filtered peak level.
float onsetStrength (float peak, float previousPeak, float threshold, bool blocked)
{
    if (! (peak > previousPeak && peak > threshold) || blocked)
        return 0.0f;
    const double p = peak, q = previousPeak;
    return static_cast<float> (std::tanh ((((p + tiny) / (q + tiny)) * (p - q) + tiny) / (q + p + tiny)));
}

// One band's onset strength: the band's peak over the frames against the peak it showed the
// last time, which it then replaces.
template <class Filter>
float bandOnset (Filter& filter, const float* in, float* scratch, int n, float& previousPeak, float threshold,
                 bool blocked)
{
    filter.process (in, scratch, n);
    float peak = 0.0f;
    for (int i = 0; i < n; ++i)
        peak = std::max (peak, std::fabs (scratch[i]));
    const float strength = onsetStrength (peak, previousPeak, threshold, blocked);
    previousPeak = peak;
    return strength;
}
} // namespace

float CPSOLAAnalysis::measureOnset (int frames)
{
    const int n = std::min (frames, 4 * defaults.frame);
    const bool blocked = transient || previousTransient;

    const float g = bandOnset (*highPass, mono, filterBuffer, n, highPeak, highBandOnsetFloor, blocked);
    const float l = bandOnset (*lowPass, mono, filterBuffer, n, lowPeak, lowBandOnsetFloor, blocked);
    return std::max (g, l);
}

// Where a sound rises out of quiet within the next `frames` frames, less the lead; -1 when none
// does. A grain is centred on a mark and its rising half faded in, so a short sound between
// two marks would come out faint or, when the synthesis skips that period, not at all.
// A sound that comes in at once (a step, a click, a burst) is marked where it starts. One that
// fades in never leaps over what came before it: it is marked where it reaches half the level
// it rises to in the frames at hand (or nine tenths of it, should it still be rising at their
// end). A fade shorter than a grain then switches on where it is half way, not a grain late
// where its first quiet period would stand, and a low pitch does not spread that quiet period
// over a long grain. `gradual` tells the second kind;
// its mark may lie beyond `frames`. Over a sound, one that comes in at once (a click, a
// consonant) shows in the second difference, which leaps far above the largest the period
// before had: a grain that held it a few frames after its mark would place it early by as
// many frames over the pitch, every time the synthesis repeats that period.
int CPSOLAAnalysis::onsetWithin (int frames, bool& gradual) const
{
    gradual = false;
    const bool overSound = quietPeak > onsetFloor;
    // Most periods hold no sample and no second difference that leaps over the period before:
    // they are told by their largest.
    if (! (scannedPeak > onsetFloor && scannedPeak > onsetRise * quietPeak)
        && ! (overSound && scannedCurve > curveFloor && scannedCurve > onsetRise * quietCurve))
        return -1;
    float quiet = quietPeak, curve = quietCurve;
    int riseStart = -1;
    for (int i = 0; i < frames; ++i)
    {
        const float v = std::fabs (mono[i]);
        if (v > onsetFloor && v > onsetRise * quiet)
            return std::max (0, i - onsetLead);
        if (overSound)
        {
            const float c = curveAt (i);
            const bool leap = c > onsetRise * curve;
            if (leap && c > curveFloor && peakFrom (i, curveRiseWindow, monoFill) > quiet)
                return std::max (0, i - onsetLead);
            // A leap that does not start a sound (one stopping, a burst still under the louder
            // sound, or its first frames still under the floor) must not raise the level the
            // rest of that burst has to leap over.
            if (! leap)
                curve = std::max (curve, c);
        }
        if (riseStart < 0 && v > onsetFloor && v > onsetRise * quietPeak)
            riseStart = i;
        quiet = std::max (quiet, v);
    }
    if (riseStart < 0)
        return -1;
    // Every placing sees two frames ahead of the last mark, however the input comes in.
    const int end = std::min (monoFill, 2 * defaults.frame);
    const int lastQuarter = end - std::max (1, (end - riseStart) / 4);
    float before = 0.0f, level = 0.0f;
    for (int i = riseStart; i < end; ++i)
    {
        level = std::max (level, std::fabs (mono[i]));
        if (i + 1 == lastQuarter)
            before = level;
    }
    const float share = level <= fadeSettled * before ? settledFadeShare : risingFadeShare;
    int j = riseStart;
    while (j < end && std::fabs (mono[j]) < share * level)
        ++j;
    gradual = true;
    return std::max (0, j - onsetLead);
}

float CPSOLAAnalysis::curveAt (int i) const
{
    const float a = i >= 2 ? mono[i - 2] : i == 1 ? before1 : before2;
    const float b = i >= 1 ? mono[i - 1] : before1;
    return std::fabs (mono[i] - 2.0f * b + a);
}

// How alike the period after the mark is to the one before it (normalised correlation, 0 when
// unlike or opposite): the synthesis cross-fades grains a period apart, which add in level when
// alike (a voice) but in power when not (noise, a hiss).
float CPSOLAAnalysis::periodCoherence (float energyBefore) const
{
    const int n = std::min (period, monoFill - period);
    if (n < period || ! (energyBefore > silentEnergy))
        return 1.0f;
    const auto& vk = VectorKernelTable::get();
    float cross = 0.0f, energyAfter = 0.0f;
    vk.dotProduct (mono, mono + period, &cross, period);
    vk.dotProduct (mono + period, mono + period, &energyAfter, period);
    if (! (energyAfter > silentEnergy) || energyAfter < stoppingShare * energyBefore)
        return 1.0f;
    return std::max (0.0f, std::min (1.0f, cross / std::sqrt (energyBefore * energyAfter)));
}

// The largest sample of mono[i, i + count), not reading past `limit`.
float CPSOLAAnalysis::peakFrom (int i, int count, int limit) const
{
    float peak = 0.0f;
    for (int j = i; j < std::min (i + count, limit); ++j)
        peak = std::max (peak, std::fabs (mono[j]));
    return peak;
}

// The largest sample and second difference of mono[0, frames), into scannedPeak and scannedCurve.
void CPSOLAAnalysis::scanLevels (int frames)
{
    float peak = 0.0f, curve = 0.0f;
    for (int i = 0; i < std::min (2, frames); ++i)
    {
        peak = std::max (peak, std::fabs (mono[i]));
        curve = std::max (curve, curveAt (i));
    }
    for (int i = 2; i < frames; ++i)
    {
        peak = std::max (peak, std::fabs (mono[i]));
        curve = std::max (curve, std::fabs (mono[i] - 2.0f * mono[i - 1] + mono[i - 2]));
    }
    scannedPeak = peak;
    scannedCurve = curve;
    scannedFrames = frames;
}

void CPSOLAAnalysis::keepPeriodLevels()
{
    if (scannedFrames != period)
        scanLevels (period);
    quietPeak = scannedPeak;
    quietCurve = scannedCurve;
    before2 = period >= 2 ? mono[period - 2] : before1;
    before1 = mono[period - 1];
    // The frames scanned leave with the period.
    scannedFrames = -1;
}

// Ends the period being placed where a sound rises out of quiet, so that a mark stands right
// in front of it; one that rises next to the last mark is marked by that mark. A fade's mark
// beyond this period waits: the periods before it keep their marks, so that its start is read.
void CPSOLAAnalysis::markOnset()
{
    onsetMark = false;
    scannedFrames = -1;
    bool gradual = true;
    int o = -1;
    if (pendingOnset >= 0)
    {
        if (pendingOnset - lastMark >= period)
            return;
        o = std::max (0, pendingOnset - lastMark);
        pendingOnset = -1;
    }
    else
    {
        scanLevels (period);
        o = onsetWithin (period, gradual);
    }
    if (o < 0)
        return;
    if (o >= period)
    {
        pendingOnset = lastMark + o;
        return;
    }
    if (o < onsetGap)
    {
        marks->setLastOnset (gradual);
        return;
    }
    period = o;
    candidate = lastMark + o;
    markOffset = 0.0;
    heldPeriod = std::nan ("");
    onsetMark = true;
    gradualMark = gradual;
}
