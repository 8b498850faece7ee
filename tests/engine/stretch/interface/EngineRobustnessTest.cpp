#include "engine/stretch/interface/CPliventaProV3If.h"
#include "engine/stretch/support/ProEngineDriver.h"
#include "engine/stretch/support/ProTestSignals.h"
#include "engine/foundation/support/AllocationProbe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace
{
struct RenderCase
{
    int mode, block, channels;
    float rate, stretch, pitch;
    int signal;  // 0 silence, 1 noise, 2 tone
};

std::vector<float> material (int signal, int frames, float rate)
{
    if (signal == 2)
        return protest::harmonicTone (180.0, frames, rate);
    std::vector<float> x (static_cast<size_t> (frames), 0.0f);
    if (signal == 1)
    {
        unsigned state = 12345u;
        for (auto& v : x)
        {
            state = state * 1664525u + 1013904223u;
            v = static_cast<float> (state >> 8) / 16777216.0f - 0.5f;
        }
    }
    return x;
}

// Unusual but valid set-ups run to the end: whole blocks, finite output, nothing read or
// written out of bounds (the sanitizers watch).
void renderAll (const std::vector<RenderCase>& setups)
{
    for (const auto& s : setups)
    {
        SCOPED_TRACE (::testing::Message() << "mode " << s.mode << " block " << s.block << " channels " << s.channels
                                           << " rate " << s.rate << " stretch " << s.stretch << " pitch " << s.pitch
                                           << " signal " << s.signal);
        CPliventaProV3If* e = nullptr;
        ASSERT_EQ (CPliventaProV3If::createEngine (&e, s.block, s.channels, s.rate, s.mode, 0.05625f), EngineStatus::Ok);
        std::unique_ptr<CPliventaProV3If, EngineStatus (*) (CPliventaProV3If*)> owner (e, CPliventaProV3If::destroyEngine);
        const int frames = s.channels > 8 ? 4410 : static_cast<int> (0.15f * s.rate);
        const auto x = material (s.signal, frames, s.rate);
        protest::RenderSettings settings;
        settings.blockSize = s.block;
        settings.stretch = s.stretch;
        settings.pitch = s.pitch;
        settings.formantPreservation = s.mode == 0 && s.pitch != 1.0f;
        settings.outputFrames = static_cast<long long> (frames * s.stretch);
        const auto r = protest::renderLikePlugin (*e, std::vector<std::vector<float>> (static_cast<size_t> (s.channels), x), settings);
        EXPECT_EQ (r.fullBlocks, r.calls);
        for (const auto& channel : r.channels)
        {
            EXPECT_EQ (static_cast<long long> (channel.size()), settings.outputFrames);
            ASSERT_TRUE (protest::allFinite (channel));
        }
    }
}
} // namespace

TEST (EngineRobustness, UnusualSetUpsRender)
{
    renderAll ({ { 0, 1, 1, 8000.0f, 1.0f, 1.0f, 2 },      { 4, 1, 1, 8000.0f, 1.3f, 0.8f, 2 },
                 { 0, 1024, 12, 44100.0f, 1.2f, 1.1f, 2 }, { 4, 1024, 48, 44100.0f, 1.2f, 1.1f, 2 },
                 { 0, 256, 2, 44100.0f, 1.0f, 1.0f, 0 },   { 4, 256, 2, 44100.0f, 1.0f, 1.0f, 0 },
                 { 0, 256, 2, 44100.0f, 0.7f, 1.4f, 1 },   { 4, 256, 2, 44100.0f, 0.7f, 1.4f, 1 },
                 { 0, 512, 1, 44100.0f, 4.0f, 4.0f, 2 },   { 0, 512, 1, 44100.0f, 0.25f, 0.25f, 2 },
                 { 4, 512, 1, 44100.0f, 4.0f, 4.0f, 2 },   { 4, 512, 1, 44100.0f, 0.25f, 0.25f, 2 },
                 { 2, 512, 3, 22050.0f, 3.0f, 0.5f, 2 },   { 1, 512, 3, 22050.0f, 3.0f, 0.5f, 2 } });
}

