#include "engine/stretch/psola/CPSOLASynthesisPrivate.h"

#include <algorithm>
#include <cmath>

namespace PSOLASynthForPliventaProV3
{
namespace
{
// A grain over a fade is lifted at most this much towards the level of the input it stands for.
constexpr float riseLiftLimit = 4.0f;
// A waveform this alike (normalised correlation) a cycle on repeats at that cycle.
constexpr double cycleLikeness = 0.8;
// Periods shorter than this hold too few frames to count several cycles' zero crossings.
constexpr int shortestCountedPeriod = 32;
// Near the window's foot the level wanted is divided by at most this weight's reciprocal.
constexpr double leastWindowWeight = 1e-3;
// A crest this far under the one after it (-40 dB) is the quiet a sound rises out of.
constexpr float quietCrestShare = 0.01f;
// A level read below this is silence: there is nothing to lift.
constexpr double silentLevel = 1e-9;
} // namespace

// The level of the input at `at`: the crests (largest samples against their neighbours, over the
// channels) highest in the `cycle` frames before it and in those after it, weighed by how near
// each lies. A mean over a period or more stands for the lower part of a fade at its top, and a
// crest behind the place for the level a cycle before: either lifted a grain read there above
// the steady level. `highest`: the higher of the two crests, what the frames about the place
// reach (over a step, the level after it).
double CPSOLASynthesis::levelIn (float* const* data, long fill, double at, int cycle, bool highest) const
{
    const long first = -headroom + 1, end = fill - 1;
    const long x = std::max (first + cycle, std::min (static_cast<long> (std::floor (at)), end - cycle - 1));
    if (x - cycle < first || x + cycle >= end)
        return 0.0;
    const auto magnitude = [this, data] (long i) {
        float m = 0.0f;
        for (int c = 0; c < channels; ++c)
            m = std::max (m, std::fabs (data[c][i]));
        return m;
    };
    const auto highestCrest = [&] (long from, long to, long& where) {
        float best = 0.0f, previous = magnitude (from - 1), here = magnitude (from);
        for (long i = from; i <= to; ++i)
        {
            const float next = magnitude (i + 1);
            if (here >= previous && here >= next && here > best)
            {
                best = here;
                where = i;
            }
            previous = here;
            here = next;
        }
        return best;
    };
    long atBefore = x, atAfter = x + 1;
    const float before = highestCrest (x - cycle + 1, x, atBefore);
    const float after = highestCrest (x + 1, x + cycle, atAfter);
    if (highest)
        return std::max (before, after);
    // Out of quiet (nothing in front above a share of the crest after), the level rises from
    // where the sound leaves the quiet up to that crest: zero in the quiet however near the
    // crest after lies, and the sound's own start where a grain reads it ahead of its place,
    // so that a lift is never the ratio of two slivers of one crest. Only a walk that keeps
    // onsets in place (the dialogue engine) places a note out of quiet by it.
    const float quiet = quietCrestShare * after;
    if (onsetKeeping && before <= quiet)
    {
        atBefore = x - cycle + 1;
        while (atBefore < atAfter && magnitude (atBefore) <= quiet)
            ++atBefore;
    }
    const double w = std::min (1.0, std::max (0.0, (at - atBefore) / static_cast<double> (std::max (1L, atAfter - atBefore))));
    return before + w * (after - before);
}

// The first source frame from `from` to `to` whose largest sample over the channels is above
// `quiet`; -1 where there is none.
long CPSOLASynthesis::soundStartIn (double from, double to, double quiet) const
{
    const long first = std::max (static_cast<long> (-headroom), static_cast<long> (std::ceil (from)));
    const long last = std::min (static_cast<long> (sourceFill) - 1, static_cast<long> (std::floor (to)));
    for (long i = first; i <= last; ++i)
        for (int c = 0; c < channels; ++c)
            if (std::fabs (source[c][i]) > quiet)
                return i;
    return -1;
}

// Out of quiet, the lift rises from the output frame that stands for the sound's start, as the
// level wanted does, rather than along the line from the point in the quiet before it, which
// carries the sound the grain reads there into frames that stand for the quiet. That point
// takes the lift the line to the next point has where it meets zero at the sound's start, and
// liftAt draws none under zero. `standing`: the level of the input each of the `points` + 1
// points stands for.
void CPSOLASynthesis::liftFromSoundStart (float* gains, int count, double standsFor, double standStep, const double* standing,
                                          int points) const
{
    const double span = static_cast<double> (std::max (0, count - 1)) / points;
    if (span <= 0.0)
        return;
    for (int k = 0; k < points; ++k)
    {
        const double quiet = quietCrestShare * standing[k + 1];
        if (gains[k + 1] <= 0.0f || standing[k] > quiet)
            continue;
        const double from = standsFor + k * span * standStep, to = from + span * standStep;
        const long start = soundStartIn (from, to, quiet);
        if (start < 0)
            continue;
        // The zero lies at least one output frame before the next point.
        const double x = std::max (0.0, (static_cast<double> (start) - from) / (to - from));
        const double rest = std::max (1.0 - x, 1.0 / span);
        gains[k] = static_cast<float> (-gains[k + 1] * (x / rest));
    }
}

// The waveform's cycle over which a levelled grain reads the input's level. A period cut short by
// the onset after it is no period of the sound and may hold less than one cycle, within which a
// level read between crests finds none: the onset's own period holds the sound's cycles then.
int CPSOLASynthesis::levelledCycle (int centre)
{
    const int next = currentMark + 1;
    const int period = marks->isOnset (next) ? std::max (grainPeriod, marks->getPeriod (next)) : grainPeriod;
    return cycleWithin (centre, std::max (1, period));
}

// The waveform's own cycle within the period from `centre` on: the period over the number of
// cycles its zero crossings count, where the waveform repeats after that many frames; else the
// period.
int CPSOLASynthesis::cycleWithin (int centre, int period) const
{
    const long lo = centre, hi = static_cast<long> (centre) + period;
    if (period < shortestCountedPeriod || lo < -headroom || hi + period > sourceFill)
        return std::max (1, period);
    const auto mono = [this] (long i) {
        float v = 0.0f;
        for (int c = 0; c < channels; ++c)
            v += source[c][i];
        return v;
    };
    int crossings = 0;
    for (long i = lo + 1; i < hi; ++i)
        if ((mono (i - 1) < 0.0f) != (mono (i) < 0.0f))
            ++crossings;
    const int cycles = roundHalfUp (0.5 * crossings);
    if (cycles < 2)  // one cycle: the period is the cycle
        return period;
    const int cycle = roundHalfUp (static_cast<double> (period) / cycles);
    double xy = 0.0, xx = 0.0, yy = 0.0;
    for (long i = lo; i < hi; ++i)
    {
        const double x = mono (i), y = mono (i + cycle);
        xy += x * y;
        xx += x * x;
        yy += y * y;
    }
    return xx > 0.0 && yy > 0.0 && xy > cycleLikeness * std::sqrt (xx * yy) ? cycle : period;
}

// A grain read at a lowered pitch spreads the input under it over a longer span: over a fade,
// the grain after the fade's mark holds the rise's upper half for as long again as the pitch
// lowers it, and the next grain, read on the steady tone, cross-fades over it. The grains over
// the fade are levelled, frame by frame, to the level of the input the output there stands for
// (its place at the stretch), against the level of what they read, so that the fade's stretched
// rise ends where the input's does. A plain grain, read at the
// input's speed about its mark, stands for the input at the stretch about the walk's place, and
// is levelled alike. `gains` gets the lift at `points` + 1 points evenly over `count` frames.
// `readHighest`: what the grain reads counts at the higher crest about each point, so that a
// step it holds is not lifted by the quiet before it.
// `windowStep` (window entries per frame; 0 for none): a plain grain's rising half, added from
// output frame `underAt` on to the falling half of the grain before, which lies there already.
// Each point wants what that half does not hold of the level, over this grain's window there:
// levelled as if the grain before held its share where it read the quiet in front of a
// fade, the fade would come in only as this grain's window rises.
void CPSOLASynthesis::riseGains (float* gains, int count, double read, double readStep, double standsFor, double standStep,
                                 bool readHighest, int points, long underAt, double windowStep)
{
    const int width = riseCycle;
    // Read at the highest crest, the level reaches to the next point, between which the lift
    // is drawn: a point in front of a step then does not lift the step's first frames.
    const int reach = readHighest ? std::max (width, (count + points - 1) / points) : width;
    double standing[riseGainPoints + 1];
    for (int k = 0; k <= points; ++k)
    {
        const double j = static_cast<double> (k) * std::max (0, count - 1) / points;
        const double got = levelAround (read + j * readStep, reach, readHighest);
        double wanted = levelAround (standsFor + j * standStep, width);
        standing[k] = wanted;
        if (windowStep > 0.0 && wanted > 0.0)
        {
            const double w = window[std::min (windowLength - 1, roundHalfUp (j * windowStep))];
            const double under = levelIn (output, nextGrainCentre, underAt + j, width, false);
            wanted = std::max (0.0, wanted - under) / std::max (w, leastWindowWeight);
        }
        double g = got > silentLevel ? std::min (static_cast<double> (riseLiftLimit), wanted / got) : 1.0;
        // Out of quiet a level read stands at zero up to the sound's start (levelIn), but the
        // grain reads that start between this point and the next: where the output stands for
        // silence too, the lift brings nothing in.
        if (onsetKeeping && got <= silentLevel && standing[k] <= silentLevel)
            g = 0.0;
        // A level read between crests lags a rise steeper than a cycle, and the lift is drawn
        // straight to the points either side: it is held so that no frame it reaches there is
        // carried above the level wanted here.
        if (! readHighest && g > 1.0)
        {
            const double pointStep = static_cast<double> (std::max (0, count - 1)) / points * readStep;
            const double highest = peakRead (read + j * readStep - pointStep, read + j * readStep + pointStep);
            if (highest * g > wanted)
                g = std::max (1.0, wanted / highest);
        }
        gains[k] = static_cast<float> (g);
    }
    if (onsetKeeping)
        liftFromSoundStart (gains, count, standsFor, standStep, standing, points);
}

// The largest source sample (over the channels) from `from` to `to`, the frames a read between
// them takes, within the frames the source holds.
double CPSOLASynthesis::peakRead (double from, double to) const
{
    const long first = std::max (static_cast<long> (-headroom), static_cast<long> (std::floor (from)));
    const long last = std::min (static_cast<long> (sourceFill) - 1, static_cast<long> (std::ceil (to)));
    float peak = 0.0f;
    for (int c = 0; c < channels; ++c)
        for (long i = first; i <= last; ++i)
            peak = std::max (peak, std::fabs (source[c][i]));
    return peak;
}

} // namespace PSOLASynthForPliventaProV3
