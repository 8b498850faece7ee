// A low note that comes in at once after silence, stretched: the frames that hold the step in
// part read the partial's lobe widened over neighbouring bins, each a peak of the low band with
// a reading of its own.

#include "engine/stretch/interface/CPliventaProV3If.h"
#include "engine/stretch/support/OnsetSignals.h"
#include "engine/stretch/support/ProEngineDriver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
constexpr double rate = 44100.0;
/// Short enough to show a dip that lasts a few synthesis hops.
constexpr double windowMs = 5.0;
/// The note's own edge: the first window after its place holds the frames that carry the step.
constexpr double edgeMs = 5.0;
/// How far the windows are read: past the last frame whose analysis holds the step at 4 x 1.
constexpr double readMs = 200.0;
constexpr double toleranceDb = 1.5;

struct LowStepCase
{
    float stretch, pitch;
    double hz;
    EngineMode mode;
    bool formants;
};

double rmsOf (const std::vector<float>& y, std::size_t from, std::size_t length)
{
    double sum = 0.0;
    for (std::size_t i = from; i < from + length; ++i)
        sum += static_cast<double> (y[i]) * static_cast<double> (y[i]);
    return std::sqrt (sum / static_cast<double> (length));
}

// If the neighbouring peaks of the step's widened lobe each ran on at their own reading over the
// frames that follow the step, the partial's bins would drift out of phase with each other and
// the note would dip for as long as the frames hold the step. Every 5 ms window's level stays
// within 1.5 dB of the steady level from the note's edge on; 200 and 220 Hz lie between bins,
// and 440 Hz (a frame holds more cycles of the edge) is the control.
TEST (LowStep, LowNoteHoldsItsLevelAfterItsStep)
{
    const LowStepCase cases[] = { { 4.0f, 1.0f, 220.0, EngineMode::Pro, false }, { 1.0f, 4.0f, 220.0, EngineMode::Pro, false },
                                  { 2.0f, 2.0f, 220.0, EngineMode::Pro, false }, { 4.0f, 1.0f, 200.0, EngineMode::Pro, false },
                                  { 1.0f, 4.0f, 200.0, EngineMode::Pro, false }, { 2.0f, 2.0f, 200.0, EngineMode::Pro, false },
                                  { 4.0f, 1.0f, 220.0, EngineMode::Pro, true },  { 4.0f, 1.0f, 220.0, EngineMode::Mobile, false },
                                  { 4.0f, 1.0f, 440.0, EngineMode::Pro, false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::Message() << "stretch " << c.stretch << " pitch " << c.pitch << ", " << c.hz << " Hz, engine "
                                           << static_cast<int> (c.mode) << (c.formants ? ", formants" : ""));
        const auto x = protest::fadedInSine (0.0, c.hz, rate);
        const auto y = protest::renderAtHostLength (static_cast<int> (c.mode), x, c.stretch, c.pitch, c.formants);
        ASSERT_EQ (static_cast<long long> (y.size()), std::llround (static_cast<double> (x.size()) * c.stretch));
        const auto place = static_cast<std::size_t> (std::floor (0.5 * rate) * c.stretch);
        const auto ms = [] (double t) { return static_cast<std::size_t> (std::lround (t / 1000.0 * rate)); };
        // The steady level: the middle third of the stretched note (0.6 s of input).
        const auto noteLength = static_cast<std::size_t> (0.6 * rate * c.stretch);
        const double steady = rmsOf (y, place + noteLength / 3, noteLength / 3);
        ASSERT_GT (steady, 0.1);
        const std::size_t w = ms (windowMs);
        for (std::size_t at = place + ms (edgeMs); at + w <= place + ms (readMs); at += w)
        {
            const double db = 20.0 * std::log10 (std::max (rmsOf (y, at, w), 1e-12) / steady);
            EXPECT_LT (std::fabs (db), toleranceDb) << "window " << (static_cast<double> (at - place) / rate * 1000.0) << " ms after the place";
        }
    }
}
} // namespace