TEST (EngineRobustness, DISABLED_FortyEightChannelsInTheProEngine)
{
    renderAll ({ { 0, 1024, 48, 44100.0f, 1.2f, 1.1f, 2 } });
}

// After creation, rendering allocates nothing (mark and source storage are sized up front).
TEST (EngineRobustness, ProcessingAllocatesNothing)
{
    for (int mode : { 0, 2, 4 })
    {
        SCOPED_TRACE (mode);
        CPliventaProV3If* e = nullptr;
        ASSERT_EQ (CPliventaProV3If::createEngine (&e, 512, 2, 44100.0f, mode, 0.05625f), EngineStatus::Ok);
        std::unique_ptr<CPliventaProV3If, EngineStatus (*) (CPliventaProV3If*)> owner (e, CPliventaProV3If::destroyEngine);
        const auto tone = protest::harmonicTone (160.0, 44100, 44100.0f);
        std::vector<float> a (static_cast<size_t> (e->maxInputFramesRequired())), b (a.size()), oa (512), ob (512);
        float* in[2] = { a.data(), b.data() };
        float* out[2] = { oa.data(), ob.data() };
        size_t at = 0;
        auto block = [&] {
            float pitch = 1.2f;
            e->setFactorsAdjustingPitch (1.3f, pitch, false);
            e->setFormantWarp (pitch);
            e->setLifterLength (128);
            const int n = e->inputFramesRequired();
            for (int i = 0; i < n; ++i, ++at)
                a[i] = b[i] = tone[at % tone.size()];
            return e->process (in, n, out);
        };
        for (int i = 0; i < 8; ++i)
            ASSERT_EQ (block(), EngineStatus::Ok);
        AllocationProbe probe;
        for (int i = 0; i < 40; ++i)
            ASSERT_EQ (block(), EngineStatus::Ok);
        EXPECT_EQ (probe.calls(), 0);
    }
}

// One sample far outside the audio range, in a steady sine: every output sample stays finite,
// and from 200 ms after the spike the sine comes out at the level of a render without it, in
// every engine mode. Before, 1e22 with formants on or 1e30 in a plain stretch left the phases
// and overlapping frames not a number for the rest of the render.
namespace
{
struct SpikeSetUp
{
    const char* name;
    int mode;
    float stretch, pitch;
    bool formants;
};

const SpikeSetUp spikeSetUps[] = { { "general", 0, 1.5f, 1.0f, false },
                                   { "general, formants on", 0, 1.0f, 1.26f, true },
                                   { "general, pitch down, formants on", 0, 1.2f, 0.8f, true },
                                   { "efficient core", 1, 1.5f, 1.26f, false },
                                   { "mobile core", 2, 1.5f, 1.26f, false },
                                   { "dialogue", 4, 1.5f, 1.26f, false },
                                   { "dialogue with tracker", 3, 1.5f, 1.26f, false } };

constexpr float spikeRate = 44100.0f;

std::vector<float> sine (int frames)
{
    std::vector<float> x (static_cast<size_t> (frames));
    for (int i = 0; i < frames; ++i)
        x[static_cast<size_t> (i)] = 0.5f * static_cast<float> (std::sin (2.0 * 3.141592653589793 * 440.0 * i / spikeRate));
    return x;
}

std::vector<std::vector<float>> render (const SpikeSetUp& s, const std::vector<std::vector<float>>& x)
{
    CPliventaProV3If* e = nullptr;
    const int channels = static_cast<int> (x.size());
    EXPECT_EQ (CPliventaProV3If::createEngine (&e, 1024, channels, spikeRate, s.mode, 0.05625f), EngineStatus::Ok);
    if (e == nullptr)
        return {};
    std::unique_ptr<CPliventaProV3If, EngineStatus (*) (CPliventaProV3If*)> owner (e, CPliventaProV3If::destroyEngine);
    protest::RenderSettings settings;
    settings.stretch = s.stretch;
    settings.pitch = s.pitch;
    settings.formantPreservation = s.formants;
    settings.outputFrames = static_cast<long long> (static_cast<double> (x[0].size()) * static_cast<double> (s.stretch));
    auto r = protest::renderLikePlugin (*e, x, settings);
    for (const auto& channel : r.channels)
        EXPECT_EQ (static_cast<long long> (channel.size()), settings.outputFrames);
    return std::move (r.channels);
}

/// Level of y against the clean render over [from, to), in dB (NaN when y is not finite there).
double levelDb (const std::vector<float>& y, const std::vector<float>& clean, size_t from, size_t to)
{
    return 20.0 * std::log10 (protest::rms (y, from, to) / protest::rms (clean, from, to));
}
} // namespace

