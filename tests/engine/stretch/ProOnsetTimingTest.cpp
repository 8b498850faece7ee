#include "engine/stretch/CPliventaProV3If.h"
#include "engine/stretch/support/EngineGridCheck.h"
#include "engine/stretch/support/ProEngineDriver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
constexpr double rate = 44100.0;

struct TimingCase
{
    float stretch, pitch;
};

// Single-sample clicks must come out at their input time times the stretch, whatever hop the
// combined factor selects: the engine's start latency is taken off exactly.
void checkClicks (const TimingCase& c)
{
    SCOPED_TRACE (::testing::Message() << "stretch " << c.stretch << " pitch " << c.pitch);
    const int clicks[] = { 8820, 19937 };
    std::vector<float> x (static_cast<size_t> (0.6 * rate), 0.0f);
    for (int at : clicks)
        x[static_cast<size_t> (at)] = 0.8f;

    const auto engine = protest::makeEngine (0, 1, 1024, static_cast<float> (rate), 0.05625f);
    ASSERT_NE (engine, nullptr);
    protest::RenderSettings s;
    s.stretch = c.stretch;
    s.pitch = c.pitch;
    s.outputFrames = static_cast<long long> (static_cast<float> (x.size()) * c.stretch);
    const auto y = protest::renderLikePlugin (*engine, { x }, s).channels[0];
    ASSERT_EQ (static_cast<long long> (y.size()), s.outputFrames);

    const int search = static_cast<int> (0.03 * rate);
    for (int at : clicks)
    {
        const int expected = static_cast<int> (std::lround (at * c.stretch));
        int loudest = expected;
        for (int i = std::max (0, expected - search); i < std::min (static_cast<int> (y.size()), expected + search); ++i)
            if (std::fabs (y[i]) > std::fabs (y[loudest]))
                loudest = i;
        EXPECT_NEAR (loudest, expected, 0.25e-3 * rate) << "click at " << at;
    }
}
} // namespace

// Combined factors above 2.2 give the inner vocoder a shorter hop than the formant stage's;
// the clicks must land on time there too, and with a pitch change.
TEST (ProOnsetTiming, ClicksLandAtTheirStretchedTimes)
{
    const TimingCase cases[] = { { 0.75f, 1.0f }, { 1.5f, 1.0f }, { 2.0f, 1.0f }, { 3.0f, 1.0f },
                                 { 4.0f, 1.0f },  { 3.0f, 0.8f }, { 2.0f, 1.5f }, { 1.5f, 2.0f } };
    for (const auto& c : cases)
        checkClicks (c);
}
