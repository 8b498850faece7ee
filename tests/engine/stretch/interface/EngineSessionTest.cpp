// A host's whole session through the engine interface: a clip rendered after reset() is the
// clip a fresh engine renders, the drain hands out every frame of the stretched clip, and the
// factors an engine writes back are factors it accepts.
#include "engine/stretch/interface/CPliventaProV3.h"
#include "engine/stretch/interface/CPliventaProV3If.h"
#include "engine/stretch/cores/CpliventaLUMOV3.h"
#include "engine/stretch/support/EngineGridCheck.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
using Channels = std::vector<std::vector<float>>;

constexpr int allModes[] = { 0, 1, 2, 3, 4 };

/// What a clip rendered through process() and drainOutput() gave.
struct Clip
{
    std::vector<float> output;   ///< channel 0, process blocks then the drain
    long long given = 0;         ///< input frames handed to process()
    int bufferedAfterDrain = -1; ///< bufferedOutputFrames() once the drain answered NoData
    bool drainEnded = false;
};

/// A 220 Hz sine at 0.5 on every channel, continuing from frame `from`.
void fillSine (Channels& in, int frames, float rate, long long from)
{
    for (auto& ch : in)
        for (int i = 0; i < frames; ++i)
            ch[static_cast<size_t> (i)] = 0.5f * static_cast<float> (std::sin (2.0 * M_PI * 220.0 * static_cast<double> (from + i) / rate));
}

std::vector<float*> pointersOf (Channels& data)
{
    std::vector<float*> p;
    for (auto& ch : data)
        p.push_back (ch.data());
    return p;
}

bool setFactors (CPliventaProV3If& e, protest::StretchAndPitch f)
{
    float pitch = f.pitch;
    return e.setFactorsAdjustingPitch (f.stretch, pitch, false) == EngineStatus::Ok;
}

/// Sets the factors, renders `blocks` blocks of the sine (the asked count each time) and, when
/// `drain`, drains until NoData.
Clip renderClip (CPliventaProV3If& e, int channels, int block, float rate, protest::StretchAndPitch f, int blocks, bool drain)
{
    Clip clip;
    Channels in (static_cast<size_t> (channels), std::vector<float> (static_cast<size_t> (e.maxInputFramesRequired() + 1)));
    Channels out (static_cast<size_t> (channels), std::vector<float> (static_cast<size_t> (block)));
    auto inPtr = pointersOf (in);
    auto outPtr = pointersOf (out);
    if (! setFactors (e, f))
        return clip;
    for (int b = 0; b < blocks; ++b)
    {
        const int need = e.inputFramesRequired();
        fillSine (in, need, rate, clip.given);
        if (e.process (inPtr.data(), need, outPtr.data()) != EngineStatus::Ok)
            return clip;
        clip.given += need;
        clip.output.insert (clip.output.end(), out[0].begin(), out[0].begin() + block);
    }
    if (! drain)
        return clip;
    // Far more calls than any tail needs: a drain that does not end within them fails.
    const long long callLimit = 64 + 32 * (clip.given + 65536) / block;
    for (long long call = 0; call < callLimit; ++call)
    {
        const int r = e.drainOutput (outPtr.data());
        if (r == -1)
        {
            clip.drainEnded = true;
            clip.bufferedAfterDrain = e.bufferedOutputFrames();
            break;
        }
        if (r < 1 || r > block)
            break;
        clip.output.insert (clip.output.end(), out[0].begin(), out[0].begin() + r);
    }
    return clip;
}
} // namespace

// A second clip after reset() comes out sample for sample as from a fresh engine: same start,
// same content, same end.
TEST (EngineSession, ResetGivesAFreshEngine)
{
    const protest::StretchAndPitch factors[] = { { 1.0f, 1.0f }, { 1.5f, 0.8f }, { 0.5f, 1.25f } };
    constexpr int block = 480;
    for (const int mode : allModes)
        for (const float rate : { 44100.0f, 96000.0f })
            for (const auto f : factors)
            {
                SCOPED_TRACE (::testing::Message() << "mode " << mode << ", " << rate << " Hz, stretch " << f.stretch
                                                   << " pitch " << f.pitch);
                auto fresh = protest::makeEngine (mode, 1, block, rate, 0.25f);
                auto reused = protest::makeEngine (mode, 1, block, rate, 0.25f);
                ASSERT_NE (fresh, nullptr);
                ASSERT_NE (reused, nullptr);
                // The first clip at other factors, so that nothing of it may linger.
                renderClip (*reused, 1, block, rate, { 1.25f, 1.1f }, 10, false);
                reused->reset();
                const Clip expected = renderClip (*fresh, 1, block, rate, f, 30, true);
                const Clip got = renderClip (*reused, 1, block, rate, f, 30, true);
                ASSERT_TRUE (expected.drainEnded);
                ASSERT_TRUE (got.drainEnded);
                EXPECT_EQ (got.given, expected.given);
                ASSERT_EQ (got.output.size(), expected.output.size());
                size_t differing = 0;
                for (size_t i = 0; i < got.output.size(); ++i)
                    differing += got.output[i] != expected.output[i] ? 1 : 0;
                EXPECT_EQ (differing, 0u);
            }
}

