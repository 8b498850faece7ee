// A bright tone (many partials of one fundamental) that starts after silence under expansion must
// come out with its own waveform: the partials keep their phase relation, so the tone's steady
// peak is the input's, wherever the rise meets the frame grid.

#include "engine/stretch/support/ProEngineDriver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace
{
constexpr double rate = 44100.0;
constexpr double pi = 3.14159265358979323846;
constexpr int partials = 10;
constexpr double silence = 0.3;  // seconds before the tone
constexpr double toneSeconds = 0.8;

struct BrightCase
{
    int mode;  ///< the engine mode: 0 Pro, 2 Mobile
    float stretch, pitch;
    bool formants;
    int offset;          ///< frames added to the silence, to move the rise against the frame grid
    bool randomPhases;   ///< the partials' phases drawn at random; otherwise all in sine phase
};

// Ten equal partials of 300 Hz scaled to a peak of 0.4, after `silence` seconds and `offset`
// frames of silence.
std::vector<float> brightToneAfterSilence (const BrightCase& c)
{
    double phases[partials] = {};
    uint32_t seed = 12345u;
    for (double& p : phases)
    {
        seed = seed * 1664525u + 1013904223u;
        p = c.randomPhases ? 2.0 * pi * (seed >> 8) / 16777216.0 : 0.0;
    }
    const int lead = static_cast<int> (silence * rate) + c.offset;
    std::vector<double> sum (static_cast<size_t> (lead + toneSeconds * rate));
    double peak = 0.0;
    for (size_t i = static_cast<size_t> (lead); i < sum.size(); ++i)
    {
        const double t = static_cast<double> (i - static_cast<size_t> (lead)) / rate;
        for (int k = 1; k <= partials; ++k)
            sum[i] += std::sin (2.0 * pi * 300.0 * k * t + phases[k - 1]);
        peak = std::max (peak, std::fabs (sum[i]));
    }
    std::vector<float> x (sum.size());
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = static_cast<float> (0.4 * sum[i] / peak);
    return x;
}

// The median of the 10 ms windows' peaks over [from, to).
double steadyPeak (const std::vector<float>& y, size_t from, size_t to)
{
    const size_t w = static_cast<size_t> (0.01 * rate);
    std::vector<float> peaks;
    for (size_t at = from; at + w <= to; at += w)
    {
        float p = 0.0f;
        for (size_t i = at; i < at + w; ++i)
            p = std::max (p, std::fabs (y[i]));
        peaks.push_back (p);
    }
    std::sort (peaks.begin(), peaks.end());
    return peaks.empty() ? 0.0 : peaks[peaks.size() / 2];
}

void expectWaveformKept (const BrightCase& c)
{
    SCOPED_TRACE (::testing::Message() << "mode " << c.mode << ", stretch " << c.stretch << ", pitch " << c.pitch << ", formants "
                                       << (c.formants ? "on" : "off") << ", offset " << c.offset
                                       << (c.randomPhases ? ", random phases" : ", sine phases"));
    const auto x = brightToneAfterSilence (c);
    const size_t lead = static_cast<size_t> (silence * rate) + static_cast<size_t> (c.offset);
    const double input = steadyPeak (x, lead + x.size() / 8, x.size() - x.size() / 8);

    const auto y = protest::renderAtHostLength (c.mode, x, c.stretch, c.pitch, c.formants);
    ASSERT_EQ (static_cast<long long> (y.size()), std::llround (static_cast<double> (x.size()) * c.stretch));
    // The tone's middle, well past the frames that held its rise.
    const size_t start = static_cast<size_t> (std::lround (static_cast<double> (lead) * c.stretch));
    const size_t tone = y.size() - start;
    const double output = steadyPeak (y, start + tone / 4, y.size() - tone / 8);
    ASSERT_GT (output, 0.1);
    EXPECT_NEAR (20.0 * std::log10 (output / input), 0.0, 0.5);
}
} // namespace

// The frames whose windows hold the rise read each partial's phase advance off by a share of its
// own; under expansion those errors stayed in the partials' phases for good, and the tone came
// out with another waveform, its peak 1.5 to 1.8 dB over the input's at 4 x 1.
TEST (BrightToneAfterSilence, KeepsItsWaveformUnderExpansion)
{
    const BrightCase cases[] = { { 0, 4.0f, 1.0f, false, 0, false },   { 0, 4.0f, 1.0f, false, 211, false },
                                 { 0, 4.0f, 1.0f, false, 517, false }, { 0, 4.0f, 0.8f, true, 333, false },
                                 { 0, 3.0f, 1.0f, false, 97, true },   { 0, 4.0f, 1.0f, true, 0, true } };
    for (const auto& c : cases)
        expectWaveformKept (c);
}

// The Mobile engine's vocoder restarts its peaks at the frame nearest the rise and runs on from
// there the same way: 1.0 to 1.8 dB over the input's peak at 2.5 x 1 to 4 x 1.
TEST (BrightToneAfterSilence, KeepsItsWaveformInTheMobileEngine)
{
    const BrightCase cases[] = { { 2, 4.0f, 1.0f, false, 0, false },
                                 { 2, 4.0f, 1.0f, false, 211, false },
                                 { 2, 4.0f, 0.8f, false, 517, false },
                                 { 2, 2.5f, 1.0f, false, 0, false } };
    for (const auto& c : cases)
        expectWaveformKept (c);
}
