// What the engine interface promises any host, whatever the mode: setters that refuse what an
// engine cannot serve, asks within the stated maximum, a maximum that is a plain question, a
// drain that ends, no input taken by a refused call, and finite output for any input.
#include "engine/stretch/interface/CPliventaProV3If.h"
#include "engine/stretch/support/AskGridCheck.h"
#include "engine/stretch/support/EngineGridCheck.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
using protest::EnginePtr;

constexpr float pluginMinimum = 0.05625f;
constexpr int allModes[] = { 0, 1, 2, 3, 4 };

/// Input and output blocks for an engine, with pointer arrays to hand over.
struct Blocks
{
    Blocks (int channels, int inFrames, int outFrames)
        : in (static_cast<size_t> (channels), std::vector<float> (static_cast<size_t> (std::max (inFrames, 1)))),
          out (static_cast<size_t> (channels), std::vector<float> (static_cast<size_t> (outFrames)))
    {
        for (int c = 0; c < channels; ++c)
        {
            inPtr.push_back (in[static_cast<size_t> (c)].data());
            outPtr.push_back (out[static_cast<size_t> (c)].data());
        }
    }
    /// A 330 Hz sine at 0.3 with a little noise, continuing from `position`.
    void fill (int frames, float rate, long long& position)
    {
        unsigned state = static_cast<unsigned> (position) * 2654435761u + 1u;
        for (int i = 0; i < frames; ++i, ++position)
        {
            state = state * 1664525u + 1013904223u;
            const float noise = 0.05f * (static_cast<float> (state >> 8) / 16777216.0f - 0.5f);
            const float v = 0.3f * static_cast<float> (std::sin (2.0 * M_PI * 330.0 * static_cast<double> (position) / rate)) + noise;
            for (auto& ch : in)
                ch[static_cast<size_t> (i)] = v;
        }
    }
    bool outputFinite (int frames) const
    {
        for (const auto& ch : out)
            for (int i = 0; i < frames; ++i)
                if (! std::isfinite (ch[static_cast<size_t> (i)]))
                    return false;
        return true;
    }
    std::vector<std::vector<float>> in, out;
    std::vector<float*> inPtr, outPtr;
};

/// One block as a host would render it: the ask, that many frames, one block out.
EngineStatus renderBlock (CPliventaProV3If& e, Blocks& b, float rate, long long& position)
{
    const int need = e.inputFramesRequired();
    if (need < 0 || need > static_cast<int> (b.in[0].size()))
        return EngineStatus::WrongState;
    b.fill (need, rate, position);
    return e.process (b.inPtr.data(), need, b.outPtr.data());
}
/// A clip of a few blocks at 1 x 1.26 from the clip's start, every sample of every channel.
std::vector<float> renderRaisedClip (CPliventaProV3If& e)
{
    float p = 1.26f;
    EXPECT_EQ (e.setFactorsAdjustingPitch (1.0f, p, false), EngineStatus::Ok);
    Blocks b (2, e.maxInputFramesRequired(), 512);
    std::vector<float> all;
    long long position = 0;
    for (int block = 0; block < 12; ++block)
    {
        EXPECT_EQ (renderBlock (e, b, 44100.0f, position), EngineStatus::Ok);
        for (const auto& ch : b.out)
            all.insert (all.end(), ch.begin(), ch.end());
    }
    return all;
}
} // namespace