TEST (EngineRobustness, OneHugeSampleLeavesTheRestOfTheRenderIntact)
{
    const float spikes[] = { 1.0e6f, 1.0e22f, 1.0e30f, 1.0e38f };
    const int frames = 44100, spikeAt = 11025;  // 1 s, the spike at 250 ms
    for (const auto& s : spikeSetUps)
    {
        SCOPED_TRACE (s.name);
        const auto clean = render (s, { sine (frames) });
        ASSERT_EQ (clean.size(), 1u);
        // From 200 ms after the spike (in output time) to 150 ms before the end.
        const auto from = static_cast<size_t> ((spikeAt + 0.2 * spikeRate) * s.stretch);
        const auto to = static_cast<size_t> ((frames - 0.15 * spikeRate) * s.stretch);
        ASSERT_GT (protest::rms (clean[0], from, to), 0.25);
        for (float spike : spikes)
        {
            SCOPED_TRACE (::testing::Message() << "spike " << spike);
            auto x = sine (frames);
            x[static_cast<size_t> (spikeAt)] = spike;
            const auto y = render (s, { x });
            ASSERT_EQ (y.size(), 1u);
            ASSERT_EQ (y[0].size(), clean[0].size());
            EXPECT_TRUE (protest::allFinite (y[0]));
            const double db = levelDb (y[0], clean[0], from, to);
            EXPECT_LE (std::fabs (db), 1.0) << db << " dB";  // false for NaN as well
        }
    }
}

// A quarter second of arbitrary bit patterns (NaNs, infinities, denormals and every exponent,
// different in each channel) in a stereo sine: finite output throughout, and from 300 ms after
// the garbage the sine is back at its level in both channels.
TEST (EngineRobustness, ArbitraryBitPatternsLeaveTheRestOfTheRenderIntact)
{
    const int frames = 52920, garbageFrom = 8820, garbageTo = 19845;  // 1.2 s; 200 to 450 ms
    for (const auto& s : spikeSetUps)
    {
        SCOPED_TRACE (s.name);
        const std::vector<std::vector<float>> clip (2, sine (frames));
        const auto clean = render (s, clip);
        ASSERT_EQ (clean.size(), 2u);
        auto spoiled = clip;
        std::uint32_t state = 2463534242u;
        for (auto& channel : spoiled)
            for (int i = garbageFrom; i < garbageTo; ++i)
            {
                state ^= state << 13;
                state ^= state >> 17;
                state ^= state << 5;
                std::memcpy (&channel[static_cast<size_t> (i)], &state, sizeof (float));
            }
        const auto y = render (s, spoiled);
        ASSERT_EQ (y.size(), 2u);
        const auto from = static_cast<size_t> ((garbageTo + 0.3 * spikeRate) * s.stretch);
        const auto to = static_cast<size_t> ((frames - 0.15 * spikeRate) * s.stretch);
        for (size_t c = 0; c < 2; ++c)
        {
            SCOPED_TRACE (::testing::Message() << "channel " << c);
            ASSERT_EQ (y[c].size(), clean[c].size());
            EXPECT_TRUE (protest::allFinite (y[c]));
            const double db = levelDb (y[c], clean[c], from, to);
            EXPECT_LE (std::fabs (db), 1.0) << db << " dB";
        }
    }
}
