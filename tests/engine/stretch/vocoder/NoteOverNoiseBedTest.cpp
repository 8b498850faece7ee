#include "engine/stretch/interface/CPliventaProV3If.h"
#include "engine/stretch/support/OnsetSignals.h"
#include "engine/stretch/support/ProEngineDriver.h"
#include "engine/foundation/support/RandomFloats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

// A note that starts over a recording's hiss: the hiss lies 20 to 40 dB under the note, loud
// enough that its mean over any short block stays above 1 % of the note's peak, and the note must
// still come in where it starts and at its level, as it does after silence.

namespace
{
constexpr double rate = 44100.0;
const size_t noteAt = static_cast<size_t> (0.5 * rate);

struct BedCase
{
    EngineMode mode;
    float stretch, pitch;
    double fadeMs;
    float hissPeak;  ///< uniform hiss in ±hissPeak (its RMS is hissPeak / √3)
};

// Hiss over the whole clip, and from half a second on a 440 Hz sine at 0.5 that fades in
// linearly over `fadeMs` (0: a step).
std::vector<float> noteOverHiss (const BedCase& c)
{
    std::vector<float> x = protest::fadedInSine (c.fadeMs, 440.0, rate);
    const auto hiss = randomFloats (static_cast<int> (x.size()), 91u, -c.hissPeak, c.hissPeak);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] += hiss[i];
    return x;
}

// From the note's stretched place on, no 10 ms window peaks more than 1 dB over the steady peak
// (the median window of the middle third) and, once the stretched fade is over, none lies more
// than 1 dB under it; the output first reaches half the steady peak within 2 ms of where the
// stretched fade reaches half its level.
void expectNoteOnTimeAtItsLevel (const BedCase& c)
{
    SCOPED_TRACE (::testing::Message() << "mode " << static_cast<int> (c.mode) << " stretch " << c.stretch << " pitch " << c.pitch
                                       << " fade " << c.fadeMs << " ms hiss ±" << c.hissPeak);
    const auto y = protest::renderAtHostLength (static_cast<int> (c.mode), noteOverHiss (c), c.stretch, c.pitch);
    const double place = static_cast<double> (noteAt) * c.stretch;
    const auto windows = protest::windowPeaksFrom (y, static_cast<size_t> (std::lround (place)), rate);
    ASSERT_GE (windows.peaks.size(), 6u);
    const double steady = windows.steady;
    ASSERT_GT (steady, 0.4);
    const size_t faded = static_cast<size_t> (std::ceil (c.fadeMs * c.stretch / 10.0));
    protest::expectNoAccentOrDip (windows, faded);
    size_t half = 0;
    while (half < y.size() && std::fabs (y[half]) < 0.5 * steady)
        ++half;
    const double expected = place + 0.5 * c.fadeMs * 1e-3 * rate * c.stretch;
    EXPECT_NEAR ((static_cast<double> (half) - expected) * 1000.0 / rate, 0.0, 2.0) << "half level (ms)";
}
} // namespace

// Hiss at RMS 0.005 to 0.03 (37 to 21 dB under the note). Taken for no rise out of quiet, the
// note came in 28 to 48 ms late under strong expansion, its first windows 20 to 38 dB under its
// level, and under compression it took a click's constant lift and came in 1.5 to 1.8 dB loud.
TEST (NoteOverNoiseBed, NoteComesInOnTimeAtItsLevel)
{
    const BedCase cases[] = {
        { EngineMode::Pro, 4.0f, 1.0f, 0.0, 0.0173f },    { EngineMode::Pro, 3.0f, 3.0f, 0.0, 0.052f },
        { EngineMode::Pro, 4.0f, 4.0f, 10.0, 0.0173f },   { EngineMode::Pro, 4.0f, 1.0f, 10.0, 0.0087f },
        { EngineMode::Pro, 0.5f, 1.0f, 0.0, 0.052f },     { EngineMode::Pro, 0.5f, 1.0f, 10.0, 0.0173f },
        { EngineMode::Mobile, 4.0f, 1.0f, 0.0, 0.0173f }, { EngineMode::Mobile, 3.0f, 3.0f, 10.0, 0.0087f },
    };
    for (const auto& c : cases)
        expectNoteOnTimeAtItsLevel (c);
}
