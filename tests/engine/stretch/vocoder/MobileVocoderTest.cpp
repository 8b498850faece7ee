// The mobile phase vocoder driven hop by hop on its own.

#include "engine/stretch/support/StretchTestSupport.h"

#include "engine/stretch/vocoder/CPhaseVocoderV3mobile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

using namespace stretchtest;

namespace
{
constexpr int n = 4096;
constexpr double rate = 44100.0;

std::unique_ptr<CPhaseVocoderV3mobile> makeVocoder (int channels, int analysis, int synthesis)
{
    auto vocoder = std::make_unique<CPhaseVocoderV3mobile>();
    vocoder->init (n, 1024, 1024, 1.0f, channels);
    vocoder->reset();
    vocoder->setHops (n, analysis, synthesis, static_cast<float> (synthesis) / static_cast<float> (analysis));
    return vocoder;
}

/// Runs `hops` whole hops from input frame `from` on and appends the output to `out`.
void run (CPhaseVocoderV3mobile& vocoder, const Channels& input, int from, int hops, int analysis, int synthesis, Channels& out)
{
    const int channels = static_cast<int> (input.size());
    out.resize (input.size());
    Channels hopOut (input.size(), std::vector<float> (static_cast<size_t> (synthesis)));
    auto outPtrs = pointers (hopOut);
    Channels block (input);
    for (int h = 0; h < hops; ++h)
    {
        auto inPtrs = pointers (block, from + h * analysis);
        for (int step = 0; step < 5 * channels; ++step)
            ASSERT_EQ (vocoder.processHop (inPtrs.data(), outPtrs.data(), step), synthesis);
        for (size_t c = 0; c < input.size(); ++c)
            out[c].insert (out[c].end(), hopOut[c].begin(), hopOut[c].end());
    }
}

/// A tone rich in peaks and a little noise, so that many peak bins lie in another peak's range.
std::vector<float> busySignal (int frames)
{
    Channels x = harmonicTone (1, frames, rate, 183.0, 24, 0.3f);
    unsigned seed = 12345u;
    for (float& v : x[0])
    {
        seed = seed * 1664525u + 1013904223u;
        v += 0.02f * (static_cast<float> (seed >> 8) / 16777216.0f - 0.5f);
    }
    return x[0];
}
} // namespace

// Channels with the same content keep the same content: every channel is rotated by exactly
// the rotation channel 0 gives each peak's bins, so a stereo file with two equal channels
// stays a stereo file with two equal channels.
TEST (MobileVocoder, EqualChannelsStayEqual)
{
    const std::vector<float> x = busySignal (1024 * 40);
    const Channels input { x, x };
    auto vocoder = makeVocoder (2, 512, 665);
    Channels out;
    run (*vocoder, input, 0, 60, 512, 665, out);
    double worst = 0.0, peak = 0.0;
    for (size_t i = 0; i < out[0].size(); ++i)
    {
        worst = std::max (worst, static_cast<double> (std::fabs (out[0][i] - out[1][i])));
        peak = std::max (peak, static_cast<double> (std::fabs (out[0][i])));
    }
    EXPECT_GT (peak, 0.1);
    EXPECT_LT (worst, 1e-6 * peak);
}

// The windows follow the last factor set: leaving a factor and coming back before the next
// hop renders exactly as if nothing had changed.
TEST (MobileVocoder, WindowsFollowTheLastFactorSet)
{
    const std::vector<float> x = busySignal (1024 * 60);
    const Channels input { x };
    auto direct = makeVocoder (1, 1024, 1331);
    auto detour = makeVocoder (1, 1024, 1331);
    Channels a, b;
    run (*direct, input, 0, 10, 1024, 1331, a);
    run (*detour, input, 0, 10, 1024, 1331, b);
    // Past 1.5 and back before the next hop.
    detour->setHops (n, 512, 1024, 2.0f);
    detour->setHops (n, 1024, 1331, 1331.0f / 1024.0f);
    run (*direct, input, 10 * 1024, 20, 1024, 1331, a);
    run (*detour, input, 10 * 1024, 20, 1024, 1331, b);
    double worst = 0.0;
    for (size_t i = 0; i < a[0].size(); ++i)
        worst = std::max (worst, static_cast<double> (std::fabs (a[0][i] - b[0][i])));
    EXPECT_LT (worst, 1e-4);
}

