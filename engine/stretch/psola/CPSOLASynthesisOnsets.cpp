#include "engine/stretch/psola/CPSOLASynthesisPrivate.h"
#include "engine/stretch/psola/PSOLASpans.h"

#include <algorithm>
#include <cmath>

namespace PSOLASynthForPliventaProV3
{
namespace
{
// A period shorter than the one before by more than this share of it was cut short by an onset.
constexpr int periodJump = 8;
// An onset less than half an output frame ahead of the walk has been reached.
constexpr double onsetReached = 0.5;
// A cycle (and a landing) of a frame or less is no cycle of a waveform the grains could keep.
constexpr double shortestCycle = 1.0;
// Above this read rate (a raised pitch) a landing keeps the cycle of a sound the onset leaves alone:
// there the cross-fade into the landing grain, a cycle of the output long, is shorter than the
// input's cycle and cannot hide a step, while the landing moves by less than that cycle. Below
// it the cross-fade is long and the move would be longer than a cycle of the input.
constexpr double landingPitchFrom = 1.0;
// A channel whose cycle after an onset differs from the cycle before by less than this share of
// its energy holds a waveform the onset leaves alone (a click in it changes a cycle far more).
constexpr double heldChange = 0.01;
} // namespace

// A mark where a sound rises out of quiet is neither skipped nor read before its place: the
// walk takes it once it has reached its place (or passed it), and until then takes the mark in
// front of it, whose grain holds only the quiet before. Over the few marks after it the grains
// follow the input as at stretch 1, so that a short sound comes out once and as long as it
// was; the walk skips or repeats more after them. Answers the input position this grain must
// end at (an onset's place, or in quiet the newest mark's, beyond which an onset may still
// come to light), or -1 when it is free.
double CPSOLASynthesis::keepOnset (int& mark)
{
    if (followLimit >= 0)
    {
        const int m = marks->findNearest (lastMark, static_cast<int> (followPosition));
        if (m >= 0 && m <= followLimit && m + 1 < marks->getCount())
            mark = holdsOnset (m) ? m - 1 : m;
        else
            followLimit = -1;
    }
    if (fadeFootReached (mark + 1))
        ++mark;
    const double reach = onsetReach (std::max (1, marks->getPeriod (spanCutByFade (mark) ? wholeCyclesFor (mark) : mark)));
    const int count = marks->getCount();
    for (int i = lastMark + 1; i < count; ++i)
    {
        const double position = marks->isOnset (i) ? arrivalOf (i) : marks->getPosition (i);
        // A mark whose span an onset over a sound cut short is not taken even when the onset
        // lies beyond the reach of its short span (markInFrontOf).
        if (i > mark && position > inputPos + reach && ! (i == mark + 1 && marks->isOnset (i) && markInFrontOf (i) != mark))
            return -1.0;
        if (! marks->isOnset (i))
            continue;
        if ((position - inputPos) * stretch < onsetReached || (landedOnFade && marks->isGradualOnset (i)))
        {
            mark = i;
            return -1.0;
        }
        mark = std::min (mark, markInFrontOf (i));
        return position;
    }
    const bool quiet = marks->getEnergy (mark) < quietEnergy && (mark + 1 >= count || marks->getEnergy (mark + 1) < quietEnergy);
    const int newest = marks->getLastPosition();
    return quiet && newest > inputPos ? newest : -1.0;
}

// Where the walk takes onset `mark`: at its place, or, for a fade out of quiet where grains
// repeat, where the fade leaves the quiet. There the fade's foot in front of its mark (up to a
// period of the input) spans several grains of the output, which the quiet mark in front could
// only hold quiet; the fade's mark, levelled to the input each of its grains stands for, holds
// the foot. Where each mark's grain comes once, the quiet mark's falling half reads the foot at
// the pace the output stands for it.
double CPSOLASynthesis::arrivalOf (int mark)
{
    const int position = marks->getPosition (mark);
    if (! (grainsRepeat() && fadesInOutOfQuiet (mark)))
        return position;
    const int sourceStart = sourceEnd - sourceFill;
    const long foot = soundStartIn (marks->getPosition (mark - 1) - sourceStart, position - sourceStart, quietLevel);
    return foot < 0 ? position : static_cast<double> (foot + sourceStart);
}

// Whether the walk, where grains repeat, has reached the foot of the fade whose first sounding
// mark is `mark`, one no onset marks. The mark nearest the walk may still be the quiet one in
// front of it, up to half the quiet mark's span past the foot, and that mark's repeat would stand
// for the foot while reading the quiet in front of it, which no levelling lifts. Such a mark is
// taken from the foot on, as a fade's onset mark is (arrivalOf).
bool CPSOLASynthesis::fadeFootReached (int mark)
{
    if (mark + 1 >= marks->getCount() || marks->isOnset (mark) || ! grainsRepeat() || ! fadesInOutOfQuiet (mark))
        return false;
    const double foot = arrivalOf (mark);
    return foot < marks->getPosition (mark) && (foot - inputPos) * stretch < onsetReached;
}

// Whether the walk, following the input after an onset and about to move from the onset's mark
// to `next`, stays on the onset's mark: it does while most of the grain's span lies before
// `next`. Every other mark holds the input to half way to either neighbour, but the onset's mark
// holds none in front of it (the mark before does): moved on at half way, its copies would stand
// for half a period only, and a raised pitch would leave a burst shorter than it was by a copy.
bool CPSOLASynthesis::holdsOnset (int next)
{
    const int onset = followLimit - followersKept;
    if (next != onset + 1 || lastMark != onset)
        return false;
    const double span = marks->getPeriod (onset) / static_cast<double> (pitch);
    return followPosition + 0.5 * span < marks->getPosition (next);
}

// The mark the walk stands on in front of `onset` until it reaches the onset's place. A sound
// that comes in at once over another cuts the period in front of its mark short: a grain of
// that mark, repeated, would step back by the cut span, not by a cycle of the sound under it
// (in any channel that holds that sound). The mark before it spans a whole period of that sound.
int CPSOLASynthesis::markInFrontOf (int onset)
{
    const int cut = onset - 1, whole = onset - 2;
    if (whole < lastMark || marks->isGradualOnset (onset) || marks->getEnergy (onset) < quietEnergy
        || marks->getEnergy (cut) < quietEnergy)
        return cut;
    const int span = marks->getPeriod (cut), before = marks->getPeriod (whole);
    return before > 0 && (before - span) * periodJump > before ? whole : cut;
}

// Whether a fade's onset mark, placed part way up the fade, cuts the mark's span short of a
// cycle of the sound where the walk repeats its grain: repeated with that span, the grain would
// hold a fraction of the cycle, a buzz at the cut span in place of the sound (or, shorter than
// half a cycle, a wave that never crosses zero). The walk repeats it wherever the factors repeat
// grains, and, whatever they are, in front of a fade out of quiet: there the mark is the fade's
// first sounding one, held until the fade's mark's place and stepped on by its short span. The
// span of whole cycles that stands in for it (wholeCyclesFor) holds one or several: its cycle is
// read on the waveform.
bool CPSOLASynthesis::spanCutByFade (int mark)
{
    if (! onsetKeeping || mark < 1 || mark + 1 >= marks->getCount() || ! marks->isGradualOnset (mark + 1)
        || marks->getEnergy (mark) < quietEnergy || (! grainsRepeat() && marks->getEnergy (mark - 1) >= quietEnergy))
        return false;
    const int whole = wholeCyclesFor (mark);
    const int span = marks->getPeriod (mark), before = marks->getPeriod (whole);
    if (span <= 0 || before <= 0 || (before - span) * periodJump <= before)
        return false;
    const int cycle = cycleOfMark (whole);
    return (cycle - span) * periodJump > cycle;
}

// The mark whose span holds whole cycles of the sound in place of `mark`'s, which the fade's
// mark after it cuts short: the mark before where it sounds too; else `mark` is the fade's first
// sounding mark out of quiet, the quiet mark's span holds no cycle of the sound, and the fade's
// mark's own span holds its cycles.
int CPSOLASynthesis::wholeCyclesFor (int mark)
{
    return marks->getEnergy (mark - 1) >= quietEnergy ? mark - 1 : mark + 1;
}

// Whether the mark at input position `at` starts a sound that comes in at once over another: the
// grain that lands on it then reads the frames right in front of it, so that the two join as
// grains of marks in a row do. Any step in the sound under the onset falls where the landing
// grain rises, over the span of the grain before it, not in the few frames left to the onset,
// which may be too few for a cross-fade to hide it.
bool CPSOLASynthesis::comesInOverSound (double at)
{
    const int count = marks->getCount();
    for (int i = std::max (1, currentMark + 1); i < count && marks->getPosition (i) <= at; ++i)
        if (marks->getPosition (i) == at)
            return startsAtOnce (i) && marks->getEnergy (i) >= quietEnergy;
    return false;
}

// The output frames from the current grain to an onset that comes in over a sound, `toOnset` at
// its place. The landing grain reads the frames right in front of the onset, so that the onset's
// grain joins it in a row; its read then moves from its own place by what the landing cuts off,
// and a waveform that a channel holds through the onset (another channel's burst) joins the grain
// before out of phase. At a raised pitch the landing goes later by less than a cycle of the
// output instead, to where that read moves by whole cycles of the waveform.
int CPSOLASynthesis::landingInCycle (double endAt, double readRate, int toOnset, int centre)
{
    if (currentMark < 1 || readRate <= landingPitchFrom)
        return toOnset;
    const double cycle = waveformPeriodAt (centre - grainPeriod, grainPeriod);
    if (! (cycle > shortestCycle) || grainPeriod <= 0 || ! PSOLASpans::alike (grainPeriod, cycle, PSOLASpans::sameSound))
        return toOnset;
    if (! soundHeldThrough (roundHalfUp (endAt) - (sourceEnd - sourceFill), roundHalfUp (cycle)))
        return toOnset;
    // A mark's span may hold several cycles of the waveform: the read moves by whole cycles of
    // its own, not of the span, and the landing goes later by less.
    const double own = oneCycleOf (cycle, cycleWithin (centre - grainPeriod, grainPeriod));
    const double moved = endAt - toOnset * readRate - (centre + grainFraction + (sourceEnd - sourceFill));
    const double offCycle = moved - own * std::floor (moved / own);
    return toOnset + roundHalfUp (offCycle / readRate);
}

// Whether a channel holds a waveform that the onset at source frame `at` leaves alone: over the
// `cycle` frames after the onset it repeats the cycle in front of it.
bool CPSOLASynthesis::soundHeldThrough (long at, int cycle) const
{
    if (cycle < 1 || ! sourceReadable (at - cycle, at + cycle))
        return false;
    for (int c = 0; c < channels; ++c)
    {
        double before = 0.0, change = 0.0;
        for (long i = at - cycle; i < at; ++i)
        {
            const double d = static_cast<double> (source[c][i + cycle]) - source[c][i];
            before += static_cast<double> (source[c][i]) * source[c][i];
            change += d * d;
        }
        if (before >= quietEnergy * cycle && change < heldChange * before)
            return true;
    }
    return false;
}

// Where the grain that lands on an onset over a sound, `length` frames in front of it, is read in
// the source: the frames right in front of the onset. At a raised pitch the onset's grain rises
// over fewer frames than a cycle of the input, and the landing's falling half ends exactly where
// that rise reads (its mark at the stream's read offset, `length` frames of the output before);
// elsewhere on the whole frame nearest, at the fraction the grain's own read had.
int CPSOLASynthesis::landingRead (double endAt, double readRate, int length)
{
    const int sourceStart = sourceEnd - sourceFill;
    if (readRate <= landingPitchFrom)
        return roundHalfUp (endAt - length * readRate) - sourceStart;
    return markPosition - sourceStart + readFrom (exactOnsetAt (endAt) + readOffset - length * readRate - markPosition);
}

// Where the grain of a quiet mark that lands on a fade's mark (`length` output frames in front of
// it) is read in the source, when its falling half reads the fade's foot: the two grains
// cross-fade over that foot, and read at frames that are not a whole number of the fade's
// cycles apart they add out of phase, a notch that holds the rise back. The read moves on by
// less than a cycle, to where the falling half ends a whole number of cycles in front of where
// the fade's grain reads its mark (its exact place at the stream's read offset). On, not back:
// back, the falling half would read more of the quiet in front of the foot (or of the frames
// before the clip) where the output stands for the foot. `centre` where nothing moves.
int CPSOLASynthesis::footReadInPhase (double endAt, double readRate, int length, int centre)
{
    if (marks->getEnergy (currentMark) >= quietEnergy)
        return centre;
    const int onset = gradualOnsetAt (endAt, currentMark);
    if (onset < 0)
        return centre;
    const int sourceStart = sourceEnd - sourceFill;
    const double read = centre + grainFraction + sourceStart;
    if (soundStartIn (read - sourceStart, read - sourceStart + length * readRate, quietLevel) < 0)
        return centre;
    const double span = marks->getExactSpan (onset) > 0.0 ? marks->getExactSpan (onset) : marks->getPeriod (onset);
    const double cycle = oneCycleOf (span, cycleOfMark (onset));
    if (! (cycle > shortestCycle))
        return centre;
    const double moved = marks->getExactPosition (onset) + readOffset - length * readRate - read;
    const double on = moved - cycle * std::floor (moved / cycle);
    return markPosition - sourceStart + readFrom (read + on - markPosition);
}

// The fade's mark at input position `at`, after mark `after`; -1 where none stands there.
int CPSOLASynthesis::gradualOnsetAt (double at, int after)
{
    const int count = marks->getCount();
    for (int i = std::max (1, after + 1); i < count && marks->getPosition (i) <= at; ++i)
        if (marks->getPosition (i) == at)
            return marks->isGradualOnset (i) ? i : -1;
    return -1;
}

// The exact place of the mark at input position `at` (`at` where none stands there).
double CPSOLASynthesis::exactOnsetAt (double at)
{
    const int count = marks->getCount();
    for (int i = std::max (1, currentMark + 1); i < count && marks->getPosition (i) <= at; ++i)
        if (marks->getPosition (i) == at)
            return marks->getExactPosition (i);
    return at;
}

// Where the grain after the current one goes, in output frames from it, when that grain is a
// fade's mark over the fade's lower part at a lowered pitch: a whole number of the waveform's
// cycles on from this grain's read, nearest the mark's place. Landed at its place, the fade's
// grain would stand off the cycle by the mark's fraction of a period, and its long grain would
// cross-fade out of phase with the grain before (a notch). At pitch 1 and above the grains are
// short and the notch shallow, while the landing, up to half a cycle off the place, would make
// fades later; not so after a grain whose span the fade's mark cut short (spanCutByFade): its
// whole cycles read a span before the fade's mark, out of phase with it by all the span left.
// There the landing goes by the waveform's own cycle, the nearest to the place. 0 when the grain
// before is quiet or no fade's mark is next.
double CPSOLASynthesis::fadeLanding (double endAt, int toOnset)
{
    const bool cutByFade = spanCutByFade (currentMark);
    if (! (resampleGrains && pitch < 1.0f) && ! cutByFade)
        return 0.0;
    if (currentMark < 1 || marks->getEnergy (currentMark) < quietEnergy)
        return 0.0;
    const int onset = gradualOnsetAt (endAt, currentMark);
    if (onset < 0)
        return 0.0;
    const int whole = cutByFade ? wholeCyclesFor (currentMark) : currentMark - 1;
    double cycle = marks->getExactSpan (whole);
    // A span cut short by an onset, or one unlike the period from the fade's mark on (reaching
    // back into quiet), is no cycle of the waveform.
    const int after = marks->getPeriod (onset);
    if (! (cycle > shortestCycle) || marks->isOnset (currentMark) || after <= 0
        || ! PSOLASpans::alike (after, cycle, PSOLASpans::sameSound))
        return 0.0;
    if (cutByFade)
        cycle = oneCycleOf (cycle, cycleOfMark (whole));
    const double apart = (marks->getExactPosition (onset) - marks->getExactPosition (currentMark)) / pitch;
    const double outCycle = cycle / pitch;
    double d = apart - outCycle * std::floor ((apart - toOnset) / outCycle + 0.5);
    if (d < shortestCycle)
        d += outCycle;
    return d;
}

// Whether the grain at `mark`, ending at `endAt`, ends at the mark of a fade: its fade may be
// under way over the grain.
bool CPSOLASynthesis::endsAtFade (int mark, double endAt)
{
    return endAt >= 0.0 && gradualOnsetAt (endAt, mark) >= 0;
}

// Whether the periods over the input frames from `from` to `to`, and the one before them, hold
// a rise out of quiet: one that is not quiet holds more than steadyEnergyRatio times the energy
// of the quietest before it, and that one is quiet or ends a run of periods rising out of quiet.
// A sound that swells over another (an accent, noise) is no such rise: levelling it would cost
// work and change nothing the ear follows.
bool CPSOLASynthesis::spansRise (double from, double to)
{
    const int count = marks->getCount();
    int i = std::min (currentMark, count - 1);
    while (i > 0 && marks->getPosition (i) > from)
        --i;
    int quietest = -1;
    float least = 0.0f;
    for (; i < count; ++i)
    {
        // A mark's energy is that of the period ending at it.
        const float e = marks->getEnergy (i);
        if (quietest >= 0 && e >= quietEnergy && e > steadyEnergyRatio * least)
            break;
        if (quietest < 0 || e < least)
        {
            quietest = i;
            least = e;
        }
        if (marks->getPosition (i) >= to)
            return false;
    }
    if (i >= count)
        return false;
    for (int k = quietest; k >= 0; --k)
    {
        if (marks->getEnergy (k) < quietEnergy)
            return true;
        if (k == 0 || ! (marks->getEnergy (k - 1) < marks->getEnergy (k)))
            return false;
    }
    return false;
}

// The least coherence of the marks from one to the other, both included.
float CPSOLASynthesis::coherenceAcross (int from, int to)
{
    float least = 1.0f;
    for (int i = std::min (from, to); i <= std::max (from, to); ++i)
        least = std::min (least, marks->getCoherence (i));
    return least;
}

// The mark of a sound that came in at once within `back` input frames in front of `mark`, before
// the mark in front of it (a grain reading back more than the period before its mark); -1 for none.
int CPSOLASynthesis::onsetRisenOver (int mark, double back)
{
    const double from = marks->getPosition (mark) - back;
    for (int i = mark - 2; i >= 0 && marks->getPosition (i) > from; --i)
        if (startsAtOnce (i))
            return i;
    return -1;
}

} // namespace PSOLASynthForPliventaProV3
