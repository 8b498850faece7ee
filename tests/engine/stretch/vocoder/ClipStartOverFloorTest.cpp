#include "engine/stretch/interface/CPliventaProV3If.h"
#include "engine/stretch/support/OnsetSignals.h"
#include "engine/stretch/support/ProEngineDriver.h"
#include "engine/foundation/support/RandomFloats.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <vector>

#include <gtest/gtest.h>

// A note that fades in from the clip's first sample over a floor (hiss, a quiet pad): the
// frames before the clip hold its backward continuation, which carries the note far under its
// level and none of the floor, so the note rises out of quiet right at the first frame's
// centre. It must come in at its level and where its stretched fade does, as it does later in
// the clip over the same floor.

namespace
{
constexpr double rate = 44100.0;
constexpr double noteHz = 440.0;
constexpr double pi = 3.14159265358979323846;

struct ClipStartCase
{
    float stretch, pitch;
    double fadeMs;
    float hissPeak;   ///< uniform hiss in ±hissPeak (0: none)
    double padLevel;  ///< each of a pad's two partials, 196 and 294 Hz (0: none)
};

// 0.6 s of a sine at 0.5 that fades in linearly over `fadeMs` from the clip's first sample, over the floor.
std::vector<float> noteAtClipStart (const ClipStartCase& c)
{
    std::vector<float> x = protest::fadedInSine (c.fadeMs, noteHz, rate, 0.0);
    protest::addPad (x, c.padLevel, rate);
    const auto hiss = randomFloats (static_cast<int> (x.size()), 29u, -c.hissPeak, c.hissPeak);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] += c.hissPeak > 0.0f ? hiss[i] : 0.0f;
    return x;
}
} // namespace

// Hiss at RMS 0.003 and a pad 28 dB under the note, under compression. The frame centred on
// the clip's start holds the rise, but the first frame took no part in the rise rules: the next
// frame, with the rise more than half a hop behind its centre and no earlier frame that placed
// it, started the note with the constant overlap gain, at the frame's crest or at the rise's
// remembered start (where the window's weight is low and the onset's gain makes up 1.5 times
// for it): 2 to 4.5 dB loud, and up to 4.8 ms early.
TEST (ClipStartOverFloor, FadedInNoteComesInAtItsLevel)
{
    const ClipStartCase cases[] = {
        { 0.5f, 1.0f, 10.0, 0.0052f, 0.0 },  { 1.0f, 0.5f, 10.0, 0.0052f, 0.01 }, { 0.5f, 0.5f, 10.0, 0.0052f, 0.01 },
        { 0.8f, 0.8f, 20.0, 0.0052f, 0.0 },  { 0.8f, 0.8f, 40.0, 0.0052f, 0.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::Message() << "stretch " << c.stretch << " pitch " << c.pitch << " fade " << c.fadeMs << " ms hiss ±"
                                           << c.hissPeak << " pad " << c.padLevel);
        const auto y = protest::renderAtHostLength (static_cast<int> (EngineMode::Pro), noteAtClipStart (c), c.stretch, c.pitch);
        protest::expectFadedNoteOnTimeAtItsLevel (y, 0.0, noteHz * c.pitch, c.fadeMs, c.stretch, rate);
    }
}