// Only a change of the signal resets phases: a steady tone stretched four times has leakage
// and rounding noise between its partials whose flux jumps from hop to hop, and none of it
// may count as an onset; a click 20 dB under the tone must.
TEST (MobileVocoder, OnsetsOnlyWhereTheSignalChanges)
{
    const int analysis = 128, synthesis = 512, hops = 400, settled = n / analysis + 8;
    const int clickAt = 30000;
    for (bool click : { false, true })
    {
        SCOPED_TRACE (click ? "tone with a click" : "steady tone");
        Channels x = sine (1, hops * analysis + n, rate, 220.0, 0.5f);
        if (click)
            x[0][static_cast<size_t> (clickAt)] += 0.05f;
        auto vocoder = makeVocoder (1, analysis, synthesis);
        Channels out;
        int onsetHops = 0, strayOnsetHops = 0;
        for (int h = 0; h < hops; ++h)
        {
            run (*vocoder, x, h * analysis, 1, analysis, synthesis, out);
            // The frame of hop h ends at the last frame taken.
            const int frameEnd = (h + 1) * analysis;
            const bool clickInFrame = click && clickAt < frameEnd && clickAt >= frameEnd - n;
            if (h < settled || vocoder->countPeaksInState (CPhaseVocoderV3mobile::Onset) == 0)
                continue;
            ++onsetHops;
            if (! clickInFrame)
                ++strayOnsetHops;
        }
        EXPECT_EQ (strayOnsetHops, 0);
        if (click)
        {
            EXPECT_GT (onsetHops, 0);
        }
    }
}

// A quiet partial 3 to 4 bins from a loud one keeps its level here too, where this vocoder's
// narrower window leaves it on the loud partial's main lobe: it was no candidate, or its
// region reached into the loud partial's skirt (840 Hz 20 dB under 800 Hz came out 53 dB low at
// 0.5, 17 dB at 1.25, 9.5 dB at 2; 1035 Hz beside 1000 Hz 72 to 120 dB low).
TEST (MobileVocoder, QuietPartialAFewBinsFromALoudOneKeepsItsLevel)
{
    struct Case
    {
        double loudHz, quietHz, belowDb;
        int synthesis;
    };
    const Case cases[] = { { 1000.0, 1035.0, 20.0, 256 }, { 1000.0, 1035.0, 20.0, 640 }, { 800.0, 840.0, 20.0, 256 },
                           { 800.0, 840.0, 20.0, 640 },   { 800.0, 840.0, 20.0, 1024 },  { 1000.0, 1040.0, 20.0, 1024 } };
    for (const Case& c : cases)
    {
        const int hops = 90000 / c.synthesis + 1;
        const float quiet = 0.5f * static_cast<float> (std::pow (10.0, -c.belowDb / 20.0));
        Channels input = sine (1, 512 * (hops + 1) + n, rate, c.loudHz, 0.5f);
        const Channels weak = sine (1, 512 * (hops + 1) + n, rate, c.quietHz, quiet);
        for (size_t i = 0; i < input[0].size(); ++i)
            input[0][i] += weak[0][i];
        auto vocoder = makeVocoder (1, 512, c.synthesis);
        Channels out;
        run (*vocoder, input, 0, hops, 512, c.synthesis, out);
        const float* seg = out[0].data() + 16384;
        EXPECT_NEAR (20.0 * std::log10 (toneAmplitude (seg, 65536, rate, c.quietHz) / quiet), 0.0, 2.0)
            << c.quietHz << " Hz " << c.belowDb << " dB under " << c.loudHz << " Hz, synthesis hop " << c.synthesis;
        EXPECT_NEAR (20.0 * std::log10 (toneAmplitude (seg, 65536, rate, c.loudHz) / 0.5), 0.0, 0.25) << c.loudHz << " Hz";
    }
}
