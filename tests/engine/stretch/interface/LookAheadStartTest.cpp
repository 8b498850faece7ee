// The variable-block driver's look-ahead start, driven directly as the adapter would drive
// it: output at once without the latency, a seamless fade into the regular rendering, and
// positions that follow the frames actually handed out.

#include "engine/stretch/support/StretchTestSupport.h"

#include "engine/stretch/cores/CPliventaEffV3Core.h"
#include "engine/stretch/cores/CPliventaEffV3mobileCore.h"
#include "engine/stretch/cores/CPliventaProCore.h"
#include "engine/stretch/interface/CPliventaV3Direct.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

using namespace stretchtest;

namespace
{
constexpr float rate = 44100.0f;
constexpr int channels = 2;
constexpr double toneHz = 441.0;
constexpr float toneLevel = 0.5f;
constexpr int plainMode = 1;
constexpr double pi = 3.14159265358979323846;
constexpr int crossfadeFrames = 512 / 4;  ///< a quarter of the analysis hop at 44.1 kHz

/// Both channels carry the tone starting at phase 0 (no step at the clip's start); the
/// second at another level, so the channel coupling has something to undo.
Channels tone (int frames)
{
    Channels x (channels, std::vector<float> (static_cast<size_t> (frames)));
    for (int i = 0; i < frames; ++i)
    {
        const float v = toneLevel * static_cast<float> (std::sin (2.0 * pi * toneHz * i / rate));
        x[0][static_cast<size_t> (i)] = v;
        x[1][static_cast<size_t> (i)] = 0.5f * v;
    }
    return x;
}

enum class Core
{
    Efficient,
    Pro,
    Mobile
};

const char* nameOf (Core k)
{
    return k == Core::Pro ? "Pro" : (k == Core::Mobile ? "Mobile" : "Efficient");
}

CPliventaCoreBase* makeCore (Core k)
{
    if (k == Core::Pro)
        return new CPliventaProCore (channels, rate, 0.25f);
    if (k == Core::Mobile)
        return new CPliventaEffV3mobileCore (channels, rate, 0.25f);
    return new CPliventaEffV3Core (channels, rate, 0.25f);
}

std::unique_ptr<CPliventaV3Direct> makeDriver (float stretch, float& pitch, Core k = Core::Efficient)
{
    std::unique_ptr<CPliventaV3Direct> d (new CPliventaV3Direct (makeCore (k), channels));
    EXPECT_EQ (d->init(), EngineStatus::Ok);
    EXPECT_EQ (d->setFactorsAdjustingPitch (stretch, pitch, false), EngineStatus::Ok);
    return d;
}

int outputCounterOf (CPliventaV3Direct& d)
{
    int in = 0, out = 0;
    d.getPositions (in, out);
    return out - d.getCore().getFftSize();
}

struct StartRun
{
    Channels output { Channels (channels) };
    int firstTime = 0;      ///< output time of the first frame handed out (0 is the input's start)
    int firstBlock = 0;     ///< frames the start call handed out
    int latency = 0;
    bool countsAgree = true; ///< outputCounter moved by exactly the frames of every call
    bool positionsFollow = true;
};

/// Starts with `mode` (-1: processFirstBlock), then hop calls as the adapter makes them.
StartRun run (int mode, float stretch, float pitch, int outputFrames, Core k = Core::Efficient)
{
    Channels in = tone (static_cast<int> (outputFrames / stretch) + 40000);
    auto d = makeDriver (stretch, pitch, k);
    StartRun r;
    r.latency = d->latencyFrames();
    const int n = d->getCore().getFftSize();
    Channels block (channels, std::vector<float> (static_cast<size_t> (8 * n)));
    auto blockPtrs = pointers (block);

    auto inPtrs = pointers (in);
    r.firstBlock = mode < 0 ? d->processFirstBlock (inPtrs.data(), 2 * n, blockPtrs.data())
                            : d->processFirstBlockWithLookAhead (inPtrs.data(), 2 * n, blockPtrs.data(), mode);
    int cursor = 2 * n;
    const int counterAfter = outputCounterOf (*d);
    r.firstTime = counterAfter - r.firstBlock;
    auto append = [&] (int frames) {
        for (int c = 0; c < channels; ++c)
            r.output[c].insert (r.output[c].end(), block[c].begin(), block[c].begin() + frames);
    };
    append (r.firstBlock);

    while (static_cast<int> (r.output[0].size()) < outputFrames)
    {
        const int need = d->inputFramesRequiredForHop();
        auto at = pointers (in, cursor);
        const int before = outputCounterOf (*d);
        const int got = d->processPlain (at.data(), need, blockPtrs.data());
        cursor += need;
        if (got < 0 || d->getFailedReads() != 0)
        {
            ADD_FAILURE() << "hop failed: " << got << ", failed reads " << d->getFailedReads();
            break;
        }
        r.countsAgree = r.countsAgree && outputCounterOf (*d) - before == got;
        // The input position of the next output frame follows the output time through the
        // stretch (within the hops the position moves by).
        const double expectedInput = static_cast<double> (outputCounterOf (*d)) / stretch;
        const double hop = std::max (d->getCore().getAnalysisHop(), d->getCore().getSynthesisHop());
        r.positionsFollow = r.positionsFollow && std::fabs (static_cast<double> (d->getPosition()) - expectedInput) <= hop;
        append (got);
    }
    return r;
}

/// Frames of `r` from output time `t` on.
const float* at (const StartRun& r, int c, int t) { return r.output[c].data() + (t - r.firstTime); }

double largestStep (const float* x, int frames)
{
    double m = 0.0;
    for (int i = 1; i < frames; ++i)
        m = std::max (m, static_cast<double> (std::fabs (x[i] - x[i - 1])));
    return m;
}

double rms (const float* x, int frames)
{
    double e = 0.0;
    for (int i = 0; i < frames; ++i)
        e += static_cast<double> (x[i]) * x[i];
    return std::sqrt (e / frames);
}

struct StartCase
{
    int mode;
    float stretch, pitch;
    bool looksAhead;
    Core core = Core::Efficient;
};

class LookAheadStarts : public ::testing::TestWithParam<StartCase>
{
};
} // namespace

