// CPhaseVocoderBase's reading of a rise out of quiet in channel 0's frame: where it starts
// (quietRiseStart, also over a noise floor or a pitched floor), how the frames after it keep
// seeing the same rise, and how soon it reaches its full level. The onset rules of both
// vocoders place rises by these readings.

#include "engine/stretch/vocoder/CPhaseVocoderBase.h"

#include "engine/stretch/vocoder/ExpandedRise.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace
{
// A rise out of quiet starts at its first sample at this share of the frame's largest (40 dB
// under): the quiet before it lies under that.
constexpr float quietLevel = 0.01f;
// Over a floor, a sound's samples stand over twice the floor's RMS...
constexpr float overFloorAmplitude = 2.0f;
// ...and the sound stands 20 dB over the floor in power.
constexpr double overFloorPower = 100.0;
// A floor lies over the whole of its span: a span whose first half holds under this share of
// its mean square holds a sound that starts in it (also a fade-in after silence).
constexpr double startsInSpanShare = 0.25;
// A sustained rise's stretches hold a mean power within 20 dB of the frame's largest sample...
constexpr double sustainedPower = 0.01;
// ...and each at least this share of the energy of the one before (a click's ringing falls faster).
constexpr double sustainedFall = 0.25;
// The sum of squares of frame[from .. to), added to `e` in order.
double addSquares (double e, const float* frame, int from, int to)
{
    for (int t = from; t < to; ++t)
        e += static_cast<double> (frame[t]) * frame[t];
    return e;
}
// From `from` on, the first of three samples in a row at `level` or above whose block of n / 128
// samples from it holds a mean square of level² or more: the start of a sound over a noise floor
// whose lone samples cross the level but whose mean stays under it (noise rarely crosses three
// times in a row, and a sound's first block lies well above it). n when there is none.
int firstLoudRunAfterFloor (const float* frame, int n, float level, int from)
{
    const int b = std::max (1, n / 128);
    const double floor = static_cast<double> (level) * level * b;
    double e = addSquares (0.0, frame, from, std::min (n, from + b));
    for (int i = from; i + 2 < n; ++i)
    {
        if (e >= floor && std::fabs (frame[i]) >= level && std::fabs (frame[i + 1]) >= level && std::fabs (frame[i + 2]) >= level)
            return i;
        e -= static_cast<double> (frame[i]) * frame[i];
        if (i + b < n)
            e += static_cast<double> (frame[i + b]) * frame[i + b];
    }
    return n;
}
// Where a rise that first stands over a floor at `from` starts under it: the floor's peaks
// (`floorPeak`) taken off the largest sample so far, the line through where that reaches a
// quarter and three quarters of the sound's largest, drawn back to nothing (points further apart
// than a cycle of the sound's partials, whose crests the largest sample steps by). A step
// reaches both at once.
int startUnderFloor (const float* frame, int n, int from, float floorPeak, float largest)
{
    const float full = largest - floorPeak;
    if (! (full > 0.0f))
        return from;
    // The largest sample reaches a level at the first crest over it, on average half the
    // crests' spacing late: the spacing is read from the crests between the two points.
    float top = 0.0f;
    int quarter = -1, crests = 0;
    bool rising = false;
    for (int i = from; i < n; ++i)
    {
        const float v = std::fabs (frame[i]) - floorPeak;
        if (v > top)
        {
            crests += quarter >= 0 && ! rising ? 1 : 0;
            top = v;
        }
        rising = v >= top;
        if (quarter < 0 && top >= 0.25f * full)
            quarter = i;
        if (top >= 0.75f * full)
        {
            const int lag = crests > 0 ? (i - quarter) / (2 * crests) : 0;
            return std::min (from, quarter - (i - quarter) / 2 - lag);
        }
    }
    return from;
}
// The mean square of frame[0 .. end) when it is a steady floor, its second half holding less
// than twice its first; 0 otherwise (a fade-in is no steady floor).
double steadyFloorSquare (const float* frame, int end)
{
    const double early = addSquares (0.0, frame, 0, end / 2), floorBefore = addSquares (early, frame, end / 2, end) / end;
    return floorBefore * end < 3.0 * early ? floorBefore : 0.0;
}
// How many stretches of a frame's sixteenth a sustained rise is read over.
constexpr int sustainedStretches = 4;
// Sustained: each of the four stretches of `span` frames from `start` holds a mean level within
// 20 dB of the frame's largest sample and at least a quarter of the energy of the one before.
// A click, also one the formant stage spreads into a few milliseconds of ringing, keeps its
// place in its centroid. Returns -1 when the rise is sustained, the stretch that breaks it
// otherwise, n when the stretches run past the frame; `loudest` takes their largest energy.
// A slow fade-in, whose first stretches lie below that level, is such a rise too: only the
// last stretch must reach it. Left to the flux rules, a fade would be held silent as energy late
// in the frame at short hops, and taken at the crest of a later frame at the longer ones.
int unsustainedStretch (const float* frame, int n, int start, int span, float largest, double& loudest)
{
    if (start + sustainedStretches * span > n)
        return n;
    const double floor = sustainedPower * static_cast<double> (largest) * largest * span;
    double before = 0.0;
    loudest = 0.0;
    for (int k = 0; k < sustainedStretches; ++k)
    {
        const double e = addSquares (0.0, frame, start + k * span, start + (k + 1) * span);
        if ((k == sustainedStretches - 1 && e < floor) || e < sustainedFall * before)
            return k;
        before = e;
        loudest = std::max (loudest, e);
    }
    return -1;
}
} // namespace