// Each refused call is followed by a block: a refusal that still changed the engine would
// crash it, stall it or ask beyond the maximum there.
TEST (EngineInterfaceContract, SettersRefuseWhatTheEngineCannotServe)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct FactorCase
    {
        float stretch, pitch;
        bool accepted;
    };
    const FactorCase factorCases[] = {
        { 1.0f, 1e10f, false },   { 1e-30f, 1.0f, false },   { 1e-3f, 1.0f, false },  { 1e6f, 1.0f, false },
        { 1e4f, 1.0f, false },    { 16.01f, 1.0f, false },    { 1.0f, 8.01f, false },  { 1.0f, 0.124f, false },
        { nan, 1.0f, false },     { 1.0f, nan, false },      { inf, 1.0f, false },    { 0.0f, 1.0f, false },
        { 1.0f, 0.0f, false },    { -1.0f, 1.0f, false },    { 0.05f, 2.0f, false },  { 0.05625f, 1.0f, true },
        { 0.25f, 0.25f, true },   { 4.0f, 4.0f, true },      { 8.0f, 8.0f, true },    { 0.5f, 0.125f, true },
    };
    for (const int mode : allModes)
    {
        SCOPED_TRACE (::testing::Message() << "mode " << mode);
        auto e = protest::makeEngine (mode, 1, 512, 44100.0f, pluginMinimum);
        ASSERT_NE (e, nullptr);
        const int maxInput = e->maxInputFramesRequired();
        Blocks b (1, maxInput, 512);
        long long position = 0;
        for (const auto& f : factorCases)
        {
            SCOPED_TRACE (::testing::Message() << "stretch " << f.stretch << " pitch " << f.pitch);
            float pitch = 1.5f;
            ASSERT_EQ (e->setFactorsAdjustingPitch (1.0f, pitch, false), EngineStatus::Ok);
            const int needBefore = e->inputFramesRequired();
            float p = f.pitch, s = f.stretch;
            const EngineStatus expected = f.accepted ? EngineStatus::Ok : EngineStatus::FactorRefused;
            EXPECT_EQ (e->setFactorsAdjustingPitch (f.stretch, p, false), expected);
            EXPECT_EQ (e->setFactorsAdjustingStretch (s, f.pitch, true), expected);
            if (! f.accepted)
            {
                // Nothing changed: the values stay as given, the ask as it was.
                EXPECT_TRUE (p == f.pitch || (std::isnan (p) && std::isnan (f.pitch)));
                EXPECT_TRUE (s == f.stretch || (std::isnan (s) && std::isnan (f.stretch)));
                EXPECT_EQ (e->inputFramesRequired(), needBefore);
            }
            EXPECT_LE (e->inputFramesRequired(), maxInput);
            ASSERT_EQ (renderBlock (*e, b, 44100.0f, position), EngineStatus::Ok);
            EXPECT_TRUE (b.outputFinite (512));
        }

        struct WarpCase
        {
            float warp;
            bool accepted;
        };
        for (const auto& w : { WarpCase { 1e7f, false }, WarpCase { 2e6f, false }, WarpCase { 8.5f, false },
                               WarpCase { 0.1f, false }, WarpCase { 0.0f, false }, WarpCase { nan, false },
                               WarpCase { -inf, false }, WarpCase { 0.125f, true }, WarpCase { 8.0f, true },
                               WarpCase { 1.0f, true } })
        {
            SCOPED_TRACE (::testing::Message() << "warp " << w.warp);
            EXPECT_EQ (e->setFormantWarp (w.warp), w.accepted ? EngineStatus::Ok : EngineStatus::InvalidArgument);
            ASSERT_EQ (renderBlock (*e, b, 44100.0f, position), EngineStatus::Ok);
        }
        struct LifterCase
        {
            int length;
            bool accepted;
        };
        for (const auto& l : { LifterCase { 1 << 30, false }, LifterCase { 65537, false }, LifterCase { 0, false },
                               LifterCase { -16, false }, LifterCase { 1, true }, LifterCase { 512, true },
                               LifterCase { 65536, true } })
        {
            SCOPED_TRACE (::testing::Message() << "lifter " << l.length);
            EXPECT_EQ (e->setLifterLength (l.length), l.accepted ? EngineStatus::Ok : EngineStatus::InvalidArgument);
            ASSERT_EQ (renderBlock (*e, b, 44100.0f, position), EngineStatus::Ok);
            EXPECT_TRUE (b.outputFinite (512));
        }
    }
}