TEST_P (LookAheadStarts, ToneKeepsFrequencyLevelAndTimingAcrossTheFade)
{
    const StartCase k = GetParam();
    SCOPED_TRACE (nameOf (k.core));
    const int frames = 20000;
    const StartRun la = run (k.mode, k.stretch, k.pitch, frames, k.core);
    const StartRun plain = run (-1, k.stretch, k.pitch, frames + 10000, k.core);

    EXPECT_TRUE (la.countsAgree);
    EXPECT_TRUE (la.positionsFollow);
    EXPECT_TRUE (plain.positionsFollow);
    ASSERT_EQ (plain.firstTime, -plain.latency);
    if (! k.looksAhead)
    {
        // The plain start: the same frames as processFirstBlock.
        ASSERT_EQ (la.firstTime, plain.firstTime);
        for (int c = 0; c < channels; ++c)
            for (int t = la.firstTime; t < la.firstTime + frames; ++t)
                ASSERT_EQ (*at (la, c, t), *at (plain, c, t)) << "channel " << c << " time " << t;
        return;
    }

    // Output from the input's start at once, at least a regular hop's worth.
    ASSERT_EQ (la.firstTime, 0);
    ASSERT_GE (la.firstBlock, static_cast<int> (512 * k.stretch));

    // Around the fade (it starts where the first block ends) the tone keeps the frequency,
    // level and smoothness of the regular start.
    const double outHz = toneHz * k.pitch;
    const int fade = la.firstBlock;
    const int from = std::max (256, fade - 1024), to = fade + 1024;
    for (int c = 0; c < channels; ++c)
    {
        const double steadyStep = largestStep (at (plain, c, frames - 4096), 4096);
        const double ownStep = std::max (steadyStep, largestStep (at (plain, c, from), to - from));
        EXPECT_LE (largestStep (at (la, c, from), to - from), ownStep * 1.05 + 1e-3) << "channel " << c;
        for (int t = from; t <= to; t += 256)
            EXPECT_NEAR (20.0 * std::log10 (rms (at (la, c, t), 400) / rms (at (plain, c, t), 400)), 0.0, 0.5)
                << "channel " << c << " time " << t;
        EXPECT_NEAR (toneFrequency (at (la, c, from), 2048, rate, outHz, 20.0),
                     toneFrequency (at (plain, c, from), 2048, rate, outHz, 20.0), 0.5)
            << "channel " << c;

        // The whole output keeps the timing of the regular start: sample for sample after the
        // fade, and the tone's phase before it.
        const double level = (c == 0 ? 1.0 : 0.5) * toneLevel;
        // The Mobile core's vocoder comes out of its reset a rounding step away from a fresh
        // one; the others repeat the regular start exactly.
        const float after = k.core == Core::Mobile ? 1e-6f : 0.0f;
        for (int t = fade + crossfadeFrames; t < frames; ++t)
            ASSERT_NEAR (*at (la, c, t), *at (plain, c, t), after) << "channel " << c << " time " << t;
        double worst = 0.0;
        for (int t = 256; t < fade + crossfadeFrames; ++t)
            worst = std::max (worst, static_cast<double> (std::fabs (*at (la, c, t) - *at (plain, c, t))));
        EXPECT_LT (worst, 0.05 * level) << "channel " << c;
    }
}