namespace
{
/// RMS of `frames` frames of `x` ending `before` frames before `end`.
double rmsBefore (const std::vector<float>& x, long long end, int frames)
{
    double sum = 0.0;
    for (long long i = end - frames; i < end; ++i)
        sum += static_cast<double> (x[static_cast<size_t> (i)]) * x[static_cast<size_t> (i)];
    return std::sqrt (sum / frames);
}

/// The drain's promise for one clip: it ends, leaves nothing buffered, and the output reaches
/// the end of the stretched input, the sine still sounding there at `minimumLevel` or more.
void expectWholeClip (int mode, float rate, int block, protest::StretchAndPitch f, int blocks, double minimumLevel)
{
    auto e = protest::makeEngine (mode, 1, block, rate, 0.05625f);
    ASSERT_NE (e, nullptr);
    const Clip clip = renderClip (*e, 1, block, rate, f, blocks, true);
    ASSERT_TRUE (clip.drainEnded);
    EXPECT_EQ (clip.bufferedAfterDrain, 0);
    const long long stretched = static_cast<long long> (std::ceil (static_cast<double> (clip.given) * f.stretch));
    // The dialogue engine places whole grains, one output period apart: its clip ends within
    // a period of the stretched end.
    const long long slack = mode >= 3 ? static_cast<long long> (std::ceil (rate / (220.0f * f.pitch))) : 0;
    const long long end = stretched - slack;
    ASSERT_GE (static_cast<long long> (clip.output.size()), end);
    const int tail = static_cast<int> (0.02f * rate);
    EXPECT_GT (rmsBefore (clip.output, end, tail), minimumLevel);
}

/// The sine's RMS (0.354) less 6 dB: the last 20 ms of a clip at an ordinary stretch.
constexpr double sineLevelLess6dB = 0.177;
/// Less 26 dB: at large stretches the vocoder's last frames fade out over the last 20 ms, but
/// they are not silence.
constexpr double sineLevelLess26dB = 0.0177;
} // namespace

// The drain hands out the last partial block too, whatever the block length, and nothing is
// left buffered when it answers NoData.
TEST (EngineSession, DrainGivesEveryFrame)
{
    const protest::StretchAndPitch factors[] = { { 1.0f, 1.0f }, { 1.5f, 0.8f }, { 0.7f, 1.3f } };
    for (const int mode : allModes)
        for (const int block : { 256, 1000 })
            for (const auto f : factors)
            {
                SCOPED_TRACE (::testing::Message() << "mode " << mode << ", block " << block << ", stretch " << f.stretch
                                                   << " pitch " << f.pitch);
                expectWholeClip (mode, 44100.0f, block, f, 40000 / block, sineLevelLess6dB);
            }
}

namespace
{
struct LargeStretchCase
{
    int mode;
    float rate, stretch;
};

void expectWholeClipAtLargeStretch (const LargeStretchCase& c)
{
    SCOPED_TRACE (::testing::Message() << "mode " << c.mode << ", " << c.rate << " Hz, stretch " << c.stretch);
    const int blocks = static_cast<int> (0.3f * c.rate * c.stretch / 1024);
    expectWholeClip (c.mode, c.rate, 1024, { c.stretch, 1.0f }, blocks, sineLevelLess26dB);
}
} // namespace

// At the largest stretches (a cascade of stages) and rates, the vocoder modes' drain still
// covers the whole stretched clip. A sample here; every mode, rate and stretch in the opt-in grid.
TEST (EngineSession, DrainCoversTheStretchedClipAtLargeStretches)
{
    for (const auto& c : { LargeStretchCase { 0, 192000.0f, 8.0f }, LargeStretchCase { 0, 44100.0f, 16.0f },
                           LargeStretchCase { 1, 96000.0f, 16.0f }, LargeStretchCase { 2, 44100.0f, 4.0f } })
        expectWholeClipAtLargeStretch (c);
}

TEST (EngineSession, DISABLED_DrainCoversTheStretchedClipAtEveryLargeStretch)
{
    for (const int mode : { 0, 1, 2 })
        for (const float rate : { 44100.0f, 96000.0f, 192000.0f })
            for (const float stretch : { 4.0f, 8.0f, 16.0f })
                expectWholeClipAtLargeStretch ({ mode, rate, stretch });
}