// A larger minimum raises the smallest stretch with it: below it the engine refuses, and at
// it the ask stays within the maximum.
TEST (EngineInterfaceContract, FactorsBelowTheCreationMinimumAreRefused)
{
    for (const int mode : allModes)
    {
        SCOPED_TRACE (::testing::Message() << "mode " << mode);
        auto e = protest::makeEngine (mode, 2, 1024, 22050.0f, 0.5f);
        ASSERT_NE (e, nullptr);
        for (const auto f : { protest::StretchAndPitch { 0.282f, 1.395f }, protest::StretchAndPitch { 0.125f, 4.0f },
                              protest::StretchAndPitch { 0.7f, 0.7f } })
        {
            float p = f.pitch;
            EXPECT_EQ (e->setFactorsAdjustingPitch (f.stretch, p, false), EngineStatus::FactorRefused);
        }
        // Creation refuses a minimum no stretch could meet.
        CPliventaProV3If* none = nullptr;
        EXPECT_EQ (CPliventaProV3If::createEngine (&none, 512, 1, 44100.0f, mode, CPliventaProV3If::maxStretch * 1.01f),
                   EngineStatus::InvalidArgument);
        EXPECT_EQ (none, nullptr);
    }
}

// Every creation minimum and factor pairs at the edges of what the setters accept: each ask
// lies within the maximum and a call with exactly that count renders its block. A sample of
// minima and rates here; every one of them, 8 to 192 kHz, in the opt-in grid.
TEST (EngineInterfaceContract, AsksStayWithinTheMaximumAndAreHonoured)
{
    protest::expectAsksWithinMaximum ({ 0.05625f, 0.25f, 0.5f }, { 8000.0f, 22050.0f }, 1);
}

// The maximum is a question, not a step: asked or not, at any point, the render is the same,
// and the answer never changes.
TEST (EngineInterfaceContract, AskingTheMaximumChangesNothing)
{
    for (const int mode : allModes)
    {
        SCOPED_TRACE (::testing::Message() << "mode " << mode);
        auto asked = protest::makeEngine (mode, 1, 512);
        auto quiet = protest::makeEngine (mode, 1, 512);
        ASSERT_NE (asked, nullptr);
        ASSERT_NE (quiet, nullptr);
        const int first = asked->maxInputFramesRequired();
        Blocks a (1, first, 512), q (1, first, 512);
        long long pa = 0, pq = 0;
        const protest::StretchAndPitch schedule[] = { { 0.5f, 0.5f }, { 3.0f, 2.0f }, { 1.0f, 0.7f }, { 2.0f, 1.0f } };
        for (int block = 0; block < 12; ++block)
        {
            const auto f = schedule[block / 3];
            float p1 = f.pitch, p2 = f.pitch;
            ASSERT_EQ (asked->setFactorsAdjustingPitch (f.stretch, p1, false), EngineStatus::Ok);
            ASSERT_EQ (quiet->setFactorsAdjustingPitch (f.stretch, p2, false), EngineStatus::Ok);
            if (block % 2 == 1)
            {
                EXPECT_EQ (asked->maxInputFramesRequired(), first) << "block " << block;
            }
            asked->setOutputBlockLength (block == 5 ? 100 : 512);
            quiet->setOutputBlockLength (block == 5 ? 100 : 512);
            if (block % 2 == 1)
            {
                EXPECT_EQ (asked->maxInputFramesRequired(), first) << "block " << block;
            }
            ASSERT_EQ (renderBlock (*asked, a, 44100.0f, pa), EngineStatus::Ok);
            ASSERT_EQ (renderBlock (*quiet, q, 44100.0f, pq), EngineStatus::Ok);
            ASSERT_EQ (a.out, q.out) << "block " << block;
        }
        EXPECT_EQ (asked->maxInputFramesRequired(), first);
    }
}