// Identity (stretch x pitch 1) with hops scaled by 2 and 4, and by 2 where 4 would pass half
// a frame; the other factors with the regular hops; mode 1 and a cascade start plainly.
INSTANTIATE_TEST_SUITE_P (Modes, LookAheadStarts,
                          ::testing::Values (StartCase { 0, 1.0f, 1.0f, true }, StartCase { 2, 1.0f, 1.0f, true },
                                             StartCase { 2, 0.5f, 2.0f, true }, StartCase { plainMode, 1.0f, 1.0f, false },
                                             StartCase { 2, 8.0f, 1.0f, false }, StartCase { 0, 1.5f, 1.0f, true },
                                             StartCase { 0, 0.8f, 1.2f, true }, StartCase { 2, 1.0f, 1.26f, true },
                                             StartCase { 2, 2.0f, 1.0f, true }, StartCase { 2, 0.75f, 0.7f, true }));

// The Pro core (whose latency depends on its hops) and the Mobile core: scaled and regular
// hops, and a plain start.
INSTANTIATE_TEST_SUITE_P (ProAndMobileCores, LookAheadStarts,
                          ::testing::Values (StartCase { 0, 1.0f, 1.0f, true, Core::Pro }, StartCase { 2, 1.0f, 1.0f, true, Core::Pro },
                                             StartCase { 0, 1.5f, 1.0f, true, Core::Pro }, StartCase { 2, 0.75f, 0.7f, true, Core::Pro },
                                             StartCase { plainMode, 1.0f, 1.0f, false, Core::Pro },
                                             StartCase { 0, 1.0f, 1.0f, true, Core::Mobile }, StartCase { 2, 1.0f, 1.0f, true, Core::Mobile },
                                             StartCase { 0, 1.5f, 1.0f, true, Core::Mobile }, StartCase { 2, 0.75f, 0.7f, true, Core::Mobile },
                                             StartCase { plainMode, 1.0f, 1.0f, false, Core::Mobile }));

// At identity every core hands out the input itself from its first frame on: no silence
// in front, nothing shifted or lost at the fade. The Efficient core passes the frames
// through unchanged; the others resynthesise them.
TEST (LookAheadStart, IdentityReproducesTheInputFromItsFirstFrame)
{
    for (const Core k : { Core::Efficient, Core::Pro, Core::Mobile })
        for (const int mode : { 0, 2 })
        {
            SCOPED_TRACE (::testing::Message() << nameOf (k) << " mode " << mode);
            const StartRun r = run (mode, 1.0f, 1.0f, 12000, k);
            const Channels input = tone (12000);
            ASSERT_EQ (r.firstTime, 0);
            // The resynthesising cores soften the tone's abrupt start over their first frames.
            const double tolerance = k == Core::Efficient ? 1e-4 : 0.02 * toneLevel;
            const int from = k == Core::Efficient ? 64 : 256;
            for (int c = 0; c < channels; ++c)
            {
                double worst = 0.0;
                int worstAt = 0;
                for (int t = from; t < 12000; ++t)
                {
                    const double d = std::fabs (*at (r, c, t) - input[c][static_cast<size_t> (t)]);
                    if (d > worst)
                    {
                        worst = d;
                        worstAt = t;
                    }
                }
                EXPECT_LT (worst, tolerance) << "channel " << c << " at frame " << worstAt << " (first block " << r.firstBlock << ")";
            }
        }
}

TEST (LookAheadStart, FactorSettersAreRefusedUntilTheFadeIsDone)
{
    float pitch = 1.0f;
    auto d = makeDriver (1.0f, pitch);
    const int n = d->getCore().getFftSize();
    Channels in = tone (4 * n), out (channels, std::vector<float> (static_cast<size_t> (8 * n)));
    auto inPtrs = pointers (in);
    auto outPtrs = pointers (out);
    ASSERT_GT (d->processFirstBlockWithLookAhead (inPtrs.data(), n, outPtrs.data(), 2), 0);

    const int analysis = d->getCore().getAnalysisHop(), synthesis = d->getCore().getSynthesisHop();
    float p = 1.5f, s = 2.0f;
    EXPECT_EQ (d->setFactorsAdjustingPitch (2.0f, p, false), EngineStatus::FactorRefused);
    EXPECT_EQ (d->setFactorsAdjustingStretch (s, 1.5f, true), EngineStatus::FactorRefused);
    EXPECT_EQ (p, 1.5f);
    EXPECT_EQ (s, 2.0f);
    EXPECT_EQ (d->getCore().getPitchFactor(), 1.0f);
    EXPECT_EQ (d->getCore().getStageFactor(), 1.0f);
    EXPECT_EQ (d->getCore().getAnalysisHop(), analysis);
    EXPECT_EQ (d->getCore().getSynthesisHop(), synthesis);
    EXPECT_FALSE (d->isTargetReached());

    const int need = d->inputFramesRequiredForHop();
    auto next = pointers (in, n);
    ASSERT_GT (d->processPlain (next.data(), need, outPtrs.data()), 0);
    p = 1.5f;
    EXPECT_EQ (d->setFactorsAdjustingPitch (1.0f, p, false), EngineStatus::Ok);
}

