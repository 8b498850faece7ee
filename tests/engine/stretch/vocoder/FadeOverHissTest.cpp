#include "engine/stretch/interface/CPliventaProV3If.h"
#include "engine/stretch/support/OnsetSignals.h"
#include "engine/stretch/support/ProEngineDriver.h"
#include "engine/foundation/support/RandomFloats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

// A note that fades in over a recording's hiss: the hiss's peaks ride on the fade, so the fade
// stands over the hiss only some way in, and the note must still come in where it starts, at
// the stretched fade's pace and its level, as it does after silence.

namespace
{
constexpr double rate = 44100.0;
constexpr double noteHz = 440.0;
const size_t noteAt = static_cast<size_t> (0.5 * rate);

struct FadeCase
{
    EngineMode mode;
    float stretch, pitch;
    double fadeMs;
    float hissPeak;  ///< uniform hiss in ±hissPeak (its RMS is hissPeak / √3)
};

std::vector<float> fadeOverHiss (const FadeCase& c)
{
    std::vector<float> x = protest::fadedInSine (c.fadeMs, noteHz, rate);
    const auto hiss = randomFloats (static_cast<int> (x.size()), 17u, -c.hissPeak, c.hissPeak);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] += hiss[i];
    return x;
}

// The note comes in where its stretched fade does, at its level (the onset-signals support says how).
void expectFadeOnTimeAtItsLevel (const FadeCase& c)
{
    SCOPED_TRACE (::testing::Message() << "mode " << static_cast<int> (c.mode) << " stretch " << c.stretch << " pitch " << c.pitch
                                       << " fade " << c.fadeMs << " ms hiss ±" << c.hissPeak);
    const auto y = protest::renderAtHostLength (static_cast<int> (c.mode), fadeOverHiss (c), c.stretch, c.pitch);
    protest::expectFadedNoteOnTimeAtItsLevel (y, static_cast<double> (noteAt) * c.stretch, noteHz * c.pitch, c.fadeMs, c.stretch, rate);
}
} // namespace

// Hiss at RMS 0.006 and 0.017 (38 and 29 dB under the note). The rise's start was taken where
// the fade stood twice the hiss's RMS over it, and its kept envelope held the hiss's peaks:
// the frame that starts the rise put out a short burst at 80 % of the note 8 to 12 ms ahead of
// the fade (3 x 3, 4 x 4). Slower fades did not stand 20 dB over the hiss within the rise
// test's first stretches and went through the ordinary onset rules: 8 to 75 ms late, 20 and
// 40 ms fades under strong expansion 11 to 27 dB low over their first windows, and under
// compression 1.3 to 2.2 dB loud.
TEST (FadeOverHiss, FadeComesInOnTimeAtItsLevel)
{
    const FadeCase cases[] = {
        { EngineMode::Pro, 4.0f, 4.0f, 10.0, 0.052f },    { EngineMode::Pro, 3.0f, 3.0f, 10.0, 0.052f },
        { EngineMode::Pro, 3.0f, 3.0f, 20.0, 0.052f },    { EngineMode::Pro, 4.0f, 1.0f, 20.0, 0.052f },
        { EngineMode::Pro, 2.0f, 2.0f, 40.0, 0.052f },    { EngineMode::Pro, 1.0f, 3.0f, 40.0, 0.0173f },
        { EngineMode::Pro, 3.0f, 1.0f, 40.0, 0.0173f },   { EngineMode::Pro, 0.5f, 1.0f, 40.0, 0.0173f },
        { EngineMode::Mobile, 4.0f, 4.0f, 10.0, 0.052f }, { EngineMode::Mobile, 4.0f, 1.0f, 20.0, 0.052f },
    };
    for (const auto& c : cases)
        expectFadeOnTimeAtItsLevel (c);
}
