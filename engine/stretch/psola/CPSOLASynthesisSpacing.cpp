#include "engine/stretch/psola/CPSOLASynthesisPrivate.h"
#include "engine/stretch/psola/PSOLASpans.h"
#include "engine/foundation/VectorKernelTable.h"

#include <algorithm>
#include <cmath>

namespace PSOLASynthForPliventaProV3
{
namespace
{
// A waveform whose period is this much like the next (normalised correlation) repeats it.
constexpr double periodLikeness = 0.9;
// Periods shorter than this are not measured on the waveform (a fraction there is no cycle).
constexpr int minimumLikenessPeriod = 8;
// A step of the walk over this many marks skips two or more: its span keeps the waveform's cycles.
constexpr int skippingStep = 3;
// From this combined factor up the walk skips more than one mark only where the periods change
// at once (a new sound, noise), and there the marks' spacing stays.
constexpr double skippingFactor = 0.5;
// Kept from the half-way points between marks (output frames per input frame, and input frames):
// the walk's step and position, rounded to whole frames, must not tip it to the neighbour.
constexpr double landingMarginSteps = 1.5, landingMarginFrames = 1.0;
// Beyond the newest mark's span, its trend is followed at most this many spans on.
constexpr double trendSpans = 2.0;
// A period to a fraction of a frame stands in for a whole period only within a frame of it: the
// whole period is its rounding, and farther it belongs to another mark's measure.
constexpr double wholePeriodReach = 1.0;
} // namespace

// The mark whose period the output span after the grain at `mark` stands for. That span sets
// the output's pitch until the next grain, and it stands for the input from the walk's position
// on, taken at the stretch: its middle lies half a span on, which is half a period on only at
// stretch 1: spaced by the grain's own period, a grain read on a compressed vibrato would carry
// the pitch of the input before its place, one stretched the pitch after it. Behind the mark
// the span takes its neighbour's period only; ahead, the mark nearest that middle, walking
// over the marks of one sound: under strong compression the middle lies several marks on, and
// a neighbour's period would hold the upper band's vibrato back. None across a rise out of
// quiet, which belongs to another sound (a burst's grain spaced by the quiet after it would
// come out short). Where onsets are kept (dialogue), a sound that comes in over another cuts
// the period before it short, and the walk around it is steered by its mark: there each grain
// keeps its own period, so that a repeated grain does not move a click over a tone.
int CPSOLASynthesis::markSpanning (int mark, int period)
{
    const double middle = middleOfSpan (period);
    const int nearest = marks->findNearest (std::max (0, mark - 1), static_cast<int> (std::floor (middle - 0.5 * period + 0.5)));
    if (nearest < 0 || nearest == mark)
        return mark;
    const auto sameSound = [this] (int m, int later)
    { return ! marks->isOnset (later) && marks->getEnergy (m) >= quietEnergy && marks->getPeriod (m) > 0; };
    if (nearest < mark)
        return sameSound (mark - 1, mark) ? mark - 1 : mark;
    // Past the neighbour only over marks placed on a waveform that repeats: noise's marks are
    // spaced by whole frames and hold no period to follow, and a grain spaced by the span of a
    // mark further on would stand louder or quieter than its neighbours.
    int reached = mark;
    while (reached < nearest && sameSound (reached + 1, reached + 1))
        if (wholeSpan (++reached))
            break;
    return reached;
}

// A mark's whole period: to the next mark. The newest mark has none yet; under strong
// compression the walk reaches it at nearly every grain. The span the analysis measured ahead
// of it stands in where there is one. Otherwise the last grain's spacing does, which follows a
// vibrato (the mark before it lags the input by the marks' look-ahead). A spacing far from the
// mark before's period belongs to another sound (the first grain's, on a mark in the quiet before
// a tone, would space every grain after it): the mark before's period stands in then.
int CPSOLASynthesis::periodOf (int mark)
{
    const int period = marks->getPeriod (mark);
    if (period > 0)
        return period;
    const double ahead = spansAheadUsed() ? marks->getExactSpan (mark) : 0.0;
    if (ahead > 0.0)
        return roundHalfUp (ahead);
    const int spaced = static_cast<int> (spacing * pitch + 0.5f);
    const int before = mark > 0 ? marks->getPeriod (mark - 1) : -1;
    if (before > 0 && ! PSOLASpans::alike (before, spaced, PSOLASpans::sameSoundForSpacing))
        return before;
    return spaced;
}

bool CPSOLASynthesis::wholeSpan (int mark) const
{
    const double span = marks->getExactSpan (mark);
    return span == std::floor (span);
}

// The span at `middle` (input frames) between the span of `mark` and that of the mark on the
// other side of it, in proportion to where `middle` lies between their centres: the nearest
// mark's span alone is up to half a span off the input the output span stands for, which on a
// vibrato is a change of period the grain would miss. Only spans of one cycle count are mixed.
double CPSOLASynthesis::spanBetweenMarks (int mark, double span, double middle)
{
    const double centre = marks->getExactPosition (mark) + 0.5 * span;
    const int other = middle >= centre ? mark + 1 : mark - 1;
    if (other < 0 || other + 1 >= marks->getCount() || marks->getPeriod (other) <= 0 || marks->getEnergy (other) < quietEnergy
        || marks->isOnset (std::max (other, mark)))
        return span;
    const double otherSpan = marks->getExactSpan (other);
    if (! (otherSpan > 0.0) || ! PSOLASpans::alike (span, otherSpan, PSOLASpans::sameCycleCount))
        return span;
    // Marks spaced by whole frames were not placed on a waveform that repeats (noise): a span
    // between theirs would only move the grains between frames, where the fractional taps
    // dull the noise's top octave.
    if (wholeSpan (mark) && wholeSpan (other))
        return span;
    const double otherCentre = marks->getExactPosition (other) + 0.5 * otherSpan;
    const double t = std::min (1.0, (middle - centre) / (otherCentre - centre));
    return span + t * (otherSpan - span);
}

// Where the middle of the output span after a grain lies beyond the middle of the newest mark's
// span (measured ahead of it), that span followed by the trend from the span before it; 0 where
// there is none. Under compression a span stands for the input from the walk's position on,
// taken at the stretch, and at combined factors of about 1/3 the walk is at the newest mark
// for half the grains: the span before it, whose middle lies over a span behind, would hold the
// upper band's pitch back. Spans of another cycle count tell no trend.
double CPSOLASynthesis::spanBeyondMarks (double middle)
{
    const int newest = marks->getCount() - 1;
    if (newest < 1 || startsOrQuiet (newest))
        return 0.0;
    const double ahead = marks->getExactSpan (newest);
    if (! (ahead > 0.0))
        return 0.0;
    const double aheadMiddle = marks->getExactPosition (newest) + 0.5 * ahead;
    if (middle <= aheadMiddle)
        return 0.0;
    const double before = marks->getExactSpan (newest - 1);
    if (! (before > 0.0) || ! PSOLASpans::alike (ahead, before, PSOLASpans::sameCycleCountForTrend))
        return ahead;
    const double reach = std::min (middle - aheadMiddle, trendSpans * ahead);
    return ahead + (ahead - before) / (0.5 * (ahead + before)) * reach;
}

// The period of a mark on the waveform: from its subframe position to the next one's. The
// newest mark has no next one yet; it takes the span measured ahead of it, or the span from the
// mark before it. Under strong compression the walk reaches the newest mark at nearly every
// grain, and a period kept from whichever grain last had a next mark would set the pitch of
// everything after it. Each stand-in is taken only within a frame of the mark's whole period.
double CPSOLASynthesis::exactPeriodAt (int mark, int wholePeriod)
{
    if (mark >= 0 && mark + 1 < marks->getCount() && marks->getPeriod (mark) > 0)
    {
        lastExactPeriod = marks->getExactPosition (mark + 1) - marks->getExactPosition (mark);
        return lastExactPeriod;
    }
    const double ahead = mark >= 0 && spansAheadUsed() ? marks->getExactSpan (mark) : 0.0;
    if (ahead > 0.0 && std::fabs (ahead - wholePeriod) < wholePeriodReach)
        return lastExactPeriod = ahead;
    if (mark > 0 && mark < marks->getCount() && marks->getPeriod (mark - 1) > 0)
    {
        const double before = marks->getExactPosition (mark) - marks->getExactPosition (mark - 1);
        if (std::fabs (before - wholePeriod) < wholePeriodReach)
            return lastExactPeriod = before;
    }
    if (lastExactPeriod > 0.0 && std::fabs (lastExactPeriod - wholePeriod) < wholePeriodReach)
        return lastExactPeriod;
    return wholePeriod;
}

// The output span after a grain that the walk follows with the same mark again, or with one
// past the next. Where onsets are kept the marks are spaced by a whole-frame period measured
// over a window reaching some 12 ms ahead of them. Between grains of marks in a row that
// spacing is right whatever it is: the next grain reads on from where this one does. A grain
// repeated (or a mark skipped) instead steps back (or on) by one cycle of the waveform: spaced
// by the marks' period it would break the waveform by the difference at every repeat (on a
// vibrato the pitch would run ahead of the input, and the whole frame would step every repeat).
// So that step is the waveform's own period there. `at` is the grain's mark in the source.
double CPSOLASynthesis::spanToNextRead (double span, int at)
{
    const int next = markAfterSpan (span);
    const int jump = next - currentMark;
    if (next < 0 || jump == 1 || grainPeriod < minimumLikenessPeriod)
        return span;
    if (jump >= skippingStep)
        return static_cast<double> (stretch) * pitch < skippingFactor ? spanOverSkippedMarks (span, at, next) : span;
    for (int i = currentMark + 1; i <= next; ++i)
        if (startsOrQuiet (i))
            return span;
    // Over a fade the walk keeps the marks' spacing, by which its stretched rise is placed.
    if (levelStepsAfter (currentMark))
        return span;
    // The repeats of a mark measure the same frames: once is enough.
    if (measuredMarkAt != markPosition || measuredMarkPeriod != grainPeriod)
    {
        measuredPeriod = waveformPeriodAt (at, grainPeriod);
        measuredMarkAt = measuredPeriod >= 0.0 ? markPosition : -1;
        measuredMarkPeriod = grainPeriod;
    }
    const double period = measuredPeriod;
    if (! (period > 0.0))
        return span;
    const double stepped = jump == 0 ? period : marks->getExactPosition (next) - marks->getExactPosition (currentMark) - period;
    // Where the walk, spaced so, would take the next mark after all (a walk that stands about
    // half way between two marks), the marks' spacing is the right one.
    if (! PSOLASpans::alike (span, stepped, PSOLASpans::sameSoundForWalk) || markAfterSpan (stepped) != next)
        return span;
    return stepped;
}

// The output span after a grain whose walk skips two marks or more to `next` (below a combined
// factor of 1/2). The marks, spaced by whole-frame periods measured ahead of them, drift
// against the waveform's cycle on a moving pitch, and the output's pitch follows both its grains'
// spacing and the cycles the walk skips: the next grain takes on at its mark's place in the
// waveform's cycle, so every grain adds the drift of the marks it skips to the output's phase.
// So the span is the waveform's period about the middle of the input it stands for, times the
// cycles from this mark to `next` less those skipped: the output then rises by that one cycle at
// the pitch of that middle. `at` is the grain's mark in the source.
double CPSOLASynthesis::spanOverSkippedMarks (double span, int at, int next)
{
    // The walk may take the mark before or after `next` once spaced anew: the periods of the marks
    // up to the one after it are measured.
    const int last = std::min (next + 2, marks->getCount() - 1);
    if (last - currentMark > maxSkippedMeasures)
        return span;
    SkippedPeriods skipped;
    skipped.measured = measureSkippedPeriods (markPosition - at, last, skipped.periods);
    skipped.middle = middleOfSpan (span);
    // Where the walk stands about half way between two marks, the span that keeps the cycles to
    // one lands it on the other: each is kept to the spans that land on its mark, and the one
    // whose pitch then errs least is taken.
    const double toSpan = static_cast<double> (pitch) * stretch;
    const double margin = landingMarginSteps * inverseStretch + landingMarginFrames;
    double best = span, bestError = 0.0;
    bool found = false;
    for (int to = std::max (currentMark + 1, next - 1);
         to <= std::min (next + 1, currentMark + skipped.measured) && to + 1 < marks->getCount(); ++to)
    {
        const double stepped = spanKeepingCycles (to, skipped);
        if (! (stepped > 0.0))
            continue;
        const double lo = (0.5 * (marks->getExactPosition (to - 1) + marks->getExactPosition (to)) + margin - inputPos) * toSpan;
        const double hi = (0.5 * (marks->getExactPosition (to) + marks->getExactPosition (to + 1)) - margin - inputPos) * toSpan;
        if (! (lo < hi))
            continue;
        // Where the span that keeps the cycles to `to` would carry the walk on to a mark whose own
        // span cannot be told (the marks end at it, or the sound changes before it), `to` is not
        // taken: kept short of that mark, the grains after it would cross-fade out of phase.
        const int aim = markAfterSpan (stepped);
        if (aim != to
            && (aim + 1 >= marks->getCount() || (aim - currentMark >= skippingStep && ! (spanKeepingCycles (aim, skipped) > 0.0))))
            continue;
        const double landing = std::min (hi, std::max (lo, stepped));
        const double error = std::fabs (std::log (landing / stepped));
        if (PSOLASpans::alike (span, landing, PSOLASpans::sameSoundForWalk) && markAfterSpan (landing) == to
            && (! found || error < bestError))
        {
            found = true;
            best = landing;
            bestError = error;
        }
    }
    return best;
}

// The waveform's periods at the marks from the current one up to `last` (not included), into
// `periods`, `origin` being the source's input position; stops at a mark that starts a sound, lies
// in quiet, or steps in level, or where no period repeats. Answers how many were measured.
int CPSOLASynthesis::measureSkippedPeriods (int origin, int last, double* periods)
{
    int measured = 0;
    for (int i = currentMark; i < last; ++i, ++measured)
    {
        if ((i > currentMark && startsOrQuiet (i)) || levelStepsAfter (i))
            break;
        const int whole = marks->getPeriod (i);
        periods[measured] = whole >= minimumLikenessPeriod ? waveformPeriodAt (marks->getPosition (i) - origin, whole) : 0.0;
        if (! (periods[measured] > 0.0))
            break;
    }
    return measured;
}

// The span that lands the walk on mark `to` keeping the waveform's cycles, or 0 where the periods
// up to it are not known.
double CPSOLASynthesis::spanKeepingCycles (int to, const SkippedPeriods& skipped)
{
    const double* periods = skipped.periods;
    const double middle = skipped.middle;
    if (to - currentMark < skippingStep || to - currentMark > skipped.measured || startsOrQuiet (to))
        return 0.0;
    double cycles = 0.0, atMiddle = periods[0], lastCentre = 0.0;
    for (int k = 0; k < to - currentMark; ++k)
    {
        const double from = marks->getExactPosition (currentMark + k);
        cycles += (marks->getExactPosition (currentMark + k + 1) - from) / periods[k];
        // A measure holds for the cycle from its mark on: it stands at that cycle's middle.
        const double centre = from + 0.5 * periods[k];
        if (centre <= middle)
            atMiddle = periods[k];
        else if (k > 0 && lastCentre <= middle)
            atMiddle = periods[k - 1] + (periods[k] - periods[k - 1]) * (middle - lastCentre) / (centre - lastCentre);
        lastCentre = centre;
    }
    return atMiddle * (cycles - (to - currentMark - 1));
}

// The mark the walk takes after an output span of `span` input frames.
int CPSOLASynthesis::markAfterSpan (double span)
{
    return marks->findNearest (currentMark, static_cast<int> (inputPos + static_cast<double> (inverseStretch) * (span / pitch)));
}

// The waveform's period about `at`, to a fraction of a frame: the lag near `period` at which a
// period of it from half a period before `at` is most like itself; 0 where no lag within an
// eighth of `period` makes it alike (noise, a new sound), -1 where the source does not reach.
double CPSOLASynthesis::waveformPeriodAt (int at, int period) const
{
    const int from = at - period / 2;
    const int reach = PSOLASpans::framesWithin (period, PSOLASpans::sameSound) + 1;
    if (from < -headroom || from + 2 * period + reach + 1 > sourceFill)
        return -1.0;
    const double here = sourceEnergy (from, period);
    double left = selfLikeness (from, period, period - 1, here);
    double middle = selfLikeness (from, period, period, here);
    double right = selfLikeness (from, period, period + 1, here);
    int lag = period;
    // Up the slope to the peak, a frame at a time.
    while (std::max (left, right) > middle && std::abs (lag - period) < reach)
    {
        const int step = right > left ? 1 : -1;
        lag += step;
        if (step > 0)
        {
            left = middle;
            middle = right;
            right = selfLikeness (from, period, lag + 1, here);
        }
        else
        {
            right = middle;
            middle = left;
            left = selfLikeness (from, period, lag - 1, here);
        }
    }
    if (std::max (left, right) > middle || middle < periodLikeness)
        return 0.0;
    const double curve = left - 2.0 * middle + right;
    return lag + (curve < 0.0 ? 0.5 * (left - right) / curve : 0.0);
}

// The energy of `length` source frames from `from`, over every channel.
double CPSOLASynthesis::sourceEnergy (int from, int length) const
{
    double sum = 0.0;
    for (int c = 0; c < channels; ++c)
    {
        float e = 0.0f;
        VectorKernelTable::get().dotProduct (source[c] + from, source[c] + from, &e, length);
        sum += e;
    }
    return sum;
}

// The normalised correlation of `length` source frames from `from` (of energy `here`) with those
// `lag` later, over every channel.
double CPSOLASynthesis::selfLikeness (int from, int length, int lag, double here) const
{
    const auto& vk = VectorKernelTable::get();
    double across = 0.0, there = 0.0;
    for (int c = 0; c < channels; ++c)
    {
        const float* a = source[c] + from;
        float ab = 0.0f, bb = 0.0f;
        vk.dotProduct (a, a + lag, &ab, length);
        vk.dotProduct (a + lag, a + lag, &bb, length);
        across += ab;
        there += bb;
    }
    return here > 0.0 && there > 0.0 ? across / std::sqrt (here * there) : 0.0;
}

} // namespace PSOLASynthForPliventaProV3
