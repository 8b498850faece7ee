// White noise through general mode stays white noise: as bright as it went in, and as even in
// level from one moment to the next. The upper band spaces its grains by the pitch marks'
// spans, and noise has marks too, though no period they could follow: spans taken between
// them, or from marks further on, read the grains between frames (through taps that dull the
// top octave) or spaced them unevenly (some 20 ms came out louder than the rest).

#include "engine/stretch/interface/CPliventaProV3If.h"
#include "engine/stretch/support/ProEngineDriver.h"
#include "engine/foundation/support/RandomFloats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <vector>

namespace
{
constexpr double rate = 44100.0;

struct NoiseCase
{
    float stretch, pitch;
    bool formants;
};

std::ostream& operator<< (std::ostream& os, const NoiseCase& c)
{
    return os << "stretch " << c.stretch << " pitch " << c.pitch << " formants " << (c.formants ? "on" : "off");
}

std::vector<float> whiteNoise()
{
    auto x = randomFloats (static_cast<int> (4 * rate), 7u);
    for (float& v : x)
        v *= 0.17f;  // about 0.1 rms
    return x;
}

// The middle 60 % of a render, where neither end of the clip reaches.
std::vector<double> middle (const std::vector<float>& y)
{
    return std::vector<double> (y.begin() + static_cast<long> (y.size() / 5), y.begin() + static_cast<long> (4 * y.size() / 5));
}

// dB by which the signal's first difference is louder than the signal itself: 3.01 dB for
// white noise, less as the top octave sinks (the difference weighs it most).
double differenceGainDb (const std::vector<double>& y)
{
    double level = 0.0, change = 0.0;
    for (size_t i = 1; i < y.size(); ++i)
    {
        level += y[i] * y[i];
        change += (y[i] - y[i - 1]) * (y[i] - y[i - 1]);
    }
    return 10.0 * std::log10 (change / level);
}

// How far the loudest 20 ms lies over the median 20 ms (rms), dB: some 0.5 to 0.7 dB for a
// render that keeps the noise even, 0.85 to 1.1 where grains were spaced unevenly.
double loudestWindowOverMedianDb (const std::vector<double>& y)
{
    const size_t n = static_cast<size_t> (0.02 * rate);
    std::vector<double> levels;
    for (size_t a = 0; a + n <= y.size(); a += n)
    {
        double sum = 0.0;
        for (size_t i = a; i < a + n; ++i)
            sum += y[i] * y[i];
        levels.push_back (std::sqrt (sum / static_cast<double> (n)));
    }
    const double loudest = *std::max_element (levels.begin(), levels.end());
    std::nth_element (levels.begin(), levels.begin() + static_cast<long> (levels.size() / 2), levels.end());
    return 20.0 * std::log10 (loudest / levels[levels.size() / 2]);
}

class NoiseTexture : public ::testing::TestWithParam<NoiseCase>
{
};

TEST_P (NoiseTexture, StaysAsBrightAndAsEvenAsItWentIn)
{
    const NoiseCase c = GetParam();
    const auto y = middle (protest::renderAtHostLength (0, whiteNoise(), c.stretch, c.pitch, c.formants));
    ASSERT_GT (y.size(), 22050u);
    // Lowered, the noise holds nothing above half the sample rate over the pitch: its top
    // octave is gone by design, so only the level's evenness is judged there.
    if (c.pitch >= 1.0f)
    {
        EXPECT_NEAR (differenceGainDb (y), 10.0 * std::log10 (2.0), 0.3) << "the top octave's level";
    }
    EXPECT_LT (loudestWindowOverMedianDb (y), 0.8) << "the loudest 20 ms over the median";
}

INSTANTIATE_TEST_SUITE_P (Factors, NoiseTexture,
                          ::testing::Values (NoiseCase { 2.0f, 1.0f, false }, NoiseCase { 2.0f, 1.0f, true },
                                             NoiseCase { 1.5f, 1.0f, false }, NoiseCase { 0.5f, 0.5f, false },
                                             NoiseCase { 0.5f, 0.5f, true }));
} // namespace