// Where channel 0's frame rises out of quiet into a sustained sound, in frames from its centre:
// its first sample at 1 % of the frame's largest, when every sample before it lies below that
// and they span at least n / 32 frames; noQuietRise when the frame does not. A faint noise
// floor (a recording's hiss some 45 dB under the sound) crosses that level now and then: where
// it does, the quiet is what stays under the level in the mean over short blocks.
int CPhaseVocoderBase::quietRiseStart (float& floorPeak) const
{
    floorPeak = 0.0f;
    const int n = frameLength, quiet = n / 32;
    const float* frame = inputFrames[0];
    const float largest = ExpandedRise::largestMagnitude (frame, n);
    if (! (largest > 0.0f))
        return noQuietRise;
    const float level = quietLevel * largest;
    int i = 0;
    while (i < n && std::fabs (frame[i]) < level)
        ++i;
    // A louder floor (hiss some 20 to 40 dB under the sound) holds its mean near or over that
    // level too: the level is then twice the floor's RMS over the frame's first n / 32 samples
    // (which, lying before any rise this takes, hold the floor alone), and the sound must stand
    // 20 dB over the floor. At 1 % a block of such hiss would pass for the rise's start; taken for
    // no rise, a note over it would come in late, its first windows far under its level.
    double floorSquare = 0.0;
    bool startsAfterFloor = false;  // drawn back, the rise still starts after the floor's span
    const bool overAFloor = i < quiet;
    if (overAFloor)
    {
        // The span's first half is summed once and the sum goes on over the second.
        const double firstHalf = addSquares (0.0, frame, 0, quiet / 2);
        floorSquare = addSquares (firstHalf, frame, quiet / 2, quiet) / quiet;
        if (static_cast<double> (largest) * largest < overFloorPower * floorSquare)
            return noQuietRise;  // no sound 20 dB over the floor (as a steady sound's frames)
        // A floor lies over the whole span: a sound that starts in it (also a fade-in after
        // silence) holds most of its energy in the span's second half.
        if (firstHalf / (quiet / 2) < startsInSpanShare * floorSquare)
            return noQuietRise;
    }
    float overFloor = overFloorAmplitude * static_cast<float> (std::sqrt (floorSquare));
    const float spanPeak = overAFloor ? ExpandedRise::largestMagnitude (frame, quiet) : 0.0f;  // the floor's peaks
    const int span = n / 16;
    double loudest = 0.0;
    bool floorRaised = false;
    for (int from = overFloor > level ? 0 : i;;)
    {
        int run = i;
        if (overAFloor)
        {
            run = i = overFloor > level ? firstLoudRunAfterFloor (frame, n, overFloor, from) : firstLoudRunAfterFloor (frame, n, level, from);
            // A pitched floor (a pad under a note) whose partials beat over the floor's short
            // span may hold little there, and its crests later stand over twice that RMS: when
            // the floor before a run is steady and louder than the span had it, the level is
            // the floor's, and the search goes on from the run. A fade-in is no steady floor.
            if (overFloor > level && i < n && i > quiet && ! floorRaised)
            {
                const double floorBefore = steadyFloorSquare (frame, i);
                const double raised = static_cast<double> (overFloorAmplitude * overFloorAmplitude) * floorBefore;
                if (raised > static_cast<double> (overFloor) * overFloor)
                {
                    overFloor = overFloorAmplitude * static_cast<float> (std::sqrt (floorBefore));
                    floorRaised = true;
                    from = i;
                    continue;
                }
            }
            if (overFloor > level && i < n)
            {
                const int drawn = startUnderFloor (frame, n, i, spanPeak, largest);
                startsAfterFloor = drawn >= quiet && (riseSeen == noQuietRise || riseSeen >= quiet - n / 2);
                i = std::max (quiet, drawn);
            }
        }
        if (i < quiet || i >= n)
            return noQuietRise;
        const int failsAt = unsustainedStretch (frame, n, i, span, largest, loudest);
        if (failsAt < 0)
            break;
        // A pitched floor (a pad under a note) holds crests over twice the RMS of the floor's
        // short span, which may lie near the floor's zero crossings: such a crest is no rise,
        // and the rise, when there is one, lies past the stretch before the one that failed.
        if (! overAFloor || failsAt >= n)
            return noQuietRise;
        from = std::max (run + 1, i + std::max (1, failsAt - 1) * span);
    }
    // A slow fade over a loud floor stands 20 dB over it only later in the frame. Not when the
    // floor's span holds a rise an earlier frame found: a frame that starts inside a fade after
    // silence takes the fade's start for its floor.
    for (int k = sustainedStretches; startsAfterFloor && loudest < overFloorPower * floorSquare * span && i + (k + 1) * span <= n; ++k)
        loudest = std::max (loudest, addSquares (0.0, frame, i + k * span, i + (k + 1) * span));
    if (loudest < overFloorPower * floorSquare * span)
        return noQuietRise;
    if (floorSquare > 0.0)
        floorPeak = spanPeak;
    return i - n / 2;
}

