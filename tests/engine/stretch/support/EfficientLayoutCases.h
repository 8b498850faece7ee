/*
 * Renders known tones through a fresh engine per case and measures the output against what the
 * factors call for: a residual at factor 1, frequency and level under stretch, and the fundamental
 * under a pitch shift. The parameter is the pair of channel count and sample rate, and a source
 * that includes this header has to instantiate the suite. Setting PLV_SHOW_FIGURES prints the
 * measured values without changing any check.
 */
#pragma once
// Cases of the Efficient core behind the adapter that run for every channel layout and
// sample rate: instantiated for two layouts in the default run and for the others in the
// opt-in run.

#include "StretchTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <tuple>
#include <utility>

namespace stretchtest
{
// For amplitude ratios: 0.5 gives about -6 dB. Power ratios, as in residualDb, take 10 times the
// logarithm.
inline double decibels (double ratio) { return 20.0 * std::log10 (ratio); }

/// Residual of `got` against `want` over the first `frames` frames, in dB of the signal.
inline double residualDb (const Channels& got, const Channels& want, size_t frames)
{
    // Both sums run over all channels together, so one figure stands for the whole layout. got
    // needs at least the channels of want and the given number of frames in each.
    double err = 0.0, ref = 0.0;
    for (size_t c = 0; c < want.size(); ++c)
        for (size_t i = 0; i < frames; ++i)
        {
            const double d = static_cast<double> (got[c][i]) - want[c][i];
            err += d * d;
            ref += static_cast<double> (want[c][i]) * want[c][i];
        }
    // The small term keeps an exact match finite: a zero error gives -300 dB and not minus
    // infinity. A silent want would divide by zero.
    return 10.0 * std::log10 (err / ref + 1e-30);
}
} // namespace stretchtest

using namespace stretchtest;

class EfficientLayouts : public ::testing::TestWithParam<std::tuple<int, float>>
{
};

TEST_P (EfficientLayouts, FactorOneReproducesTheInput)
{
    const auto [channels, rate] = GetParam();
    auto engine = makeEfficientEngine (channels, rate, 1024);
    ASSERT_NE (engine, nullptr);
    const int frames = 12000;
    Channels input = harmonicTone (channels, frames, rate, 187.0, 12, 0.1f);
    const Channels noiseLike = sine (channels, frames, rate, 5513.0, 0.2f);
    // Adds a lone 5513 Hz sine to the twelve harmonics of 187 Hz, so the residual also covers a
    // partial that does not belong to the series.
    for (size_t c = 0; c < input.size(); ++c)
        for (size_t i = 0; i < input[c].size(); ++i)
            input[c][i] += noiseLike[c][i];
    const Render r = render (*engine, input, 1.0f, 1.0f, frames);
    ASSERT_EQ (r.status, EngineStatus::Ok);
    EXPECT_EQ (engine->getFailedReads(), 0);
    const double residual = residualDb (r.output, input, static_cast<size_t> (frames));
    if (std::getenv ("PLV_SHOW_FIGURES") != nullptr)
        std::printf ("%d channels at %.0f Hz, factor 1: residual %.1f dB\n", channels, rate, residual);
    // The residual is taken without any alignment, so a delay of the output would fail too. -90 dB
    // means an error power of one billionth of the signal's.
    EXPECT_LT (residual, -90.0);
}

TEST_P (EfficientLayouts, StretchedSinesKeepFrequencyAndLevel)
{
    const auto [channels, rate] = GetParam();
    // Frequencies are given in these widths, so 100 lies on a bin and 100.5 halfway between two.
    // At 44100 Hz a bin is about 10.77 Hz and the two tones are near 1076.7 and 1082.0 Hz.
    const double binWidth = rate / (rate < 64000.0f ? 4096.0 : 8192.0);
    // Stereo runs every pairing; 8 channels (slow under the sanitizers) one of each.
    const std::pair<double, float> all[] = { { 100.0, 2.0f }, { 100.5, 0.5f }, { 100.5, 2.0f }, { 100.0, 0.5f } };
    // The order of the table matters: its first two entries already cover both stretches and both
    // bin placements.
    const int pairings = channels > 2 ? 2 : 4;
    for (int k = 0; k < pairings; ++k)
        {
            const double bins = all[k].first;
            const float stretch = all[k].second;
            const double frequency = bins * binWidth;
            auto engine = makeEfficientEngine (channels, rate, 1024);
            ASSERT_NE (engine, nullptr);
            // The input needed for 16384 output frames plus 8192 to spare: 16384 frames at stretch
            // 2 and 40960 at stretch 0.5.
            const int inFrames = static_cast<int> (16384 / stretch) + 8192;
            const Channels input = sine (channels, inFrames, rate, frequency, 0.5f);
            const Render r = render (*engine, input, stretch, 1.0f, 16384);
            ASSERT_EQ (r.status, EngineStatus::Ok);
            for (int c = 0; c < channels; ++c)
            {
                // Frames 7000 to 15191 of the 16384 rendered, clear of the start and of the end.
                const float* seg = r.output[static_cast<size_t> (c)].data() + 7000;
                const double f = toneFrequency (seg, 8192, rate, frequency, 20.0);
                // Measured at the frequency found, not the nominal one, so a small frequency error
                // is not counted as a loss of level as well.
                const double level = toneAmplitude (seg, 8192, rate, f);
                if (std::getenv ("PLV_SHOW_FIGURES") != nullptr)
                    std::printf ("ch %d rate %.0f stretch %.1f bins %.1f: freq error %.5f %%, level %.3f dB\n", c, rate, stretch, bins,
                                 100.0 * (f / frequency - 1.0), decibels (level / 0.5));
                EXPECT_NEAR (f / frequency, 1.0, 0.001) << "stretch " << stretch << " bins " << bins << " channel " << c;
                EXPECT_NEAR (decibels (level / 0.5), 0.0, 0.5) << "stretch " << stretch << " bins " << bins << " channel " << c;
            }
        }
}

TEST_P (EfficientLayouts, PitchTwoDoublesTheFundamental)
{
    const auto [channels, rate] = GetParam();
    auto engine = makeEfficientEngine (channels, rate, 1024);
    ASSERT_NE (engine, nullptr);
    const double f0 = 220.0;
    const Channels input = harmonicTone (channels, 24000, rate, f0, 6, 0.2f);
    const Render r = render (*engine, input, 1.0f, 2.0f, 16384);
    ASSERT_EQ (r.status, EngineStatus::Ok);
    for (int c = 0; c < channels; ++c)
    {
        const double f = toneFrequency (r.output[static_cast<size_t> (c)].data() + 7000, 8192, rate, 2.0 * f0, 30.0);
        // Five cents at 440 Hz is about 1.3 Hz.
        const double cents = 1200.0 * std::log2 (f / (2.0 * f0));
        if (std::getenv ("PLV_SHOW_FIGURES") != nullptr && c < 2)
            std::printf ("%d channels at %.0f Hz, pitch 2: f0 %.3f Hz (%.3f cents)\n", channels, rate, f, cents);
        EXPECT_NEAR (cents, 0.0, 5.0) << "channel " << c;
        // The old fundamental is gone.
        const float* seg = r.output[static_cast<size_t> (c)].data() + 7000;
        // The output's harmonics are multiples of 440 Hz, so energy at 220 Hz can only be left
        // over from the input. The limit of 0.01 is 40 dB below the new fundamental.
        EXPECT_LT (toneAmplitude (seg, 8192, rate, f0), 0.01 * toneAmplitude (seg, 8192, rate, f)) << "channel " << c;
    }
}