// No floor at all: a note faded in from the clip's first sample rises out of silence. A
// continuation of the fade fitted backwards ran the note before the clip at a good part of its
// level, so the fade began with a dip from there: under expansion the note reached half its
// level 47 ms late (20 ms fade, stretch 4) and 66 ms (40 ms fade), under compression it came in
// up to 2.8 dB loud and 8 ms early. With silence before it, the rise lies at the first frame's
// centre, and left to the next frame under expansion it came in 4.6 ms late (10 ms fade at 1.5 x 1)
// or over 2 ms early (40 ms fade). Under compression the frames after the first hold the rise
// early by the hops' difference, and with no frames before the clip they weighed more in the
// overlap-add than after silence: the first frame could only turn its own share down to nothing,
// and at pitch 0.25 a fade came in 5.5 ms early (20 ms at 1 x 0.25, 40 ms at 0.5 x 0.25). Under
// expansion the first frame put the rise out at its centre, not moved on by the rise's offset
// times the factor less one as a frame after silence does: where the frames after it follow the
// rise's envelope from that place, a 40 ms fade came in 1.8 ms early at 2 x 1 and 3.7 ms at
// 4 x 0.5, doubled by the resampler.
TEST (ClipStartOverFloor, FadedInNoteOverSilenceComesInAtItsLevel)
{
    const ClipStartCase cases[] = {
        { 4.0f, 1.0f, 20.0, 0.0f, 0.0 },  { 4.0f, 1.0f, 40.0, 0.0f, 0.0 }, { 0.5f, 1.0f, 20.0, 0.0f, 0.0 },
        { 1.0f, 0.5f, 40.0, 0.0f, 0.0 },  { 0.5f, 0.5f, 40.0, 0.0f, 0.0 }, { 1.5f, 1.0f, 10.0, 0.0f, 0.0 },
        { 1.5f, 1.0f, 40.0, 0.0f, 0.0 },  { 1.0f, 0.25f, 20.0, 0.0f, 0.0 }, { 0.5f, 0.25f, 40.0, 0.0f, 0.0 },
        { 4.0f, 0.5f, 40.0, 0.0f, 0.0 },  { 2.0f, 1.0f, 40.0, 0.0f, 0.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::Message() << "stretch " << c.stretch << " pitch " << c.pitch << " fade " << c.fadeMs << " ms");
        const auto y = protest::renderAtHostLength (static_cast<int> (EngineMode::Pro), noteAtClipStart (c), c.stretch, c.pitch);
        protest::expectFadedNoteOnTimeAtItsLevel (y, 0.0, noteHz * c.pitch, c.fadeMs, c.stretch, rate);
    }
}

namespace
{
struct FloorThenNoteCase
{
    float stretch, pitch;
    double floorFrom;  ///< where the floor starts, in seconds (silence before it)
    double noteAt;     ///< where the note starts, in seconds
    float hissPeak;    ///< uniform hiss in ±hissPeak (0: a pad of 196 and 294 Hz at 0.01 each)
};

// A 10 ms faded note at `noteAt` over a floor that starts at `floorFrom`.
std::vector<float> noteShortlyIntoFloor (const FloorThenNoteCase& c)
{
    std::vector<float> x = protest::fadedInSine (10.0, noteHz, rate, c.noteAt);
    const size_t from = static_cast<size_t> (c.floorFrom * rate);
    std::vector<float> floor (x.size() - from, 0.0f);
    if (c.hissPeak > 0.0f)
        floor = randomFloats (static_cast<int> (floor.size()), 31u, -c.hissPeak, c.hissPeak);
    else
        protest::addPad (floor, 0.01, rate);
    for (size_t i = 0; i < floor.size(); ++i)
        x[from + i] += floor[i];
    return x;
}
} // namespace

