#include "engine/stretch/cores/LeadInExtrapolation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace
{
constexpr double rate = 44100.0;
constexpr int leadFrames = 6144;

/// A tone and a sum of tones, evaluated at any frame, before the clip's start too.
double tone (long t)
{
    return 0.5 * std::sin (2.0 * M_PI * 440.0 * t / rate + 0.8);
}

double chord (long t)
{
    return 0.3 * std::sin (2.0 * M_PI * 220.0 * t / rate + 0.4) + 0.2 * std::sin (2.0 * M_PI * 331.0 * t / rate + 2.0)
           + 0.1 * std::sin (2.0 * M_PI * 1250.0 * t / rate);
}
} // namespace

// A steady start is continued as the signal it is: a lone tone over the whole near half of the
// lead-in (the far half fades out), a chord with low partials over the frames nearest the clip.
TEST (LeadInExtrapolation, SteadyTonesContinueBackwards)
{
    struct Case
    {
        double (*signal) (long);
        int checkedFrames;
        double boundDb;
    };
    const Case cases[] = { { tone, leadFrames / 2, -100.0 }, { chord, 512, -30.0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.boundDb);
        std::vector<float> clip (2560);
        for (size_t i = 0; i < clip.size(); ++i)
            clip[i] = static_cast<float> (c.signal (static_cast<long> (i)));
        std::vector<float> lead (leadFrames);
        ASSERT_TRUE (LeadInExtrapolation::continueBackwards (clip.data(), static_cast<int> (clip.size()), lead.data(), leadFrames));
        double error = 0.0, energy = 0.0;
        for (int i = leadFrames - c.checkedFrames; i < leadFrames; ++i)
        {
            const double want = c.signal (i - leadFrames);
            error += (lead[static_cast<size_t> (i)] - want) * (lead[static_cast<size_t> (i)] - want);
            energy += want * want;
        }
        EXPECT_LT (10.0 * std::log10 (error / energy), c.boundDb);
    }
}

// What no predictor foresees keeps the silence before it: a click, white noise, silence and
// samples far beyond the audio range.
TEST (LeadInExtrapolation, UnpredictableStartsKeepTheSilence)
{
    std::vector<std::vector<float>> starts (4, std::vector<float> (2560, 0.0f));
    for (int i = 0; i < 20; ++i)
        starts[0][static_cast<size_t> (i)] = 0.8f * static_cast<float> (0.5 - 0.5 * std::cos (2.0 * M_PI * (i + 1) / 21.0));
    uint32_t state = 12345u;
    for (auto& x : starts[1])
    {
        state = state * 1664525u + 1013904223u;
        x = static_cast<float> (state >> 8) / 16777216.0f - 0.5f;
    }
    for (size_t i = 0; i < starts[3].size(); ++i)
        starts[3][i] = 1e30f * static_cast<float> (chord (static_cast<long> (i)));
    for (size_t k = 0; k < starts.size(); ++k)
    {
        SCOPED_TRACE (k);
        std::vector<float> lead (leadFrames, 1.0f);
        EXPECT_FALSE (LeadInExtrapolation::continueBackwards (starts[k].data(), static_cast<int> (starts[k].size()), lead.data(), leadFrames));
        for (float v : lead)
            ASSERT_EQ (v, 0.0f);
    }
}

// The vocoder places a note faded in from the clip's first sample only where every channel that
// holds sound there rises out of quiet; a silent channel, or one with no samples at all, does
// not decide, and a clip with no sound at its start does not rise.
TEST (LeadInExtrapolation, ClipRisesOutOfQuietWhereEveryChannelWithSoundRises)
{
    constexpr int frames = 4096;
    const int fade = static_cast<int> (0.002 * rate);
    std::vector<float> faded (frames), steady (frames), silent (frames, 0.0f);
    for (int t = 0; t < frames; ++t)
    {
        faded[static_cast<size_t> (t)] = static_cast<float> (tone (t) * std::min (1.0, static_cast<double> (t) / fade));
        steady[static_cast<size_t> (t)] = static_cast<float> (tone (t));
    }
    struct Case
    {
        const char* name;
        float* first;
        float* second;
        bool rises;
    };
    const Case cases[] = { { "faded note alone", faded.data(), faded.data(), true },
                           { "beside a silent channel", faded.data(), silent.data(), true },
                           { "beside a channel with no samples", faded.data(), nullptr, true },
                           { "beside a steady tone", faded.data(), steady.data(), false },
                           { "steady tone", steady.data(), steady.data(), false },
                           { "silence", silent.data(), nullptr, false } };
    for (const auto& c : cases)
    {
        float* channels[] = { c.first, c.second };
        EXPECT_EQ (LeadInExtrapolation::clipRisesOutOfQuiet (channels, frames, 2), c.rises) << c.name;
    }
}