// A drain ends: at once when nothing was given, after the tail otherwise.
TEST (EngineInterfaceContract, DrainEnds)
{
    for (const int mode : allModes)
    {
        SCOPED_TRACE (::testing::Message() << "mode " << mode);
        auto e = protest::makeEngine (mode, 2, 256);
        ASSERT_NE (e, nullptr);
        Blocks b (2, e->maxInputFramesRequired(), 256);
        EXPECT_EQ (e->drainOutput (b.outPtr.data()), -1) << "fresh";
        e->reset();
        float p = 1.0f;
        ASSERT_EQ (e->setFactorsAdjustingPitch (1.5f, p, false), EngineStatus::Ok);
        EXPECT_EQ (e->drainOutput (b.outPtr.data()), -1) << "after a reset";

        e->reset();
        long long position = 0;
        for (int block = 0; block < 6; ++block)
            ASSERT_EQ (renderBlock (*e, b, 44100.0f, position), EngineStatus::Ok);
        int calls = 0, last = 0;
        while (calls < 2000 && (last = e->drainOutput (b.outPtr.data())) > 0)
            ++calls;
        EXPECT_EQ (last, -1);
        EXPECT_GT (calls, 0);
        EXPECT_LT (calls, 2000);
    }
}

// After a drain the clip has ended: process refuses with WrongState and takes nothing, until
// reset() starts the next clip.
TEST (EngineInterfaceContract, ProcessAfterADrainIsRefusedUntilReset)
{
    for (const int mode : allModes)
        for (const bool withInput : { false, true })
        {
            SCOPED_TRACE (::testing::Message() << "mode " << mode << " input before the drain " << withInput);
            auto e = protest::makeEngine (mode, 2, 1024, 8000.0f);
            ASSERT_NE (e, nullptr);
            Blocks b (2, e->maxInputFramesRequired(), 1024);
            long long position = 0;
            if (withInput)
            {
                for (int block = 0; block < 3; ++block)
                    ASSERT_EQ (renderBlock (*e, b, 8000.0f, position), EngineStatus::Ok);
            }
            e->drainOutput (b.outPtr.data());
            e->drainOutput (b.outPtr.data());
            const float before = e->inputPosition();
            const int buffered = e->bufferedOutputFrames();
            const int need = e->inputFramesRequired();
            b.fill (need, 8000.0f, position);
            EXPECT_EQ (e->process (b.inPtr.data(), need, b.outPtr.data()), EngineStatus::WrongState);
            EXPECT_EQ (e->inputPosition(), before);
            EXPECT_EQ (e->bufferedOutputFrames(), buffered);
            EXPECT_EQ (e->inputFramesRequired(), need);

            e->reset();
            for (int block = 0; block < 3; ++block)
                ASSERT_EQ (renderBlock (*e, b, 8000.0f, position), EngineStatus::Ok) << "block " << block;
        }
}

// A reset core starts with the formant warp off, as a fresh engine does, and keeps the lifter
// length: the next clip renders as a fresh engine given only the lifter renders it. The
// input's noise reaches the formant stage's band, so both settings are audible.
TEST (EngineInterfaceContract, ResetTurnsTheFormantWarpOffAndKeepsTheLifterLength)
{
    constexpr int lifter = 40;
    constexpr float warp = 2.0f;
    auto made = [] (bool withLifter, bool withWarp) {
        auto e = protest::makeEngine (0, 2, 512);
        if (withLifter)
        {
            EXPECT_EQ (e->setLifterLength (lifter), EngineStatus::Ok);
        }
        if (withWarp)
        {
            EXPECT_EQ (e->setFormantWarp (warp), EngineStatus::Ok);
        }
        return e;
    };
    auto reused = made (true, true);
    ASSERT_NE (reused, nullptr);
    renderRaisedClip (*reused);
    reused->reset();
    const std::vector<float> afterReset = renderRaisedClip (*reused);
    EXPECT_EQ (afterReset, renderRaisedClip (*made (true, false)));
    EXPECT_NE (afterReset, renderRaisedClip (*made (true, true))) << "the warp is not audible in this clip";

    reused->reset();
    ASSERT_EQ (reused->setFormantWarp (warp), EngineStatus::Ok);
    const std::vector<float> warpedAgain = renderRaisedClip (*reused);
    EXPECT_EQ (warpedAgain, renderRaisedClip (*made (true, true)));
    EXPECT_NE (warpedAgain, renderRaisedClip (*made (false, true))) << "the lifter length is not audible in this clip";
}