// A note 30 to 100 ms after a floor starts, the floor running from the clip's first sample or
// after half a second of silence, and a note after silence alone (a floor of ±1e-7). The frame
// that starts the note's rise and lifts it for the frames before lay up to half a hop after its
// start, and the frame was also made up for its window's weight at the start, as for a click:
// under compression the note came in 1.1 to 2.2 dB loud, by where its start fell between the
// frames.
TEST (ClipStartOverFloor, NoteShortlyAfterTheFloorStartsComesInAtItsLevel)
{
    const FloorThenNoteCase cases[] = {
        { 0.5f, 1.0f, 0.0, 0.1, 0.003f },   { 0.5f, 1.0f, 0.5, 0.53, 0.003f }, { 0.5f, 1.0f, 0.5, 0.6, 0.003f },
        { 1.0f, 0.5f, 0.0, 0.1, 0.003f },   { 0.8f, 0.8f, 0.5, 0.53, 0.003f }, { 0.5f, 0.5f, 0.0, 0.1, 0.0f },
        { 0.25f, 1.0f, 0.5, 0.6, 0.0f },    { 0.5f, 1.0f, 0.5, 0.54, 1e-7f },  { 0.5f, 1.0f, 0.0, 0.54, 0.003f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::Message() << "stretch " << c.stretch << " pitch " << c.pitch << " floor from " << c.floorFrom
                                           << " s note at " << c.noteAt << " s hiss ±" << c.hissPeak);
        const auto y = protest::renderAtHostLength (static_cast<int> (EngineMode::Pro), noteShortlyIntoFloor (c), c.stretch, c.pitch);
        protest::expectFadedNoteOnTimeAtItsLevel (y, c.noteAt * rate * c.stretch, noteHz * c.pitch, 10.0, c.stretch, rate);
    }
}

namespace
{
struct NoteAfterSilence
{
    float stretch, pitch;
    double noteAt, fadeMs;
};

// A note after silence at each case's factors comes in on time at its level.
void expectNotesAfterSilenceOnTimeAtTheirLevel (std::initializer_list<NoteAfterSilence> cases)
{
    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::Message() << "stretch " << c.stretch << " pitch " << c.pitch << " note at " << c.noteAt << " s fade "
                                           << c.fadeMs << " ms");
        const auto x = protest::fadedInSine (c.fadeMs, noteHz, rate, c.noteAt);
        const auto y = protest::renderAtHostLength (static_cast<int> (EngineMode::Pro), x, c.stretch, c.pitch);
        protest::expectFadedNoteOnTimeAtItsLevel (y, c.noteAt * rate * c.stretch, noteHz * c.pitch, c.fadeMs, c.stretch, rate);
    }
}
} // namespace

// The same under expansion, after plain silence: a note whose start fell behind the centre of
// the frame that lifts its rise was also made up for the window's weight there, as a click
// would be: a step came in up to 2.9 dB loud at 1 x 1.26 and 3.1 dB at 1.5 x 1, and a 20 ms
// fade reached half its level 5.4 ms early, by where the note started between the frames.
TEST (ClipStartOverFloor, NoteAfterSilenceComesInAtItsLevelUnderExpansion)
{
    expectNotesAfterSilenceOnTimeAtTheirLevel ({ { 1.0f, 1.26f, 0.54, 0.0 }, { 1.0f, 1.26f, 0.6, 0.0 }, { 1.5f, 1.0f, 0.53, 0.0 }, { 1.5f, 1.0f, 0.54, 20.0 } });
}

// Under expansion at a factor up to 2.2 the frame that starts a note after silence puts it out
// moved on from where its analysis holds it (by the rise's offset from its centre times the
// factor less one), and the gains that hold the rise at its level until the later frames take
// it over were worked out as if the frame's windows still met there. Behind the centre the
// analysis window weighed the note's first milliseconds more than reckoned and its later ones
// less: a step came in up to 2.5 dB loud at 2 x 1 and 4 x 0.5 (2.1 dB at 1.5 x 1.26) and dipped
// after it, and a 10 or 20 ms fade, held no lower than the frames before it would have held it,
// came in at the input's speed and reached half its level up to 5.4 ms (10 ms fade) and 8.5 ms
// (20 ms) early at 2 x 1 and 2.4 ms at 1.5 x 1.
TEST (ClipStartOverFloor, NoteAfterSilenceComesInWhereItsMovedFrameHoldsIt)
{
    expectNotesAfterSilenceOnTimeAtTheirLevel ({ { 2.0f, 1.0f, 0.54, 0.0 },
                                                 { 4.0f, 0.5f, 0.54, 0.0 },
                                                 { 1.5f, 1.26f, 0.54, 0.0 },
                                                 { 2.0f, 1.0f, 0.54, 10.0 },
                                                 { 2.0f, 1.0f, 0.53, 20.0 },
                                                 { 1.5f, 1.0f, 0.54, 10.0 } });
}

