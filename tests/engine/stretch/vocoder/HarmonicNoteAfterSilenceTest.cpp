#include "engine/stretch/interface/CPliventaProV3If.h"
#include "engine/stretch/support/ProEngineDriver.h"
#include "engine/foundation/support/RandomFloats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
constexpr double rate = 44100.0;
constexpr double silenceSeconds = 0.5, noteSeconds = 1.2;
constexpr double fundamentalHz = 220.0;
constexpr int partials = 12;
/// The partials' phases (radians), drawn at random once: no two partials start together.
constexpr double randomPhases[partials] = { 3.215870, 5.971940, 0.905782, 5.960540, 1.959295, 2.659839,
                                            5.200609, 2.571074, 3.453199, 0.173159, 4.734462, 3.381254 };

/// How the partials start: each in its own random phase; all in sine phase (the waveform's
/// crests gather, the note starts with its largest); or partial k at 2 pi frac (0.618 k^2), a
/// quadratic sweep of phases that spreads each cycle's energy over the cycle.
enum class Phases
{
    random,
    zero,
    quadratic
};

double phaseOf (Phases set, int k)
{
    constexpr double sweep = 0.618;
    const double q = sweep * k * k;
    switch (set)
    {
        case Phases::zero:
            return 0.0;
        case Phases::quadratic:
            return 2.0 * M_PI * (q - std::floor (q));
        default:
            return randomPhases[k - 1];
    }
}

const char* nameOf (Phases set)
{
    return set == Phases::zero ? "zero" : set == Phases::quadratic ? "quadratic" : "random";
}

/// The note's loudest sample.
constexpr double peakLevel = 0.5;
/// The level is read over 5 ms RMS windows from 10 ms after the note's stretched place to 110
/// ms after it: the note's first 100 ms, past the first windows that hold its start.
constexpr double windowSeconds = 0.005, firstWindowSeconds = 0.010, heldSeconds = 0.100;
/// Each window's level within this of the steady level (dB).
constexpr double levelTolerance = 2.0;
/// Where the note's lowered period outlasts a 5 ms window, such a window reads where in the
/// cycle it falls, not the level: the level is read over this many of the note's periods.
constexpr double periodsPerLevelWindow = 2.0;
/// A lone partial neither beats against others nor takes a formant warp: it holds closer.
constexpr double lonePartialTolerance = 1.0;
/// What the 40 ms before the note's place may hold, against the steady level (dB).
constexpr double preEchoSeconds = 0.040, largestPreEcho = -30.0;

struct NoteCase
{
    float stretch, pitch;
    bool formants;
    EngineMode mode;
    Phases phases = Phases::random;
    /// The note's partials from the first: 1 makes it a sine step.
    int partialCount = partials;
};

// 0.5 s of silence, then a note of `count` partials of 220 Hz at amplitudes 1 / sqrt (k), in the
// phases of `set`: a sine passes the formant stage unchanged and holds one partial, a note of 12
// does neither.
std::vector<float> harmonicNoteAfterSilence (Phases set, int count = partials)
{
    const size_t start = static_cast<size_t> (silenceSeconds * rate);
    std::vector<double> note (static_cast<size_t> (noteSeconds * rate));
    for (size_t i = 0; i < note.size(); ++i)
    {
        const double t = static_cast<double> (i) / rate;
        for (int k = 1; k <= count; ++k)
            note[i] += std::sin (2.0 * M_PI * fundamentalHz * k * t + phaseOf (set, k)) / std::sqrt (static_cast<double> (k));
    }
    double largest = 0.0;
    for (double v : note)
        largest = std::max (largest, std::fabs (v));
    std::vector<float> x (start + note.size(), 0.0f);
    for (size_t i = 0; i < note.size(); ++i)
        x[start + i] = static_cast<float> (peakLevel * note[i] / largest);
    return x;
}

double rms (const std::vector<float>& y, long from, long frames)
{
    double sum = 0.0;
    for (long i = from; i < from + frames; ++i)
        sum += static_cast<double> (y[static_cast<size_t> (i)]) * y[static_cast<size_t> (i)];
    return std::sqrt (sum / static_cast<double> (frames));
}