float CPhaseVocoderBase::riseStartLevel() const { return quietLevel * ExpandedRise::largestMagnitude (inputFrames[0], frameLength); }

// A fade's start is read at a share of each frame's largest sample, and that sample grows as the
// frames move along the fade: the reading moves later into the fade by crests of its partials,
// hop by hop, and a slow fade's frames would soon read it further from where the frame that
// placed it had it than the reading's own rounding. Read at the level that frame read it at,
// the same rise stands where it stood, moved back by the hops since. Over a floor the start is
// drawn back to where the rise leaves the floor, and kept in place there
// (keepRiseOverFloorInPlace).
bool CPhaseVocoderBase::holdsSameRise (int start, long expected, float level) const
{
    if (start == noQuietRise)
        return false;
    const long slack = ExpandedRise::risePlaceSlack;
    if (std::labs (expected - start) <= slack)
        return true;
    // The fade's reading only moves later; a start read earlier is another sound's.
    if (riseFloor > 0.0f || start < expected || ! (level > 0.0f))
        return false;
    const int n = frameLength;
    const float* frame = inputFrames[0];
    int i = 0;
    while (i < n && std::fabs (frame[i]) < level)
        ++i;
    return std::labs (static_cast<long> (i - n / 2) - expected) <= slack;
}

// The frame before's rise, in this frame's terms: a hop further back, forgotten once it lies a
// whole frame back.
void CPhaseVocoderBase::moveSeenRiseBackAHop()
{
    const bool known = riseSeen > noQuietRise + analysisHop;
    riseSeen = known && riseSeen - analysisHop > -frameLength ? riseSeen - analysisHop : noQuietRise;
}

// Over a noise floor a rise's start is drawn back from where it stands over the floor, and the
// floor's peaks, which differ from frame to frame, move it by a few frames: the frames after
// the one that found it see it where that frame had it, moved back by the hop, so that they
// go on from the same rise.
int CPhaseVocoderBase::keepRiseOverFloorInPlace (int start)
{
    const int expected = riseOverFloor == noQuietRise ? noQuietRise : riseOverFloor - analysisHop;
    if (! (riseFloor > 0.0f) || start == noQuietRise)
        riseOverFloor = noQuietRise;
    else
        riseOverFloor = expected != noQuietRise && std::abs (start - expected) <= frameLength / 32 ? expected : start;
    return riseOverFloor == noQuietRise ? start : riseOverFloor;
}

int CPhaseVocoderBase::reachesFullAt (int start) const
{
    const int n = frameLength;
    return ExpandedRise::reachesFullAt (inputFrames[0], n, n / 2 + start, ExpandedRise::largestMagnitude (inputFrames[0], n));
}