// A step after silence at 4 x 0.5: the frame that starts it holds it alone, at no more than the
// constant lift, until the next frame's analysis holds it too, and that frame kept the peaks the
// step's edge spreads around the partial, so that it brought the edge smeared: the note dipped
// 1.2 to 1.8 dB 10 to 20 ms in, by where it started between the frames.
TEST (ClipStartOverFloor, StepAfterSilenceHoldsItsLevelUntilTheNextFrameTakesIt)
{
    expectNotesAfterSilenceOnTimeAtTheirLevel ({ { 4.0f, 0.5f, 0.55, 0.0 }, { 4.0f, 0.5f, 0.56, 0.0 }, { 4.0f, 0.5f, 0.57, 0.0 } });
}

// A note faded in from the clip's first sample over silence is placed by the clip's first frame,
// which takes no onset lift (nothing lies before it to stand in for). Under expansion the frame
// after it still held the fade in its analysis and kept every bin a peak of its own, as the
// frames of a running onset do: each ran on at its own frequency and smeared the frame, whose
// falling half, where it alone holds the note until the third frame comes in, came out 2 to
// 4 dB weak: a 10 ms fade dipped 1.6 dB at 4 x 0.5, a 15 ms one 2.6 dB. Under compression the
// first frame held the rise at the input's speed and the frames after it led it: 1.3 dB low
// 10 to 20 ms in at 1 x 0.25 (10 ms fade), 1.2 dB at 0.5 x 0.25 (20 ms), 1 dB at 0.25 x 0.25
// (40 ms). Faded in over 2 to 7 ms, the note's first samples were not quiet enough to count as
// a rise out of quiet, and the frames before the clip held its backward continuation, a fade out
// of the clip's first frame at a good part of the note's level: 1 to 4.6 dB dips and accents up
// to 1.9 dB under expansion (5 ms at 2 x 2, 4 x 1 and 2 x 4, 2 ms at 4 x 2, 3 ms at 4 x 1);
// faded in over 1 ms, 1.7 to 1.8 dB dips at 4 x 2 and 4 x 4. A note that starts at its level
// on the clip's first sample came in 1.1 to 1.6 dB loud at factors 2.4 to 3 when the first
// frame's quietest regions lost their states (the upper band's noise-floor rule). Faded in over
// 1 to 3 ms at 4 x 0.5, the note rose steeply enough for the first frame to start it at its
// centre as a running onset, so that the rise was never placed and the frame after it kept every
// bin a peak: 1.4 to 1.5 dB dips 15 to 35 ms in.
// The level alone is checked: where such a fade reaches half its level is another matter.
TEST (ClipStartOverFloor, FadedInNoteOverSilenceKeepsItsLevel)
{
    const ClipStartCase cases[] = {
        { 4.0f, 0.5f, 1.0, 0.0f, 0.0 },   { 4.0f, 0.5f, 2.0, 0.0f, 0.0 },   { 4.0f, 0.5f, 3.0, 0.0f, 0.0 },
        { 4.0f, 0.5f, 10.0, 0.0f, 0.0 },  { 4.0f, 0.5f, 15.0, 0.0f, 0.0 },  { 2.0f, 1.0f, 15.0, 0.0f, 0.0 },
        { 1.0f, 0.25f, 10.0, 0.0f, 0.0 }, { 0.5f, 0.25f, 20.0, 0.0f, 0.0 }, { 0.25f, 0.25f, 40.0, 0.0f, 0.0 },
        { 2.0f, 2.0f, 5.0, 0.0f, 0.0 },   { 4.0f, 1.0f, 5.0, 0.0f, 0.0 },   { 2.0f, 4.0f, 5.0, 0.0f, 0.0 },
        { 4.0f, 2.0f, 2.0, 0.0f, 0.0 },   { 4.0f, 1.0f, 3.0, 0.0f, 0.0 },   { 4.0f, 2.0f, 1.0, 0.0f, 0.0 },
        { 4.0f, 4.0f, 1.0, 0.0f, 0.0 },   { 1.0f, 3.0f, 0.0, 0.0f, 0.0 },   { 2.0f, 1.26f, 0.0, 0.0f, 0.0 },
        { 3.0f, 1.0f, 0.0, 0.0f, 0.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::Message() << "stretch " << c.stretch << " pitch " << c.pitch << " fade " << c.fadeMs << " ms");
        const auto y = protest::renderAtHostLength (static_cast<int> (EngineMode::Pro), noteAtClipStart (c), c.stretch, c.pitch);
        const auto windows = protest::windowPeaksFrom (y, 0, rate);
        ASSERT_GE (windows.peaks.size(), 6u);
        ASSERT_GT (windows.steady, 0.4);
        protest::expectNoAccentOrDip (windows, static_cast<std::size_t> (std::ceil (c.fadeMs * c.stretch / 10.0)));
    }
}