double dB (double ratio) { return 20.0 * std::log10 (std::max (ratio, 1e-12)); }
/// The note's steady level in a render at `stretch`: the RMS over 40 % of the note from 40 % in.
double steadyLevel (const std::vector<float>& y, float stretch)
{
    const long place = std::lround (silenceSeconds * rate * stretch);
    return rms (y, place + std::lround (0.4 * noteSeconds * rate * stretch), std::lround (0.4 * noteSeconds * rate * stretch));
}

/// The loudest RMS over `window` frames, in steps of a fifth of it, over the span before `place`.
double loudestAhead (const std::vector<float>& y, long place, long window)
{
    double loudest = 0.0;
    for (long a = place - std::lround (preEchoSeconds * rate); a + window <= place; a += window / 5)
        loudest = std::max (loudest, rms (y, a, window));
    return loudest;
}
} // namespace

// Beyond a combined factor of 6 each analysed frame is synthesised once per stage, all from the
// frequency its analysis read. The frames whose window held the note's start read each partial
// pulled towards their own bins, and where the upper partials lay 10 dB under the first (the
// formant stage brings the note so at pitch 4) turned them at the first one's frequency: the
// repeats beat against each other, and the note came in 2 to 4 dB low for its first 100 ms
// (4 x 4, 4 x 2, 2 x 4, formants on; 2 dB at 4 x 4 with formants off). Every 5 ms window from
// 10 ms after the note's place on must lie within 2 dB of the steady level, with no pre-echo
// over -30 dB; 2 x 2 and 4 x 1, in one stage, guard the factors that never repeated a frame.
// The frames whose window holds the rise read each partial's lobe wider than a steady frame, and
// several bins of one lobe could each turn as a peak of its own: over the repeats they drifted
// apart and the first partial fell by 4 to 8 dB 25 to 35 ms in, which the formant stage at pitch
// 4 leaves half the note's power (the note 2.2 dB low with quadratic phases, 3 dB with zero
// phases, at 4 x 4). Each phase set puts the note's largest crest elsewhere in its first cycle.
// A repeat of the frame that holds the rise holds it only from its own start, a hop later than
// the repeat before it, so the repeats that hold it must be raised to fill the products of those
// that lack it: the note in zero phases at 4 x 2 and a sine step (within 1 dB) at 4 x 4 and 4 x 2
// come in low 10 to 15 ms after their place where they are not raised enough. The mobile
// vocoder's frames that leave the rise to a later frame must leave out what their repeats spread
// ahead of its start too, or the note rings up to -22 dB ahead of its place.
// Under compression the frames after the one that starts the note read it an analysis hop
// earlier each but come out a shorter synthesis hop apart, as a steady sound over their whole
// window: where they reached back past the note's place it rang 14 to 24 dB under the note
// ahead of it, at 0.5 x 1 and 0.25 x 1 and, resampled, at 0.25 x 2, in both vocoder engines.
// The general engine hands the bins above its split (1500 Hz) to the upper band from the frame
// that starts the note: that mask cuts the note's spectrum between its 6th and 7th partials,
// and the frame holds the quiet before the note. Cut mid-lobe, those partials spread over the
// whole frame, and over the 5 ms before the place they stood 24 to 27 dB under the note, over
// combined factors of about 0.5 to 2.5, with formants on and off. Under expansion the frame
// after the one that starts the note reads it an analysis hop earlier but comes out a longer
// synthesis hop later, and spread its cut-off partials over the window's part ahead of the
// note: 28 to 30 dB under it at 1.5 x 0.8 and 3 x 0.5, in both vocoder engines.
TEST (HarmonicNoteAfterSilence, ComesInAtItsLevel)
{
    const NoteCase cases[] = { { 4.0f, 4.0f, true, EngineMode::Pro },
                               { 4.0f, 4.0f, false, EngineMode::Pro },
                               { 4.0f, 2.0f, true, EngineMode::Pro },
                               { 2.0f, 4.0f, true, EngineMode::Pro },
                               { 4.0f, 3.0f, false, EngineMode::Pro },
                               { 4.0f, 2.0f, false, EngineMode::Mobile },
                               { 4.0f, 4.0f, false, EngineMode::Mobile },
                               { 2.0f, 2.0f, true, EngineMode::Pro },
                               { 4.0f, 1.0f, false, EngineMode::Pro },
                               { 4.0f, 4.0f, true, EngineMode::Pro, Phases::quadratic },
                               { 4.0f, 4.0f, true, EngineMode::Pro, Phases::zero },
                               { 4.0f, 2.0f, false, EngineMode::Pro, Phases::zero },
                               { 4.0f, 2.0f, true, EngineMode::Pro, Phases::zero },
                               { 4.0f, 4.0f, false, EngineMode::Pro, Phases::zero, 1 },
                               { 4.0f, 2.0f, false, EngineMode::Pro, Phases::zero, 1 },
                               { 0.25f, 2.0f, true, EngineMode::Pro },
                               { 0.5f, 1.0f, true, EngineMode::Pro, Phases::zero },
                               { 0.25f, 1.0f, false, EngineMode::Pro, Phases::zero },
                               { 0.5f, 1.0f, false, EngineMode::Efficient, Phases::zero },
                               { 1.0f, 0.5f, true, EngineMode::Pro },
                               { 2.0f, 1.0f, true, EngineMode::Pro },
                               { 1.5f, 0.5f, true, EngineMode::Pro },
                               { 1.0f, 1.26f, false, EngineMode::Pro },
                               { 2.0f, 0.25f, false, EngineMode::Pro },
                               { 1.5f, 1.26f, true, EngineMode::Pro, Phases::quadratic },
                               { 1.5f, 0.8f, true, EngineMode::Pro },
                               { 1.5f, 0.8f, false, EngineMode::Efficient },
                               { 3.0f, 0.5f, false, EngineMode::Efficient } };
    const long window = std::lround (windowSeconds * rate);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::Message() << "stretch " << c.stretch << " pitch " << c.pitch << ", formants " << c.formants
                                           << ", engine " << static_cast<int> (c.mode) << ", " << nameOf (c.phases) << " phases, "
                                           << c.partialCount << " partials");
        const auto x = harmonicNoteAfterSilence (c.phases, c.partialCount);
        const auto y = protest::renderAtHostLength (static_cast<int> (c.mode), x, c.stretch, c.pitch, c.formants);
        ASSERT_EQ (static_cast<long long> (y.size()), std::llround (static_cast<double> (x.size()) * c.stretch));
        const long place = std::lround (silenceSeconds * rate * c.stretch);
        const double steady = steadyLevel (y, c.stretch);
        ASSERT_GT (steady, 0.1 * peakLevel) << "the note's steady level";
        EXPECT_LT (dB (loudestAhead (y, place, window) / steady), largestPreEcho) << "the loudest 5 ms before the note's place (dB)";

        const double period = 1.0 / (fundamentalHz * c.pitch);
        const long levelWindow = period > windowSeconds ? std::lround (periodsPerLevelWindow * period * rate) : window;
        const long first = place + std::lround (firstWindowSeconds * rate), last = first + std::lround (heldSeconds * rate);
        double farthest = 0.0;
        long farthestAt = first;
        for (long a = first; a + levelWindow <= last; a += levelWindow)
        {
            const double level = dB (rms (y, a, levelWindow) / steady);
            if (std::fabs (level) > std::fabs (farthest))
            {
                farthest = level;
                farthestAt = a;
            }
        }
        EXPECT_LT (std::fabs (farthest), c.partialCount == 1 ? lonePartialTolerance : levelTolerance)
            << "the window farthest from the steady level (dB), " << (farthestAt - place) * 1000.0 / rate << " ms after the place";
    }
}

