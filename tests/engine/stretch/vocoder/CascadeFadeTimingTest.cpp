#include "engine/stretch/interface/CPliventaProV3If.h"
#include "engine/stretch/support/OnsetSignals.h"
#include "engine/stretch/support/ProEngineDriver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

namespace
{
constexpr double rate = 44100.0;
const size_t silence = static_cast<size_t> (0.5 * rate);

struct FadeCase
{
    float stretch, pitch;
    double hz;
    bool formants;
    EngineMode mode;
    double fadeMs = 10.0;
    double withinMs = 0.8;
};

// The level of the tone at `hz` in y over [from, to): y moved down by the tone's frequency and
// averaged over a centred 2 ms Hann window, which keeps the envelope's timing and takes out
// the tone's image at twice its frequency.
std::vector<double> toneEnvelope (const std::vector<float>& y, double hz, size_t from, size_t to)
{
    const int reach = static_cast<int> (1e-3 * rate);
    std::vector<double> w (static_cast<size_t> (2 * reach + 1));
    double sum = 0.0;
    for (size_t k = 0; k < w.size(); ++k)
        sum += w[k] = 0.5 - 0.5 * std::cos (2.0 * M_PI * static_cast<double> (k + 1) / static_cast<double> (w.size() + 1));
    std::vector<double> level;
    for (size_t i = from; i < to; ++i)
    {
        std::complex<double> acc;
        for (int k = -reach; k <= reach; ++k)
        {
            const long at = static_cast<long> (i) + k;
            if (at < 0 || at >= static_cast<long> (y.size()))
                continue;
            acc += w[static_cast<size_t> (k + reach)] * static_cast<double> (y[static_cast<size_t> (at)])
                   * std::polar (1.0, -2.0 * M_PI * hz * static_cast<double> (at) / rate);
        }
        level.push_back (2.0 * std::abs (acc) / sum);
    }
    return level;
}

// A fade-in after silence reaches half its steady level where the stretched fade does: its
// stretched place plus half the stretched fade, within 0.8 ms unless said, measured on the envelope.
void expectHalfLevelOnTime (const FadeCase& c)
{
    SCOPED_TRACE (::testing::Message() << "stretch " << c.stretch << " pitch " << c.pitch << ", " << c.hz << " Hz, formants "
                                       << c.formants << ", engine " << static_cast<int> (c.mode) << ", fade " << c.fadeMs << " ms");
    const double fadeMs = c.fadeMs;
    const auto x = protest::fadedInSine (fadeMs, c.hz, rate);
    const auto y = protest::renderAtHostLength (static_cast<int> (c.mode), x, c.stretch, c.pitch, c.formants);
    ASSERT_EQ (static_cast<long long> (y.size()), std::llround (static_cast<double> (x.size()) * c.stretch));

    const double place = static_cast<double> (silence) * c.stretch;
    const double shifted = c.hz * c.pitch;
    const auto steadySpan = toneEnvelope (y, shifted, static_cast<size_t> (place + 0.2 * rate), static_cast<size_t> (place + 0.3 * rate));
    std::vector<double> sorted (steadySpan);
    std::sort (sorted.begin(), sorted.end());
    const double steady = sorted[sorted.size() / 2];
    ASSERT_GT (steady, 0.4);

    const size_t from = static_cast<size_t> (place - 0.02 * rate);
    const auto rise = toneEnvelope (y, shifted, from, static_cast<size_t> (place + 0.1 * rate));
    const auto half = std::find_if (rise.begin(), rise.end(), [steady] (double v) { return v >= 0.5 * steady; });
    ASSERT_NE (half, rise.end());
    const double at = static_cast<double> (from) + static_cast<double> (half - rise.begin());
    const double expected = place + 0.5 * fadeMs * 1e-3 * rate * c.stretch;
    EXPECT_NEAR ((at - expected) * 1000.0 / rate, 0.0, c.withinMs) << "half level (ms)";
}
} // namespace

// Beyond a combined factor of 6 each analysed frame is synthesised once per stage, and the
// repeats after a rise out of quiet take gains that hold the overlap-add at the rise's level
// along its stretched place. That level, read from blocks of the rise's envelope as the level
// at each block's end, led the rise by half a block stretched by the whole factor: a 10 ms
// fade of 440 Hz reached half its level 0.9 to 1.5 ms early (4 x 2, 3 x 4, 4 x 4; formants off and
// on, in the Pro and the Mobile engine alike).
TEST (CascadeFadeTiming, FadeInReachesHalfItsLevelOnTime)
{
    const FadeCase cases[] = { { 4.0f, 2.0f, 440.0, false, EngineMode::Pro },    { 3.0f, 4.0f, 440.0, false, EngineMode::Pro },
                               { 4.0f, 4.0f, 440.0, false, EngineMode::Pro },    { 4.0f, 4.0f, 440.0, true, EngineMode::Pro },
                               { 4.0f, 2.0f, 440.0, false, EngineMode::Mobile }, { 4.0f, 4.0f, 440.0, false, EngineMode::Mobile } };
    for (const auto& c : cases)
        expectHalfLevelOnTime (c);
}

// A fade too long for the rules that follow a rise's envelope over the repeats: the repeats held
// the level their frame measured at its centre while standing for the input further on, and a
// 40 ms fade of 440 Hz reached half its level 3.4 to 6.4 ms late (4 x 2, 3 x 3, 4 x 4). Within 1 ms.
TEST (CascadeFadeTiming, LongFadeInReachesHalfItsLevelOnTime)
{
    const FadeCase cases[] = { { 4.0f, 2.0f, 440.0, false, EngineMode::Pro, 40.0, 1.0 },
                               { 3.0f, 3.0f, 440.0, false, EngineMode::Pro, 40.0, 1.0 },
                               { 4.0f, 4.0f, 440.0, true, EngineMode::Pro, 40.0, 1.0 },
                               { 4.0f, 4.0f, 440.0, false, EngineMode::Mobile, 40.0, 1.0 } };
    for (const auto& c : cases)
        expectHalfLevelOnTime (c);
}

// A fade of a few milliseconds lies whole within the frame that lets the rise out, and that
// frame's repeat held it at the input's speed with an onset gain that stands in for the quiet
// frames before it; the repeats after it can only add to it: a 5 ms fade of 440 Hz reached half
// its level 3.9 to 8.7 ms early (2 x 4, 4 x 2, 4 x 4), a 3 ms fade 2.3 to 5.1 ms early. A step
// must still come in at once, a low tone's too, whose first crest lies a quarter cycle after its
// start. Within 1.5 ms.
TEST (CascadeFadeTiming, ShortFadeInReachesHalfItsLevelOnTime)
{
    constexpr double withinMs = 1.5;
    const FadeCase cases[] = { { 2.0f, 4.0f, 440.0, false, EngineMode::Pro, 5.0, withinMs },
                               { 4.0f, 2.0f, 440.0, false, EngineMode::Pro, 5.0, withinMs },
                               { 4.0f, 4.0f, 440.0, false, EngineMode::Pro, 5.0, withinMs },
                               { 4.0f, 4.0f, 440.0, true, EngineMode::Pro, 5.0, withinMs },
                               { 3.0f, 3.0f, 220.0, false, EngineMode::Pro, 5.0, withinMs },
                               { 4.0f, 2.0f, 1000.0, false, EngineMode::Pro, 3.0, withinMs },
                               { 4.0f, 4.0f, 100.0, false, EngineMode::Pro, 0.0, withinMs } };
    for (const auto& c : cases)
        expectHalfLevelOnTime (c);
}
