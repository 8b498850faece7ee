/*
 * Renders unusual set-ups through the public engine interface and counts allocations while blocks
 * are processed. For each row of a table, renderAll builds an engine, a test signal and the render
 * settings, lets the shared driver do the calls and checks the result. The allocation test makes
 * the calls itself instead, on buffers it has sized beforehand, so that the count is about the
 * engine and not about a driver's own storage.
 */
#include "engine/stretch/CPliventaProV3If.h"
#include "engine/stretch/support/ProEngineDriver.h"
#include "engine/stretch/support/ProTestSignals.h"
#include "engine/foundation/support/AllocationProbe.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{
// The tables below fill these fields by position, so a field that is added or moved changes the
// meaning of every row.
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
    // Any signal number other than 1 or 2 leaves with these zeros, which is how silence is made.
    std::vector<float> x (static_cast<size_t> (frames), 0.0f);
    if (signal == 1)
    {
        unsigned state = 12345u;
        for (auto& v : x)
        {
            // The unsigned state wraps on overflow, and the fixed start value gives the same noise
            // in every run.
            state = state * 1664525u + 1013904223u;
            // Dropping the low 8 bits leaves a 24-bit number, which a float holds exactly; divided
            // by 2^24 and shifted it lies from -0.5 up to, but not including, 0.5.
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
        // A failed ASSERT returns from this helper, so the remaining rows of the table are not
        // run; it also needs the helper to return void.
        ASSERT_EQ (CPliventaProV3If::createEngine (&e, s.block, s.channels, s.rate, s.mode, 0.05625f), EngineStatus::Ok);
        std::unique_ptr<CPliventaProV3If, EngineStatus (*) (CPliventaProV3If*)> owner (e, CPliventaProV3If::destroyEngine);
        // Above 8 channels the input is a fixed 4410 frames to keep the work down; otherwise it
        // lasts 0.15 s, which is 1200 frames at 8000 Hz and 6615 at 44100 Hz.
        const int frames = s.channels > 8 ? 4410 : static_cast<int> (0.15f * s.rate);
        const auto x = material (s.signal, frames, s.rate);
        protest::RenderSettings settings;
        settings.blockSize = s.block;
        settings.stretch = s.stretch;
        settings.pitch = s.pitch;
        settings.formantPreservation = s.mode == 0 && s.pitch != 1.0f;
        // The cast drops the fraction: 6615 frames at stretch 0.25 give 1653.75, so 1653 frames
        // are asked for and expected back.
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

// GoogleTest skips a test with the DISABLED_ prefix unless disabled tests are asked for on the
// command line.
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
        // The fill loop below has no bounds check: it relies on the count asked for each block
        // staying within this maximum.
        std::vector<float> a (static_cast<size_t> (e->maxInputFramesRequired())), b (a.size()), oa (512), ob (512);
        float* in[2] = { a.data(), b.data() };
        float* out[2] = { oa.data(), ob.data() };
        size_t at = 0;
        // The order matters: the factors are set first, then the input count is asked for, and
        // exactly that many frames are handed to process.
        auto block = [&] {
            float pitch = 1.2f;
            e->setFactorsAdjustingPitch (1.3f, pitch, false);
            e->setFormantWarp (pitch);
            e->setLifterLength (128);
            const int n = e->inputFramesRequired();
            // The position runs on from block to block, so the tone continues without a break;
            // 44100 frames hold 160 whole periods of 160 Hz, so wrapping round keeps the phase.
            for (int i = 0; i < n; ++i, ++at)
                a[i] = b[i] = tone[at % tone.size()];
            return e->process (in, n, out);
        };
        for (int i = 0; i < 8; ++i)
            ASSERT_EQ (block(), EngineStatus::Ok);
        // The probe is created after eight blocks have run, so only the next 40 are judged.
        AllocationProbe probe;
        for (int i = 0; i < 40; ++i)
            ASSERT_EQ (block(), EngineStatus::Ok);
        EXPECT_EQ (probe.calls(), 0);
    }
}