TEST (LookAheadStart, ResetThenAStartRendersLikeAFreshDriver)
{
    const float stretch = 1.3f;
    float pitch = 0.9f;
    auto used = makeDriver (stretch, pitch);
    float pitch2 = 0.9f;
    auto fresh = makeDriver (stretch, pitch2);
    const int n = used->getCore().getFftSize();
    Channels in = tone (40 * n);
    Channels a (channels, std::vector<float> (static_cast<size_t> (8 * n))), b = a;
    auto aPtrs = pointers (a);
    auto bPtrs = pointers (b);
    auto inPtrs = pointers (in);
    ASSERT_GT (used->processFirstBlockWithLookAhead (inPtrs.data(), 2 * n, aPtrs.data(), 2), 0);
    int taken = 2 * n;
    for (int i = 0; i < 3; ++i)
    {
        auto next = pointers (in, taken);
        const int need = used->inputFramesRequiredForHop();
        used->processPlain (next.data(), need, aPtrs.data());
        taken += need;
    }

    EXPECT_EQ (used->reset(), fresh->reset());
    float p1 = 0.9f, p2 = 0.9f;
    ASSERT_EQ (used->setFactorsAdjustingPitch (stretch, p1, false), EngineStatus::Ok);
    ASSERT_EQ (fresh->setFactorsAdjustingPitch (stretch, p2, false), EngineStatus::Ok);
    int cursor = 0;
    for (int hop = 0; hop < 30; ++hop)
    {
        const int need = fresh->inputFramesRequiredForHop();
        ASSERT_EQ (used->inputFramesRequiredForHop(), need);
        auto next = pointers (in, cursor);
        const int ra = used->processPlain (next.data(), need, aPtrs.data());
        const int rb = fresh->processPlain (next.data(), need, bPtrs.data());
        cursor += need;
        ASSERT_EQ (ra, rb) << "hop " << hop;
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < ra; ++i)
                ASSERT_EQ (a[c][static_cast<size_t> (i)], b[c][static_cast<size_t> (i)]) << "hop " << hop << " frame " << i;
        int ia = 0, oa = 0, ib = 0, ob = 0;
        EXPECT_EQ (used->getPositions (ia, oa), fresh->getPositions (ib, ob));
        EXPECT_EQ (ia, ib);
        EXPECT_EQ (used->getPosition(), fresh->getPosition());
    }
}

TEST (LookAheadStart, TooShortABlockStartsPlainly)
{
    float p1 = 1.0f, p2 = 1.0f;
    auto la = makeDriver (1.0f, p1);
    auto plain = makeDriver (1.0f, p2);
    const int n = la->getCore().getFftSize();
    Channels in = tone (n), a (channels, std::vector<float> (static_cast<size_t> (8 * n))), b = a;
    auto inPtrs = pointers (in);
    auto aPtrs = pointers (a);
    auto bPtrs = pointers (b);
    // Four times the hop needs a whole frame of input for its second hop.
    const int ra = la->processFirstBlockWithLookAhead (inPtrs.data(), n - 1, aPtrs.data(), 2);
    const int rb = plain->processFirstBlock (inPtrs.data(), n - 1, bPtrs.data());
    ASSERT_EQ (ra, rb);
    EXPECT_EQ (la->getCore().getAnalysisHop(), plain->getCore().getAnalysisHop());
    EXPECT_EQ (la->getCore().getSynthesisHop(), plain->getCore().getSynthesisHop());
    EXPECT_EQ (la->getPosition(), plain->getPosition());
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < ra; ++i)
            ASSERT_EQ (a[c][static_cast<size_t> (i)], b[c][static_cast<size_t> (i)]) << "frame " << i;
    float p = 1.2f;
    EXPECT_EQ (la->setFactorsAdjustingPitch (1.0f, p, false), EngineStatus::Ok);
}
