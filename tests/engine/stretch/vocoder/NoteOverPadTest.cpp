#include "engine/stretch/interface/CPliventaProV3If.h"
#include "engine/stretch/support/OnsetSignals.h"
#include "engine/stretch/support/ProEngineDriver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

// A note that comes in over a quiet pitched background (a pad): the pad is steady, no noise
// floor, and its partials beat, so the floor's level read over a few milliseconds before the
// note is no measure of its crests. The note must still come in where it starts, at its level,
// as it does after silence; and a pad that only swells must not take an accent.

namespace
{
constexpr double rate = 44100.0;
constexpr double noteHz = 440.0;
const size_t noteAt = static_cast<size_t> (0.5 * rate);

struct NoteCase
{
    EngineMode mode;
    float stretch, pitch;
    double fadeMs;
    double padLevel;  ///< each of the pad's two partials
};

// The note comes in where its stretched fade does, at its level (the onset-signals support says how).
void expectNoteOnTimeAtItsLevel (const NoteCase& c)
{
    SCOPED_TRACE (::testing::Message() << "mode " << static_cast<int> (c.mode) << " stretch " << c.stretch << " pitch " << c.pitch
                                       << " fade " << c.fadeMs << " ms pad " << c.padLevel);
    std::vector<float> x = protest::fadedInSine (c.fadeMs, noteHz, rate);
    protest::addPad (x, c.padLevel, rate);
    const auto y = protest::renderAtHostLength (static_cast<int> (c.mode), x, c.stretch, c.pitch);
    protest::expectFadedNoteOnTimeAtItsLevel (y, static_cast<double> (noteAt) * c.stretch, noteHz * c.pitch, c.fadeMs, c.stretch, rate);
}
} // namespace

// A pad 28 to 40 dB under the note. The floor's level was read as twice its RMS over the
// frame's first n / 32 samples, which near the partials' beat held a fifth of the pad's energy:
// the pad's crests then passed for the rise's start, the rise test failed on them and the
// note went through the ordinary onset rules, 15 to 45 ms late under strong expansion with
// its first windows some 28 dB low.
TEST (NoteOverPad, NoteComesInOnTimeAtItsLevel)
{
    const NoteCase cases[] = {
        { EngineMode::Pro, 4.0f, 4.0f, 0.0, 0.01 },     { EngineMode::Pro, 3.0f, 3.0f, 0.0, 0.01 },
        { EngineMode::Pro, 4.0f, 1.0f, 0.0, 0.01 },     { EngineMode::Pro, 2.0f, 2.0f, 0.0, 0.01 },
        { EngineMode::Pro, 4.0f, 2.0f, 10.0, 0.01 },    { EngineMode::Pro, 3.0f, 3.0f, 10.0, 0.01 },
        { EngineMode::Pro, 4.0f, 4.0f, 0.0, 0.0025 },
    };
    for (const auto& c : cases)
        expectNoteOnTimeAtItsLevel (c);
}

// A pad that swells 20 dB over 100 ms with no note on it: once swollen, no window of it peaks
// more than 1 dB over its steady peak (a new accent) or lies more than 1 dB under it.
TEST (NoteOverPad, SwellingPadTakesNoAccent)
{
    for (const float stretch : { 2.0f, 4.0f })
    {
        SCOPED_TRACE (::testing::Message() << "stretch " << stretch);
        std::vector<float> x (noteAt + static_cast<size_t> (0.6 * rate), 0.0f);
        protest::addPad (x, 0.01, rate, noteAt, 100.0, 0.1);
        const auto y = protest::renderAtHostLength (static_cast<int> (EngineMode::Pro), x, stretch, 1.0f);
        const auto windows = protest::windowPeaksFrom (y, static_cast<size_t> (std::lround (static_cast<double> (noteAt) * stretch)), rate);
        ASSERT_GE (windows.peaks.size(), 6u);
        ASSERT_GT (windows.steady, 0.1);
        protest::expectNoAccentOrDip (windows, static_cast<size_t> (std::ceil (100.0 * stretch / 10.0)));
    }
}