// A note faded in from the clip's first sample over silence follows its stretched fade: every
// 10 ms window of its envelope from 10 to 60 ms after the clip's start lies within 1 dB of the
// stretched fade's (the steady level times the fade's linear rise, stretched). Under expansion at
// the longer hops of a factor up to 2.2 (4 x 0.5) the clip's first frame held the rise at the
// input's speed, twice as steep as the stretched fade, and the frames after it fell short of the
// level it had reached: 2 to 4 dB under the stretched fade 15 to 35 ms in for fades of 5 to
// 20 ms. The same note after silence held within 0.5 dB.
TEST (ClipStartOverFloor, FadedInNoteFollowsItsStretchedFade)
{
    const ClipStartCase cases[] = {
        { 4.0f, 0.5f, 1.0, 0.0f, 0.0 }, { 4.0f, 0.5f, 2.0, 0.0f, 0.0 },  { 4.0f, 0.5f, 3.0, 0.0f, 0.0 },
        { 4.0f, 0.5f, 5.0, 0.0f, 0.0 }, { 4.0f, 0.5f, 10.0, 0.0f, 0.0 }, { 4.0f, 0.5f, 20.0, 0.0f, 0.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::Message() << "stretch " << c.stretch << " pitch " << c.pitch << " fade " << c.fadeMs << " ms");
        const auto y = protest::renderAtHostLength (static_cast<int> (EngineMode::Pro), noteAtClipStart (c), c.stretch, c.pitch);
        const auto e = protest::noteEnvelope (y, noteHz * c.pitch, rate);
        const double length = 0.6 * rate * c.stretch;
        ASSERT_GT (static_cast<double> (e.size()), 2.0 * length / 3.0);
        std::vector<double> middle (e.begin() + static_cast<long> (length / 3), e.begin() + static_cast<long> (2 * length / 3));
        std::nth_element (middle.begin(), middle.begin() + static_cast<long> (middle.size() / 2), middle.end());
        const double steady = middle[middle.size() / 2];
        ASSERT_GT (steady, 0.4);
        const double fadeFrames = c.fadeMs * 1e-3 * rate * c.stretch;
        const int window = static_cast<int> (0.01 * rate);
        for (int ms = 10; ms <= 50; ms += 5)
        {
            const int from = static_cast<int> (ms * 1e-3 * rate);
            double got = 0.0, wanted = 0.0;
            for (int i = from; i < from + window; ++i)
            {
                got += e[static_cast<std::size_t> (i)];
                wanted += steady * std::min (1.0, i / fadeFrames);
            }
            EXPECT_NEAR (20.0 * std::log10 (got / wanted), 0.0, 1.0) << "10 ms window from " << ms << " ms";
        }
    }
}

