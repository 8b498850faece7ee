// Above the split the general mode stretches by grains that repeat or skip whole periods of the
// band's marks. A partial that is no harmonic of that period cannot come out of them where it
// was: a quiet partial beside a louder one above the split, the louder one setting the marks,
// must still keep its level and its frequency at any stretch, and so must the louder one. A
// partial at a harmonic of the louder one's period stays a guard: nothing may change for it.

#include "engine/stretch/support/PeakFrequency.h"
#include "engine/stretch/support/ProEngineDriver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr double pi = 3.14159265358979323846;
constexpr double loudAmplitude = 0.3, quietAmplitude = 0.03;  // the quiet partial 20 dB under

struct PairCase
{
    double loudHz = 0.0;
    double quietHz = 0.0;
    float stretch = 1.0f;
    float pitch = 1.0f;
};

std::ostream& operator<< (std::ostream& os, const PairCase& c)
{
    return os << c.loudHz << " Hz + " << c.quietHz << " Hz at " << c.stretch << " x " << c.pitch;
}

std::vector<float> pair (const PairCase& c, int frames)
{
    std::vector<float> x (static_cast<size_t> (frames));
    for (int i = 0; i < frames; ++i)
    {
        const double t = i / rate;
        x[static_cast<size_t> (i)] = static_cast<float> (loudAmplitude * std::sin (2.0 * pi * c.loudHz * t)
                                                         + quietAmplitude * std::sin (2.0 * pi * c.quietHz * t));
    }
    return x;
}

// Amplitude of the sine at `hz` in signal[start, start + length), Blackman-windowed: far enough
// from the other partial (more than 80 Hz over 0.75 s) its side lobes are 90 dB down.
double amplitudeAt (const std::vector<float>& y, int start, int length, double hz)
{
    double re = 0.0, im = 0.0, sum = 0.0;
    for (int i = 0; i < length; ++i)
    {
        const double u = 2.0 * pi * i / (length - 1);
        const double w = 0.42 - 0.5 * std::cos (u) + 0.08 * std::cos (2.0 * u);
        const double v = w * y[static_cast<size_t> (start + i)];
        re += v * std::cos (2.0 * pi * hz * i / rate);
        im -= v * std::sin (2.0 * pi * hz * i / rate);
        sum += w;
    }
    return 2.0 * std::hypot (re, im) / sum;
}

double db (double ratio) { return 20.0 * std::log10 (std::max (ratio, 1e-12)); }

class UpperBandPartials : public ::testing::TestWithParam<PairCase>
{
};

TEST_P (UpperBandPartials, QuietPartialBesideALoudOneKeepsItsLevelAndFrequency)
{
    const PairCase c = GetParam();
    const auto y = protest::renderAtHostLength (0, pair (c, static_cast<int> (3.0 * rate)), c.stretch, c.pitch, false,
                                                static_cast<float> (rate));
    ASSERT_GT (y.size(), static_cast<size_t> (rate));
    const protest::Span middle = protest::middleSpan (static_cast<int> (y.size()), 0.5);
    const double loudHz = c.loudHz * c.pitch, quietHz = c.quietHz * c.pitch;
    const double half = 0.5 * std::fabs (quietHz - loudHz);

    // Each level is read where its partial came out, so that a moved partial reads as moved only.
    const double foundQuiet = protest::peakFrequency (y.data(), middle.start, middle.length, rate, quietHz - half, quietHz + half);
    const double foundLoud = protest::peakFrequency (y.data(), middle.start, middle.length, rate, loudHz - half, loudHz + half);
    EXPECT_NEAR (foundQuiet, quietHz, 1.0) << "the quiet partial came out moved";
    EXPECT_NEAR (db (amplitudeAt (y, middle.start, middle.length, foundQuiet) / quietAmplitude), 0.0, 1.0)
        << "the quiet partial's level (dB against its input)";
    EXPECT_NEAR (db (amplitudeAt (y, middle.start, middle.length, foundLoud) / loudAmplitude), 0.0, 0.5)
        << "the loud partial's level (dB against its input)";
}

// The marks take the louder partial's period (some 11 of its cycles for 2000 Hz): 2086.13 Hz
// lies half a cycle per period off a harmonic, 1913 Hz below the loud one, 3100 Hz beside
// 3000 Hz a little farther up; 3000 Hz beside 2000 Hz is a harmonic of their common period.
// 2050 Hz stands some 4 bins from 2000 Hz, inside its main lobe, and 6086.13 Hz beside 6000 Hz
// far up the band: each a peak of its own, or the two partials' bins went one way and both
// came out weak and the quiet one moved (the loud 2000 Hz 4 to 5 dB down under expansion).
INSTANTIATE_TEST_SUITE_P (Pairs, UpperBandPartials,
                          ::testing::Values (PairCase { 2000.0, 2086.13, 0.5f, 1.0f }, PairCase { 2000.0, 2086.13, 1.5f, 1.0f },
                                             PairCase { 2000.0, 2086.13, 2.0f, 1.0f }, PairCase { 2000.0, 2086.13, 1.5f, 1.26f },
                                             PairCase { 2000.0, 1913.0, 0.5f, 1.0f }, PairCase { 2000.0, 2300.0, 0.5f, 1.0f },
                                             PairCase { 3000.0, 3100.0, 1.5f, 1.0f }, PairCase { 3000.0, 3100.0, 0.5f, 0.8f },
                                             PairCase { 2000.0, 3000.0, 0.5f, 1.0f }, PairCase { 2000.0, 3000.0, 2.0f, 1.0f },
                                             PairCase { 2000.0, 2050.0, 1.5f, 1.0f }, PairCase { 2000.0, 2050.0, 2.0f, 1.0f },
                                             PairCase { 2000.0, 2050.0, 1.5f, 1.26f }, PairCase { 6000.0, 6086.13, 1.5f, 1.0f },
                                             PairCase { 6000.0, 6086.13, 0.5f, 1.0f }));

} // namespace
