// Beyond a combined factor of 6 the phase vocoder runs as a cascade: each analysed frame is
// synthesised once per stage. A partial whose pitch moves must still follow the input's time
// line there, stretched: its vibrato is compared with the one a perfect rendering would have,
// read through the same measure, so that the measure's own delay drops out.

#include "engine/stretch/CPliventaProV3If.h"
#include "engine/stretch/support/ProEngineDriver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <ostream>
#include <vector>

namespace
{
constexpr double rate = 44100.0;
constexpr double pi = 3.14159265358979323846;
constexpr double toneHz = 440.0;
constexpr double vibratoHz = 5.5;
constexpr int decimation = 16;

struct CascadeCase
{
    EngineMode mode = EngineMode::Pro;
    float stretch = 1.0f;
    float pitch = 1.0f;
};

std::ostream& operator<< (std::ostream& os, const CascadeCase& c)
{
    return os << "mode " << static_cast<int> (c.mode) << " stretch " << c.stretch << " pitch " << c.pitch;
}

// A sine at `hz` times a vibrato of +-60 cents whose time runs `slowdown` times slower.
std::vector<float> vibratoSine (int frames, double hz, double slowdown)
{
    const double depth = std::pow (2.0, 60.0 / 1200.0) - 1.0;
    std::vector<float> x (static_cast<size_t> (frames));
    double phase = 0.0;
    for (int i = 0; i < frames; ++i)
    {
        x[i] = static_cast<float> (0.3 * std::sin (phase));
        phase += 2.0 * pi * hz * (1.0 + depth * std::sin (2.0 * pi * vibratoHz * i / (rate * slowdown))) / rate;
    }
    return x;
}

// The relative frequency deviation of the sine near `hz`, every `decimation` frames: turned
// down by `hz`, averaged over whole periods (which takes out the mirror image; a high partial
// takes as many as last about a millisecond, so that the rounding to whole frames leaves little
// of it), and the phase steps of what remains averaged over as long again.
std::vector<double> deviation (const std::vector<float>& y, double hz)
{
    const double periods = std::max (1.0, std::round (0.001 * hz));
    const int length = static_cast<int> (std::lround (periods * rate / hz));
    const int n = static_cast<int> (y.size());
    std::vector<std::complex<double>> sum (static_cast<size_t> (n + 1));
    for (int i = 0; i < n; ++i)
        sum[i + 1] = sum[i] + static_cast<double> (y[i]) * std::polar (1.0, -2.0 * pi * hz * i / rate);
    std::vector<double> phase (1, 0.0);
    for (int i = 0; i + length + 1 <= n; ++i)
        phase.push_back (phase.back() + std::arg ((sum[i + length + 1] - sum[i + 1]) * std::conj (sum[i + length] - sum[i])));
    std::vector<double> d;
    for (int i = 0; i + length < static_cast<int> (phase.size()); i += decimation)
        d.push_back ((phase[i + length] - phase[i]) / length * rate / (2.0 * pi * hz));
    return d;
}

// How much later (ms) the contour of `y` runs than the one of `ideal`, over the middle 60 %.
double lagMs (const std::vector<float>& y, const std::vector<float>& ideal, double hz, float stretch)
{
    const auto a = deviation (ideal, hz);
    const auto b = deviation (y, hz);
    const int n = static_cast<int> (std::min (a.size(), b.size()));
    const int reach = static_cast<int> (0.45 / vibratoHz * stretch * rate / decimation);
    const int start = n / 5 + reach, end = n - n / 5 - reach;
    std::vector<double> score (static_cast<size_t> (2 * reach + 1));
    for (int k = -reach; k <= reach; ++k)
    {
        double s = 0.0;
        for (int i = start; i < end; ++i)
            s += a[i] * b[i + k];
        score[k + reach] = s;
    }
    int best = 1;
    for (int j = 1; j < 2 * reach; ++j)
        if (score[j] > score[best])
            best = j;
    const double l = score[best - 1], m = score[best], r = score[best + 1];
    const double fraction = l - 2.0 * m + r < 0.0 ? 0.5 * (l - r) / (l - 2.0 * m + r) : 0.0;
    return (best - reach + fraction) * decimation / rate * 1000.0;
}

// The 90th percentile over the middle 60 % of how far (cents) the contour of `y` lies from the
// one of `ideal`.
double contourCents (const std::vector<float>& y, const std::vector<float>& ideal, double hz)
{
    const auto a = deviation (ideal, hz);
    const auto b = deviation (y, hz);
    const int n = static_cast<int> (std::min (a.size(), b.size()));
    std::vector<double> cents;
    for (int i = n / 5; i < n - n / 5; ++i)
        cents.push_back (std::fabs (1200.0 * std::log2 ((1.0 + b[i]) / (1.0 + a[i]))));
    if (cents.empty())
        return 1.0e9;
    auto at = cents.begin() + static_cast<std::ptrdiff_t> (0.9 * static_cast<double> (cents.size()));
    std::nth_element (cents.begin(), at, cents.end());
    return *at;
}

class CascadeTiming : public ::testing::TestWithParam<CascadeCase>
{
};

// The stages once held the frequency measured at a frame over all its repeats, and that
// frequency belongs halfway between the frame and the one before: the vibrato came out late by
// all but one of the stage hops, 3.9 ms at 2 x 4 and 9.3 ms at 4 x 4.
TEST_P (CascadeTiming, VibratoKeepsToTheStretchedTimeLine)
{
    const auto& c = GetParam();
    const int frames = static_cast<int> (2.0 * rate);
    protest::RenderSettings s;
    s.stretch = c.stretch;
    s.pitch = c.pitch;
    s.outputFrames = static_cast<long long> (static_cast<float> (frames) * c.stretch);
    const auto y = protest::renderMonoLikePlugin (static_cast<int> (c.mode), vibratoSine (frames, toneHz, 1.0), s);
    ASSERT_EQ (static_cast<long long> (y.size()), s.outputFrames);
    const double shifted = toneHz * c.pitch;
    const auto ideal = vibratoSine (static_cast<int> (s.outputFrames), shifted, c.stretch);
    EXPECT_NEAR (lagMs (y, ideal, shifted, c.stretch), 0.0, 1.0);
}

// A high partial under the same vibrato sweeps +-11 bins within one frame. The peak that
// stood for it was one of its smear's bins, not its loudest, and its frequency was the sweep's
// at another time: the contour came out square-ish, 26 to 30 cents off at the 90th percentile
// (a partial the upper band renders keeps within 5).
TEST_P (CascadeTiming, FastHighPartialFollowsItsContour)
{
    const auto& c = GetParam();
    const int frames = static_cast<int> (2.0 * rate);
    const double highHz = 8.0 * toneHz;
    protest::RenderSettings s;
    s.stretch = c.stretch;
    s.pitch = c.pitch;
    s.outputFrames = static_cast<long long> (static_cast<float> (frames) * c.stretch);
    const auto y = protest::renderMonoLikePlugin (static_cast<int> (c.mode), vibratoSine (frames, highHz, 1.0), s);
    ASSERT_EQ (static_cast<long long> (y.size()), s.outputFrames);
    const double shifted = highHz * c.pitch;
    const auto ideal = vibratoSine (static_cast<int> (s.outputFrames), shifted, c.stretch);
    EXPECT_LT (contourCents (y, ideal, shifted), 12.0);
}

INSTANTIATE_TEST_SUITE_P (Factors, CascadeTiming,
                          ::testing::Values (CascadeCase { EngineMode::Pro, 2.0f, 4.0f }, CascadeCase { EngineMode::Pro, 4.0f, 2.0f },
                                             CascadeCase { EngineMode::Pro, 3.0f, 3.0f }, CascadeCase { EngineMode::Pro, 4.0f, 4.0f },
                                             CascadeCase { EngineMode::Efficient, 4.0f, 2.0f },
                                             CascadeCase { EngineMode::Mobile, 4.0f, 2.0f }));

} // namespace