namespace
{
// Two equal partials, 220 and 277.2 Hz at 0.25 each, beating 57.2 times a second: cut at one
// of its nulls, a clip's first frames lie 15 to 17 dB under its level (the slope counted) and
// its level rises from there over a few milliseconds, as a fade's does, and falls back at the
// next null.
constexpr double beatSpacingHz = 277.2 - 220.0;
constexpr double earlierCutSeconds = 0.3;

std::vector<float> beatingPair (int frames)
{
    std::vector<float> x (static_cast<std::size_t> (frames));
    for (std::size_t i = 0; i < x.size(); ++i)
    {
        const double t = static_cast<double> (i) / rate;
        x[i] = static_cast<float> (0.25 * (std::sin (2.0 * pi * 220.0 * t) + std::sin (2.0 * pi * 277.2 * t)));
    }
    return x;
}

// The rms of the first 50 ms from y.
double rmsOfFirst50Ms (const float* y)
{
    const int span = static_cast<int> (0.05 * rate);
    double sum = 0.0;
    for (int i = 0; i < span; ++i)
        sum += static_cast<double> (y[i]) * y[i];
    return std::sqrt (sum / span);
}
} // namespace

// A clip cut inside a sound that goes on before it is no note rising out of quiet, however quiet
// its first frames: the frames before it hold the sound's continuation, and its start comes out
// as the same material does when the clip is cut earlier (its render trimmed there). Taking a
// cut at a null of two beating partials for a fade (its first frames are quiet, and their level
// alone cannot tell it from a note faded in over 2 to 5 ms) put silence before it: its first
// 50 ms came out 2 to 2.5 dB low at 2 x 2, and reached half the running level 2.5 ms late. The
// partials come out of each render in a phase of their own, so that the beat's nulls fall
// elsewhere: over 50 ms, near three beats, the level hardly shows that, a shorter time would.
TEST (ClipStartOverFloor, ClipCutAtANullOfBeatingPartialsKeepsItsLevel)
{
    struct CutCase
    {
        float stretch, pitch;
        int null;  ///< the cut: the beat's null this many nulls in
    };
    const CutCase cases[] = { { 2.0f, 2.0f, 20 }, { 2.0f, 2.0f, 26 }, { 2.0f, 2.0f, 32 }, { 4.0f, 0.5f, 26 },
                              { 2.0f, 1.0f, 26 }, { 1.0f, 2.0f, 26 } };
    const auto pair = beatingPair (static_cast<int> (1.5 * rate));
    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::Message() << "stretch " << c.stretch << " pitch " << c.pitch << " cut at null " << c.null);
        const auto cut = static_cast<std::size_t> (std::lround ((c.null + 0.5) / beatSpacingHz * rate));
        const auto earlier = cut - static_cast<std::size_t> (earlierCutSeconds * rate);
        const std::size_t end = cut + static_cast<std::size_t> (0.5 * rate);
        const std::vector<float> clip (pair.begin() + static_cast<long> (cut), pair.begin() + static_cast<long> (end));
        const std::vector<float> longer (pair.begin() + static_cast<long> (earlier), pair.begin() + static_cast<long> (end));
        const auto y = protest::renderAtHostLength (static_cast<int> (EngineMode::Pro), clip, c.stretch, c.pitch);
        const auto z = protest::renderAtHostLength (static_cast<int> (EngineMode::Pro), longer, c.stretch, c.pitch);
        const auto trim = static_cast<long> (std::lround (earlierCutSeconds * rate * c.stretch));
        ASSERT_GT (z.size(), static_cast<std::size_t> (trim + 0.05 * rate));
        ASSERT_GT (y.size(), static_cast<std::size_t> (0.05 * rate));
        EXPECT_NEAR (20.0 * std::log10 (rmsOfFirst50Ms (y.data()) / rmsOfFirst50Ms (z.data() + trim)), 0.0, 1.0);
    }
}