namespace
{
/// The faint floor's RMS: hiss 54 dB under the note, well under the 1 % that a rise out of quiet
/// and the formant stage's quiet lead are read against.
constexpr float floorRms = 0.001f;

// The note of `c` over uniform hiss of RMS floorRms (uniform hiss in +-a has an RMS of a / sqrt 3).
std::vector<float> harmonicNoteOverFloor (const NoteCase& c)
{
    auto x = harmonicNoteAfterSilence (c.phases);
    const float hissPeak = floorRms * std::sqrt (3.0f);
    const auto hiss = randomFloats (static_cast<int> (x.size()), 57u, -hissPeak, hissPeak);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] += hiss[i];
    return x;
}
} // namespace

// The faint floor must hold on up to the note. The frame that starts the note renders that floor
// ahead of it; where the general engine's mask splits that frame at 1500 Hz, the part ahead of
// the note must still come out, or the floor falls away in the last 10 to 20 ms before the note
// (10 to 24 dB under its level at 2 x 1 and 1 x 0.5).
TEST (HarmonicNoteAfterSilence, FloorHoldsUpToTheNote)
{
    /// The floor is read over the 20 ms before the note's place, in 5 ms windows...
    constexpr double aheadSeconds = 0.020;
    /// ...none of which may lie this far under the floor's level before (dB): a hole, not the
    /// hiss's own spread over 5 ms.
    constexpr double largestDip = 6.0;
    const NoteCase cases[] = { { 2.0f, 1.0f, true, EngineMode::Pro },
                               { 1.0f, 0.5f, true, EngineMode::Pro },
                               { 2.0f, 1.0f, false, EngineMode::Pro } };
    const long window = std::lround (windowSeconds * rate);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::Message() << "stretch " << c.stretch << " pitch " << c.pitch << ", formants " << c.formants);
        const auto x = harmonicNoteOverFloor (c);
        const auto y = protest::renderAtHostLength (static_cast<int> (c.mode), x, c.stretch, c.pitch, c.formants);
        ASSERT_EQ (static_cast<long long> (y.size()), std::llround (static_cast<double> (x.size()) * c.stretch));
        const long place = std::lround (silenceSeconds * rate * c.stretch);
        const double floorLevel = rms (y, std::lround (0.2 * place), std::lround (0.6 * place));
        ASSERT_GT (floorLevel, 0.5 * floorRms) << "the floor's level before the note";
        for (long a = place - std::lround (aheadSeconds * rate); a + window <= place; a += window)
            EXPECT_GT (dB (rms (y, a, window) / floorLevel), -largestDip) << "the 5 ms window " << (place - a) * 1000.0 / rate << " ms before the place";
    }
}

