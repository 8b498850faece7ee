// A tone whose pitch moves (a vibrato) keeps to its contour in dialogue mode, where the walk
// repeats and skips periods of the waveform.

#include "engine/stretch/CpliventaLUMOV3.h"
#include "engine/stretch/support/ProEngineDriver.h"
#include "engine/stretch/support/VibratoContour.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace
{
constexpr float rate = 44100.0f;
constexpr double pi = 3.14159265358979323846;
constexpr int lumoMode = static_cast<int> (EngineMode::Lumo);
constexpr double lowHz = 440.0, highHz = 3520.0, vibratoHz = 5.5;
const double vibratoDepth = std::pow (2.0, 60.0 / 1200.0) - 1.0;

/// How far (cents) a partial of the output strays from the input's contour, stretched and
/// moved by the pitch: the 90th percentile over the middle 60 % of both partials.
double strayCents (const std::vector<float>& y, float stretch, float pitch)
{
    // An average over one period of the lower partial takes out the upper one, its eighth.
    const int period = static_cast<int> (std::lround (rate / (lowHz * pitch)));
    std::vector<double> stray;
    for (double hz : { lowHz, highHz })
    {
        const auto d = protest::frequencyDeviation (y, rate, hz * pitch, period);
        const int n = static_cast<int> (d.size());
        for (int j = n / 5; j < n - n / 5; ++j)
        {
            const double t = (j * protest::contourDecimation + period) / static_cast<double> (rate);
            const double want = 1.0 + vibratoDepth * std::sin (2.0 * pi * vibratoHz * t / stretch);
            stray.push_back (std::fabs (1200.0 * std::log2 (std::max (1.0 + d[j], 1e-3) / want)));
        }
    }
    if (stray.empty())
        return 1e9;
    std::sort (stray.begin(), stray.end());
    return stray[stray.size() * 9 / 10];
}

struct Factors
{
    float stretch, pitch;
};
} // namespace

// The walk repeats a grain where the output needs more periods than the input has (a raised
// pitch, a stretch) and skips one where it needs fewer. The marks are spaced by a period
// measured over a window reaching ahead of them, in whole frames: a repeat spaced by that
// broke the waveform by the difference each time, so that on a vibrato the pitch ran ahead of
// the input and its partials strayed 21 to 30 cents from the contour (90th percentile); spaced by
// the waveform's own period there, 13 to 15.
TEST (DialogueVibrato, RepeatedAndSkippedPeriodsKeepToTheContour)
{
    const std::vector<float> x = protest::twoPartialVibrato (static_cast<int> (2.5 * rate), rate);
    for (const Factors f : { Factors { 1.0f, 1.26f }, Factors { 1.5f, 1.26f }, Factors { 2.0f, 1.0f },
                             Factors { 1.0f, 2.0f }, Factors { 1.0f, 0.8f } })
    {
        protest::RenderSettings s;
        s.stretch = f.stretch;
        s.pitch = f.pitch;
        s.outputFrames = static_cast<long long> (std::lround (x.size() * static_cast<double> (f.stretch)));
        const std::vector<float> y = protest::renderMonoLikePlugin (lumoMode, x, s, rate);
        ASSERT_EQ (static_cast<long long> (y.size()), s.outputFrames);
        const double stray = strayCents (y, f.stretch, f.pitch);
        std::printf ("%.2f x %.2f: the partials stray %.2f cents (90th percentile)\n", f.stretch, f.pitch, stray);
        EXPECT_LT (stray, 18.0) << "stretch " << f.stretch << ", pitch " << f.pitch;
    }
}
