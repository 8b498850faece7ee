// A low note that fades in slowly after silence, stretched: along the fade, the window's spectrum
// of a rising tone is broad enough that neighbouring bins of one partial each stand as a peak of
// the low band, each reading its own frequency.

#include "engine/stretch/interface/CPliventaProV3If.h"
#include "engine/stretch/support/OnsetSignals.h"
#include "engine/stretch/support/ProEngineDriver.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
constexpr double rate = 44100.0;

struct SlowFadeCase
{
    float stretch, pitch;
    double hz, fadeMs;
    EngineMode mode;
};

// Each neighbouring peak of a slowly fading low partial ran on at its own reading, pulled towards
// its own bin by the fade, and the partial's bins drifted out of phase with each other over the
// frames that follow the rise: a 40 ms fade of 220 Hz fell to 21 dB under its level and reached
// half of it 110 ms late at 4 x 1.26 (every engine; 4 x 4 as well, 1.5 x 4 34 ms late), a 20 ms
// fade dipped 5 to 20 dB. Within 1 dB of its level once faded, no accent, half its level within 2
// ms of its stretched place.
TEST (SlowFade, LowNoteComesInOnTimeWithoutADip)
{
    const SlowFadeCase cases[] = { { 4.0f, 1.26f, 220.0, 40.0, EngineMode::Pro },     { 1.5f, 4.0f, 220.0, 40.0, EngineMode::Pro },
                                   { 4.0f, 4.0f, 220.0, 40.0, EngineMode::Pro },      { 3.0f, 1.0f, 200.0, 20.0, EngineMode::Efficient },
                                   { 2.0f, 2.0f, 220.0, 40.0, EngineMode::Mobile },   { 3.0f, 1.0f, 220.0, 20.0, EngineMode::Mobile } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::Message() << "stretch " << c.stretch << " pitch " << c.pitch << ", " << c.hz << " Hz, fade " << c.fadeMs
                                           << " ms, engine " << static_cast<int> (c.mode));
        const auto x = protest::fadedInSine (c.fadeMs, c.hz, rate);
        const auto y = protest::renderAtHostLength (static_cast<int> (c.mode), x, c.stretch, c.pitch);
        ASSERT_EQ (static_cast<long long> (y.size()), std::llround (static_cast<double> (x.size()) * c.stretch));
        const double place = std::floor (0.5 * rate) * c.stretch;
        protest::expectFadedNoteOnTimeAtItsLevel (y, place, c.hz * c.pitch, c.fadeMs, c.stretch, rate);
    }
}
} // namespace