// No input is too damaged to come out finite, with or without factors set.
TEST (EngineInterfaceContract, AnyInputComesOutFinite)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const int mode : allModes)
        for (const bool factorsSet : { false, true })
            for (const float bad : { inf, -inf, nan, 1e30f })
            {
                SCOPED_TRACE (::testing::Message() << "mode " << mode << " factors set " << factorsSet << " sample " << bad);
                auto e = protest::makeEngine (mode, 1, 512);
                ASSERT_NE (e, nullptr);
                Blocks b (1, e->maxInputFramesRequired(), 512);
                long long position = 0;
                int damaged = 0;
                for (int block = 0; block < 16; ++block)
                {
                    if (factorsSet)
                    {
                        float p = 1.0f;
                        ASSERT_EQ (e->setFactorsAdjustingPitch (1.0f, p, false), EngineStatus::Ok);
                    }
                    const int need = e->inputFramesRequired();
                    b.fill (need, 44100.0f, position);
                    // One lone sample in the second block, then a run of 3000 frames.
                    for (int i = 0; i < need; ++i)
                    {
                        const long long at = position - need + i;
                        if (at == 700 || (at >= 6000 && at < 9000))
                            b.in[0][static_cast<size_t> (i)] = bad;
                    }
                    ASSERT_EQ (e->process (b.inPtr.data(), need, b.outPtr.data()), EngineStatus::Ok);
                    damaged += b.outputFinite (512) ? 0 : 1;
                }
                EXPECT_EQ (damaged, 0);
            }
}

// The first mode flag does not apply to a cascade of stages: the engine says so and renders
// on as if it had not been asked. Outside a cascade, and in the dialogue engine, it is taken.
TEST (EngineInterfaceContract, ModeFlagRefusedDuringACascadeChangesNothing)
{
    constexpr float cascadeStretch = 10.0f;
    for (const int mode : allModes)
    {
        SCOPED_TRACE (::testing::Message() << "mode " << mode);
        const bool vocoder = mode < 3;
        auto asked = protest::makeEngine (mode, 1, 512);
        auto quiet = protest::makeEngine (mode, 1, 512);
        ASSERT_NE (asked, nullptr);
        ASSERT_NE (quiet, nullptr);
        Blocks a (1, asked->maxInputFramesRequired(), 512), q (1, quiet->maxInputFramesRequired(), 512);
        long long pa = 0, pq = 0;
        for (CPliventaProV3If* e : { asked.get(), quiet.get() })
        {
            float p = 1.0f;
            ASSERT_EQ (e->setFactorsAdjustingPitch (cascadeStretch, p, false), EngineStatus::Ok);
        }
        for (int block = 0; block < 6; ++block)
        {
            if (block == 2)
            {
                const int need = asked->inputFramesRequired();
                EXPECT_EQ (asked->setCoreModeFlags (true, block % 2 == 0), vocoder ? EngineStatus::InvalidArgument : EngineStatus::Ok);
                EXPECT_EQ (asked->inputFramesRequired(), need);
            }
            ASSERT_EQ (renderBlock (*asked, a, 44100.0f, pa), EngineStatus::Ok);
            ASSERT_EQ (renderBlock (*quiet, q, 44100.0f, pq), EngineStatus::Ok);
            ASSERT_EQ (a.out, q.out) << "block " << block;
        }
        float p = 1.0f;
        ASSERT_EQ (asked->setFactorsAdjustingPitch (1.0f, p, false), EngineStatus::Ok);
        EXPECT_EQ (asked->setCoreModeFlags (true, false), EngineStatus::Ok);
        EXPECT_EQ (asked->setCoreModeFlags (false, false), EngineStatus::Ok);
    }
}