// What a setter writes back is what the engine uses: inside the ranges, and accepted when the
// host hands it back. A refusal changes nothing.
TEST (EngineSession, WrittenBackFactorsAreAcceptedWhenHandedBack)
{
    for (const int mode : allModes)
        for (const float rate : { 44100.0f, 96000.0f })
            for (const float minimum : { 0.05625f, 0.1f, 0.25f, 0.3069f, 0.5f, 1.0f })
            {
                SCOPED_TRACE (::testing::Message() << "mode " << mode << ", " << rate << " Hz, minimum " << minimum);
                auto e = protest::makeEngine (mode, 1, 256, rate, minimum);
                ASSERT_NE (e, nullptr);
                const protest::StretchAndPitch requests[] = {
                    { minimum, 1.0f }, { 1.0f, minimum }, { minimum, 1.01f }, { 1.02f * minimum, 1.0f },
                    { minimum / 0.125f, 0.125f }, { 1.0f, 1.0f }, { 16.0f, 1.0f }, { 16.0f, 8.0f }, { 0.9f, 1.37f },
                };
                for (const auto r : requests)
                    for (const bool adjustPitch : { false, true })
                    {
                        if (! CPliventaProV3If::factorsInRange (r.stretch, r.pitch, minimum))
                            continue;
                        SCOPED_TRACE (::testing::Message() << "stretch " << r.stretch << " pitch " << r.pitch
                                                           << (adjustPitch ? ", pitch adjusted" : ", stretch adjusted"));
                        float s = r.stretch, p = r.pitch;
                        const EngineStatus st = adjustPitch ? e->setFactorsAdjustingPitch (s, p, false)
                                                            : e->setFactorsAdjustingStretch (s, p, false);
                        if (st != EngineStatus::Ok)
                        {
                            EXPECT_EQ (st, EngineStatus::FactorRefused);
                            EXPECT_EQ (s, r.stretch);
                            EXPECT_EQ (p, r.pitch);
                            continue;
                        }
                        EXPECT_TRUE (CPliventaProV3If::factorsInRange (s, p, minimum)) << "wrote back " << s << " x " << p;
                        float s2 = s, p2 = p;
                        EXPECT_EQ (e->setFactorsAdjustingStretch (s2, p, false), EngineStatus::Ok) << s << " x " << p;
                        EXPECT_EQ (e->setFactorsAdjustingPitch (s, p2, false), EngineStatus::Ok) << s << " x " << p;
                    }
            }
}

// The modes whose pitch marks hold 32-bit input positions (0, 3 and 4) take a clip up to
// maxMarkedInputFrames and refuse, taking nothing, the block that would pass it; a reset starts
// the count again. Modes 1 and 2 have no such limit. The count is moved near the limit through
// the engines' test seam instead of rendering 13 hours.
TEST (EngineSession, InputPastTheMarkedLimitIsRefused)
{
    constexpr int block = 512;
    for (const int mode : allModes)
    {
        SCOPED_TRACE (::testing::Message() << "mode " << mode);
        const bool limited = mode == 0 || mode >= 3;
        auto e = protest::makeEngine (mode, 1, block);
        ASSERT_NE (e, nullptr);
        auto assumeTaken = [&] (long long frames) {
            if (auto* vocoder = dynamic_cast<CPliventaProV3*> (e.get()))
                vocoder->assumeInputTaken (frames);
            else if (auto* dialogue = dynamic_cast<CpliventaLUMOV3*> (e.get()))
                dialogue->assumeInputTaken (frames);
        };
        renderClip (*e, 1, block, 44100.0f, { 1.0f, 1.0f }, 4, false);
        Channels in (1, std::vector<float> (static_cast<size_t> (e->maxInputFramesRequired() + 1)));
        Channels out (1, std::vector<float> (block));
        auto inPtr = pointersOf (in);
        auto outPtr = pointersOf (out);

        int need = e->inputFramesRequired();
        assumeTaken (CPliventaProV3If::maxMarkedInputFrames - need);
        fillSine (in, need, 44100.0f, 0);
        ASSERT_EQ (e->process (inPtr.data(), need, outPtr.data()), EngineStatus::Ok) << "up to the limit";

        need = std::max (1, e->inputFramesRequired());
        const int buffered = e->bufferedOutputFrames();
        const float position = e->inputPosition();
        EXPECT_EQ (e->process (inPtr.data(), need, outPtr.data()), limited ? EngineStatus::InvalidArgument : EngineStatus::Ok);
        if (limited)
        {
            EXPECT_EQ (e->bufferedOutputFrames(), buffered);
            EXPECT_EQ (e->inputPosition(), position);
        }

        e->reset();
        const Clip next = renderClip (*e, 1, block, 44100.0f, { 1.0f, 1.0f }, 4, false);
        EXPECT_EQ (next.output.size(), static_cast<size_t> (4 * block)) << "after a reset";
    }
}