// Over the faint floor the note must not come out ahead of itself either. The formant stage's
// correction is a filter whose response reaches both ways; it keeps the input as it was ahead of
// a note that starts within its frame, but read against 60 dB under the frame's loudest, the floor
// was no quiet lead: the note's echo spread over the frame ahead of it, and the vocoder rendered
// it as the note's start, 5 to 35 ms early (-18 to -2.5 dB over the 5 ms before the place at
// 1 x 0.5, 3 x 0.5 and 4 x 4, formants on).
TEST (HarmonicNoteAfterSilence, NoteOverAFaintFloorComesInAtItsPlace)
{
    const NoteCase cases[] = { { 1.0f, 0.5f, true, EngineMode::Pro },
                               { 3.0f, 0.5f, true, EngineMode::Pro },
                               { 4.0f, 4.0f, true, EngineMode::Pro } };
    const long window = std::lround (windowSeconds * rate);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::Message() << "stretch " << c.stretch << " pitch " << c.pitch << ", formants " << c.formants);
        const auto y = protest::renderAtHostLength (static_cast<int> (c.mode), harmonicNoteOverFloor (c), c.stretch, c.pitch, c.formants);
        const long place = std::lround (silenceSeconds * rate * c.stretch);
        const double steady = steadyLevel (y, c.stretch);
        ASSERT_GT (steady, 0.1 * peakLevel) << "the note's steady level";
        EXPECT_LT (dB (loudestAhead (y, place, window) / steady), largestPreEcho) << "the loudest 5 ms before the note's place (dB)";
    }
}
