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
// A crest at least this share of a cycle's highest is the waveform's, not a ripple about a zero
// crossing.
constexpr float firstCrestShare = 0.5f;
// A level read below this is silence: there is nothing to lift.
constexpr double silentLevel = 1e-9;
// Level points per grain half over a fade: a half holds a period, of one cycle or more, and the
// levels are straight lines between the crests of its cycles.
constexpr int fadeLevelPoints = 4;
// A fade's lift closer to 1 than this everywhere (0.1 dB) changes nothing audible: the grain is
// rendered unlevelled.
constexpr double fadeLiftTolerance = 0.012;
// A sample this close to a span's highest (-0.2 dB) reaches its level.
constexpr float crestReachedShare = 0.977f;
// Marks on either side of a place searched for a crest: spans shorter than a cycle hold none.
constexpr int crestSearchMarks = 3;
// Every this many frames of a span weigh in its likeness to itself a cycle on: a waveform that
// repeats does so at every frame, and a quarter of them tell it.
constexpr int likenessStride = 4;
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
    float after = highestCrest (x + 1, x + cycle, atAfter);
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
        // A sound that rises within a cycle reaches near its level at its first crest: the rise
        // is drawn to that crest, not to a higher one further on.
        for (long i = x + 1; i < atAfter; ++i)
        {
            const float m = magnitude (i);
            if (m >= firstCrestShare * after && m >= magnitude (i - 1) && m >= magnitude (i + 1))
            {
                atAfter = i;
                after = m;
                break;
            }
        }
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

// The waveform's own cycle over the span of `mark` (cycleWithin).
int CPSOLASynthesis::cycleOfMark (int mark) const
{
    return cycleWithin (marks->getPosition (mark) - (sourceEnd - sourceFill), marks->getPeriod (mark));
}

// The waveform's own cycle within the period from `centre` on: the period over the number of
// cycles its zero crossings count, where the waveform repeats after that many frames; else the
// period.
int CPSOLASynthesis::cycleWithin (int centre, int period) const
{
    const long lo = centre, hi = static_cast<long> (centre) + period;
    if (period < shortestCountedPeriod || lo < -headroom || hi + period > sourceFill)
        return std::max (1, period);
    int crossings = 0;
    for (long i = lo + 1; i < hi; ++i)
        if ((sourceSumAt (i - 1) < 0.0f) != (sourceSumAt (i) < 0.0f))
            ++crossings;
    const int cycles = roundHalfUp (0.5 * crossings);
    if (cycles < 2)  // one cycle: the period is the cycle
        return period;
    const int cycle = roundHalfUp (static_cast<double> (period) / cycles);
    double xy = 0.0, xx = 0.0, yy = 0.0;
    for (long i = lo; i < hi; ++i)
    {
        const double x = sourceSumAt (i), y = sourceSumAt (i + cycle);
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
bool CPSOLASynthesis::riseGains (float* gains, int count, double read, double readStep, double standsFor, double standStep,
                                 bool readHighest, int points, long underAt, double windowStep)
{
    if (levelledOverFade)
        return fadeGains (gains, count, read, readStep, standsFor, standStep, points);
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
    return true;
}

// A grain repeated over a fade holds its own mark's level, a step of the fade at the input's
// speed, where the output it lies on stands for the input of later or earlier frames: it is
// levelled to the level there against the level of what it reads. Both are read along the marks'
// crests, which cost a scan of each mark's span once, however many grains read it, at
// fadeLevelPoints points and drawn straight between them: the lift, their ratio, bends where
// what the grain reads rises steeply, and is taken at the `points` + 1 the caller reads.
// Answers whether it differs from 1 by more than fadeLiftTolerance anywhere.
bool CPSOLASynthesis::fadeGains (float* gains, int count, double read, double readStep, double standsFor, double standStep,
                                 int points)
{
    const double span = static_cast<double> (std::max (0, count - 1)) / fadeLevelPoints;
    double got[fadeLevelPoints + 1], wanted[fadeLevelPoints + 1];
    for (int k = 0; k <= fadeLevelPoints; ++k)
    {
        got[k] = levelAlongMarks (read + k * span * readStep);
        wanted[k] = levelAlongMarks (standsFor + k * span * standStep);
    }
    bool moves = false;
    for (int k = 0; k <= points; ++k)
    {
        const double x = static_cast<double> (k) * fadeLevelPoints / points;
        const int i = std::min (fadeLevelPoints - 1, static_cast<int> (x));
        const double reads = got[i] + (x - i) * (got[i + 1] - got[i]);
        const double standsAt = wanted[i] + (x - i) * (wanted[i + 1] - wanted[i]);
        double g = reads > silentLevel ? std::min (static_cast<double> (riseLiftLimit), standsAt / reads) : 1.0;
        // Crests a cycle apart draw a rise that ends within the cycle under its knee: the lift
        // is held so that no crest it reaches towards the points either side is carried above
        // the level wanted here.
        if (g > 1.0)
        {
            const double here = read + x * span * readStep, reach = span * readStep * fadeLevelPoints / points;
            g = std::max (1.0, std::min (g, standsAt / std::max (reads, highestAlongMarks (here - reach, here + reach))));
        }
        gains[k] = static_cast<float> (g);
        moves = moves || std::fabs (g - 1.0) > fadeLiftTolerance;
    }
    return moves;
}

// A grain's falling half meets its rising half at the grain's place, where the rising half's
// window ends at 1 and the falling half's starts there. Over a fade a half whose lift stays
// within fadeLiftTolerance of 1 is rendered unlevelled, and the other half would step by up to
// that much where they meet: a falling half after a levelled rising half is levelled however
// little it lifts, and one after an unlevelled rising half starts at 1 and takes its own lift
// on towards its end. `moves`: whether the falling half's own `gains` (at `points` + 1
// points) move. Answers whether it is levelled.
bool CPSOLASynthesis::fallMeetsRise (float* gains, int points, bool moves) const
{
    if (! levelledOverFade || moves == riseLevelled)
        return moves;
    if (moves)
    {
        const float offset = 1.0f - gains[0];
        for (int k = 0; k <= points; ++k)
            gains[k] += offset * (1.0f - static_cast<float> (k) / points);
    }
    return true;
}

// The input's level at source frame `at`, drawn straight between the crests either side of it
// within its own sound (held beyond the last): each crest stands where the waveform reaches it,
// so the level is in time with the waveform's own rise. A sound that comes in at once rises
// from its mark, out of the level in front of it: a line drawn across the mark would climb
// ahead of the sound towards its first crest, and a grain standing there would be lifted into
// a swell the input does not hold. A mark's span shorter than a cycle may hold no crest: the
// crests are looked for up to crestSearchMarks marks on either side.
double CPSOLASynthesis::levelAlongMarks (double at)
{
    const int count = marks->getCount();
    if (count < 2)
        return 0.0;
    const double x = at + (sourceEnd - sourceFill);
    int i = std::max (0, std::min (currentMark, count - 2));
    while (i > 0 && marks->getPosition (i) > x)
        --i;
    while (i + 2 < count && marks->getPosition (i + 1) <= x)
        ++i;
    const int first = firstMarkOfSound (i, std::max (0, i - crestSearchMarks));
    Crest before = lastCrestUpTo (x, i, first);
    const Crest after = firstCrestAfter (x, i, lastMarkOfSound (i, std::min (count - 2, i + crestSearchMarks)));
    if (! before.found && startsAtOnce (first))
        before = { marks->getPosition (first), lastCrestUpTo (x, first - 1, std::max (0, first - crestSearchMarks)).level, true };
    if (! before.found || ! after.found)
        return before.found ? before.level : after.level;
    const double w = (x - before.at) / static_cast<double> (after.at - before.at);
    return before.level + w * (after.level - before.level);
}

// The last crest at or before absolute frame `x` among the marks from `mark` down to `lowest`.
CPSOLASynthesis::Crest CPSOLASynthesis::lastCrestUpTo (double x, int mark, int lowest)
{
    for (int m = mark; m >= lowest; --m)
    {
        const MarkCrests& crests = crestsOfMark (m);
        for (int k = crests.count - 1; k >= 0; --k)
            if (crests.at[k] <= x)
                return { crests.at[k], crests.level[k], true };
    }
    return {};
}

// The first crest after absolute frame `x` among the marks from `mark` up to `highest`.
CPSOLASynthesis::Crest CPSOLASynthesis::firstCrestAfter (double x, int mark, int highest)
{
    for (int m = mark; m <= highest; ++m)
    {
        const MarkCrests& crests = crestsOfMark (m);
        for (int k = 0; k < crests.count; ++k)
            if (crests.at[k] > x)
                return { crests.at[k], crests.level[k], true };
    }
    return {};
}

// The mark from `lowest` to `mark` where the sound holding `mark` starts: the latest that starts a
// sound at once, else `lowest`.
int CPSOLASynthesis::firstMarkOfSound (int mark, int lowest)
{
    int m = mark;
    while (m > lowest && ! startsAtOnce (m))
        --m;
    return m;
}

// The mark from `mark` to `highest` where the sound holding `mark` ends: the one before the next
// that starts a sound at once, else `highest`.
int CPSOLASynthesis::lastMarkOfSound (int mark, int highest)
{
    for (int m = mark + 1; m <= highest; ++m)
        if (startsAtOnce (m))
            return m - 1;
    return highest;
}

// The highest level along the marks' crests from source frame `from` to `to`: at either end, or at
// a crest between.
double CPSOLASynthesis::highestAlongMarks (double from, double to)
{
    double highest = std::max (levelAlongMarks (from), levelAlongMarks (to));
    const double offset = sourceEnd - sourceFill;
    const int count = marks->getCount();
    int m = std::max (0, std::min (currentMark, count - 2));
    while (m > 0 && marks->getPosition (m) > from + offset)
        --m;
    for (; m + 1 < count && marks->getPosition (m) <= to + offset; ++m)
    {
        const MarkCrests& crests = crestsOfMark (m);
        for (int k = 0; k < crests.count; ++k)
            if (crests.at[k] >= from + offset && crests.at[k] <= to + offset)
                highest = std::max (highest, static_cast<double> (crests.level[k]));
    }
    return highest;
}

// The mark's crests, held or scanned from the source (held only when the whole span was readable,
// so that a mark is scanned alike whenever it is).
const CPSOLASynthesis::MarkCrests& CPSOLASynthesis::crestsOfMark (int mark)
{
    const int position = marks->getPosition (mark);
    MarkCrests& slot = heldCrests[heldSlot (mark)];
    if (slot.position == position)
        return slot;
    const long offset = sourceEnd - sourceFill;
    const long start = position - offset, end = marks->getPosition (mark + 1) - offset;
    const long from = std::max (static_cast<long> (-headroom), start), to = std::min (static_cast<long> (sourceFill), end);
    MarkCrests& crests = scratchCrests;
    crests = MarkCrests();
    if (to <= from)
        return crests;
    const int span = static_cast<int> (to - from);
    const auto magnitude = [this] (long i) {
        float m = 0.0f;
        for (int c = 0; c < channels; ++c)
            m = std::max (m, std::fabs (source[c][i]));
        return m;
    };
    const int cycles = std::min (crestsPerMark, cyclesIn (from, span));
    for (int k = 0; k < cycles; ++k)
    {
        const long lo = from + span * static_cast<long> (k) / cycles, hi = from + span * static_cast<long> (k + 1) / cycles;
        // A crest is a sample no smaller than its neighbours: on a rise the largest sample of a
        // cycle may be its last, on the way up to the crest after it, and under the level there.
        float highest = -1.0f, previous = lo > -headroom ? magnitude (lo - 1) : 0.0f, here = magnitude (lo);
        long reached = -1;
        for (long i = lo; i < hi; ++i)
        {
            const float next = i + 1 < sourceFill ? magnitude (i + 1) : 0.0f;
            if (here >= previous && here >= next && here > highest)
                highest = here;
            previous = here;
            here = next;
        }
        if (highest < 0.0f)
            continue;
        // The level stands where the cycle first comes near it: a steady tone's crests are all
        // alike, and the highest by a rounding may lie anywhere among them.
        previous = lo > -headroom ? magnitude (lo - 1) : 0.0f;
        here = magnitude (lo);
        for (long i = lo; i < hi && reached < 0; ++i)
        {
            const float next = i + 1 < sourceFill ? magnitude (i + 1) : 0.0f;
            if (here >= previous && here >= next && here >= crestReachedShare * highest)
                reached = i;
            previous = here;
            here = next;
        }
        crests.at[crests.count] = reached + offset;
        crests.level[crests.count] = highest;
        ++crests.count;
    }
    if (from == start && to == end)
    {
        crests.position = position;
        slot = crests;
        return slot;
    }
    return crests;
}

// The waveform's cycles within the `span` source frames from `from`: the count its zero crossings
// give where the waveform repeats after a cycle within the span; else 1. It reads the span alone:
// the source holds the newest mark's span before the frames after it.
int CPSOLASynthesis::cyclesIn (long from, int span) const
{
    if (span < shortestCountedPeriod)
        return 1;
    int crossings = 0;
    bool below = sourceSumAt (from) < 0.0f;
    for (long i = from + 1; i < from + span; ++i)
    {
        const bool now = sourceSumAt (i) < 0.0f;
        crossings += now != below ? 1 : 0;
        below = now;
    }
    const int cycles = roundHalfUp (0.5 * crossings);
    // More cycles than crests held: a period's ringing, not a tone that repeats within it.
    if (cycles < 2 || cycles > crestsPerMark)
        return 1;
    const int cycle = roundHalfUp (static_cast<double> (span) / cycles);
    double xy = 0.0, xx = 0.0, yy = 0.0;
    for (long i = from; i + cycle < from + span; i += likenessStride)
    {
        const double x = sourceSumAt (i), y = sourceSumAt (i + cycle);
        xy += x * y;
        xx += x * x;
        yy += y * y;
    }
    return xx > 0.0 && yy > 0.0 && xy > cycleLikeness * std::sqrt (xx * yy) ? cycles : 1;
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
