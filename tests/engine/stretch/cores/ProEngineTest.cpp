/*
 * Creates engines through the factory in several modes and checks them from the outside: which
 * arguments are refused, how much input a block needs, and whether a render keeps its length,
 * pitch, level and channel content. The render tests share a helper that builds a tone burst, lets
 * a driver feed the engine block by block, and measures the output against the input. Elsewhere
 * the calls are made by hand in the order the engine needs: set the factors, ask for the input
 * count, then process that many frames.
 */
#include "engine/stretch/interface/CPliventaProV3If.h"
#include "engine/stretch/support/EngineGridCheck.h"
#include "engine/stretch/support/ProEngineDriver.h"
#include "engine/stretch/support/ProTestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <random>

namespace
{
constexpr float rate = 44100.0f;
constexpr float minCombined = 0.05625f;

using protest::EnginePtr;
using protest::makeEngine;

using GridCase = protest::StretchAndPitch;

// A tone burst between silences, copied to every channel with a small level change.
std::vector<std::vector<float>> burst (int channels, double seconds, double f0, int& lead, int& body)
{
    // A quarter of a second of silence, 11025 frames, goes before and after the tone. Both lengths
    // are returned because the caller needs them to find the tone again on the output timeline.
    lead = static_cast<int> (0.25 * rate);
    body = static_cast<int> (seconds * rate);
    const auto tone = protest::harmonicTone (f0, body, rate);
    std::vector<std::vector<float>> x (static_cast<size_t> (channels), std::vector<float> (static_cast<size_t> (body + 2 * lead), 0.0f));
    // Each channel is 5 % of full level below the one before: channel 7 of eight plays at 0.65.
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < body; ++i)
            x[c][lead + i] = tone[i] * (1.0f - 0.05f * c);
    return x;
}

// Renders a 150 Hz burst and checks block count, length, finite output, the end of the sound and
// its pitch. The trace message names the case, since many tests and grid entries fail through
// these same lines.
void checkRender (int mode, int channels, double seconds, GridCase g, bool formants, int lifter)
{
    SCOPED_TRACE (::testing::Message() << "mode " << mode << " channels " << channels << " stretch " << g.stretch
                                       << " pitch " << g.pitch << " formants " << formants << " lifter " << lifter);
    const double f0 = 150.0;
    int lead = 0, body = 0;
    const auto x = burst (channels, seconds, f0, lead, body);
    auto e = makeEngine (mode, channels);
    ASSERT_NE (e, nullptr);
    protest::RenderSettings s;
    s.stretch = g.stretch;
    s.pitch = g.pitch;
    s.formantPreservation = formants;
    s.lifterLength = lifter;
    // Silence is stretched along with the tone: half a second of tone makes 44100 input frames,
    // and 88200 at stretch 2.
    s.outputFrames = static_cast<long long> (static_cast<float> (x[0].size()) * g.stretch);
    const auto r = protest::renderLikePlugin (*e, x, s);

    // Rounded up, as the last block may be needed only in part: 88200 frames in blocks of 1024
    // take 87.
    const long long expectedBlocks = (s.outputFrames + s.blockSize - 1) / s.blockSize;
    EXPECT_EQ (r.calls, expectedBlocks);
    EXPECT_EQ (r.fullBlocks, r.calls);
    for (const auto& ch : r.channels)
    {
        ASSERT_EQ (static_cast<long long> (ch.size()), s.outputFrames);
        ASSERT_TRUE (protest::allFinite (ch));
    }

    // The sound must end where the clip's end lands on the output timeline, within one hop
    // (the vocoder spreads the attack, so the start is not a fair measure of the length).
    // One vocoder hop lands on the output stretched, and lengthened by 1 / pitch when the
    // resampler lowers the pitch.
    const auto& y = r.channels[0];
    // The edge detector is given one period of the tone, 294 frames on the input. The output's
    // period follows the pitch, so at pitch 2 it is 147.
    const auto inEdges = protest::soundingEdges (x[0], static_cast<int> (rate / f0));
    const auto outEdges = protest::soundingEdges (y, static_cast<int> (rate / (f0 * g.pitch)));
    // Above a combined factor of 6 a cascade synthesises every analysis frame several
    // times, which spreads the end of a sound over two hops.
    const double cascade = g.stretch * g.pitch > 6.0f ? 2.0 : 1.0;
    // Stretch 2 with pitch 0.5 allows 512 x 2 / 0.5 = 2048 frames; stretch 0.5 with pitch 2 stays
    // at 512; stretch 4 with pitch 4 has a product of 16 and allows 512 x 4 x 2 = 4096.
    const double hop = 512.0 * std::max (1.0f, g.stretch) / std::min (1.0f, g.pitch) * cascade;
    EXPECT_NEAR (outEdges.second, inEdges.second * g.stretch, hop) << "end of the sound";

    const int outLead = static_cast<int> (lead * g.stretch), outBody = static_cast<int> (body * g.stretch);
    // Measured over the middle half of the tone, away from its edges. The input is measured as
    // well, so an error of the estimator common to both does not count against the engine.
    const double inF0 = protest::estimateF0 (x[0].data(), lead + body / 4, body / 2, rate, 60.0, 600.0);
    // At most one second is analysed, however long the render. The search range of 0.7 to 1.4
    // times the expected pitch keeps out both neighbouring octaves.
    const double outF0 = protest::estimateF0 (y.data(), outLead + outBody / 4, std::min (outBody / 2, 44100), rate,
                                              f0 * g.pitch * 0.7, f0 * g.pitch * 1.4);
    // Compared with the pitch the engine reports as in use, which can differ from the one
    // requested.
    EXPECT_NEAR (protest::cents (outF0, inF0 * r.pitchInUse), 0.0, 5.0) << "f0 " << outF0;
    std::printf ("mode %d ch %d stretch %.2f pitch %.2f: end error %.0f, start error %.0f, f0 error %.2f cents\n", mode,
                 channels, g.stretch, g.pitch, outEdges.second - inEdges.second * g.stretch,
                 outEdges.first - inEdges.first * g.stretch, protest::cents (outF0, inF0 * r.pitchInUse));
}
} // namespace

TEST (EngineFactory, ArgumentsAreCheckedInOrder)
{
    struct Case
    {
        int block, channels;
        float rate;
        float minC;
        EngineStatus expected;
    };
    // NaN fails each ordered comparison, so a plain test for too low or too high would let it
    // through; the factory has to refuse it as well.
    const float nan = std::nanf ("");
    // Values sit just outside the limits where there is one: 1025 frames, 7999 and 384001 Hz, 49
    // channels. The row with all four arguments wrong settles the order: InvalidArgument shows
    // that neither the rate nor the channel count was checked first.
    const Case cases[] = {
        { 1025, 2, 48000.0f, 0.05625f, EngineStatus::InvalidArgument },
        { 512, 2, 7999.0f, 0.05625f, EngineStatus::SampleRateOutOfRange },
        { 512, 2, 384001.0f, 0.05625f, EngineStatus::SampleRateOutOfRange },
        { 512, 2, nan, 0.05625f, EngineStatus::SampleRateOutOfRange },
        { 512, 0, 48000.0f, 0.05625f, EngineStatus::ChannelCountOutOfRange },
        { 512, 49, 48000.0f, 0.05625f, EngineStatus::ChannelCountOutOfRange },
        { 512, 2, 48000.0f, 0.0f, EngineStatus::InvalidArgument },
        { 512, 2, 48000.0f, nan, EngineStatus::InvalidArgument },
        { 1025, 0, 7999.0f, 0.0f, EngineStatus::InvalidArgument },
        { 0, 2, 48000.0f, 0.05625f, EngineStatus::InvalidArgument },
        { 512, 2, 8000.0f, 0.001f, EngineStatus::InvalidArgument },  // hop of 0 frames at that factor
    };
    for (const auto& c : cases)
        for (int mode : { 0, 4 })
        {
            // Starts as a non-null address, so the null expected below must have been written by
            // the factory on refusal.
            CPliventaProV3If* e = reinterpret_cast<CPliventaProV3If*> (&e);
            const EngineStatus s = CPliventaProV3If::createEngine (&e, c.block, c.channels, c.rate, mode, c.minC);
            // This row succeeds in mode 4, so the engine must be destroyed here and the checks for
            // refusal skipped.
            if (mode == 4 && c.minC == 0.001f)
            {
                // The monophonic engine has no hop to check.
                EXPECT_EQ (s, EngineStatus::Ok);
                CPliventaProV3If::destroyEngine (e);
                continue;
            }
            EXPECT_EQ (s, c.expected) << "block " << c.block << " channels " << c.channels << " rate " << c.rate;
            EXPECT_EQ (e, nullptr);
        }
    // Destroying null is reported as an error rather than passed over.
    EXPECT_EQ (CPliventaProV3If::destroyEngine (nullptr), EngineStatus::InvalidArgument);

    // The pitch-tracker mode builds the monophonic engine with its tracker.
    CPliventaProV3If* tracker = nullptr;
    EXPECT_EQ (CPliventaProV3If::createEngine (&tracker, 512, 1, 44100.0f, 3, 0.05625f), EngineStatus::Ok);
    ASSERT_NE (tracker, nullptr);
    CPliventaProV3If::destroyEngine (tracker);
}

// Mode 7 is included as a number with no core of its own: it gets the mobile core.
TEST (EngineFactory, EveryModeCreatesRunsAndDestroys)
{
    for (int mode : { 0, 1, 2, 4, 7 })
    {
        SCOPED_TRACE (mode);
        auto e = makeEngine (mode, 2, 256);
        ASSERT_NE (e, nullptr);
        float pitch = 1.0f;
        EXPECT_EQ (e->setFactorsAdjustingPitch (1.0f, pitch, false), EngineStatus::Ok);
        // Sized for the largest request, so the count may change from block to block without the
        // buffers being too short. The second buffer takes its size from the first, which must
        // therefore be declared before it.
        std::vector<float> a (static_cast<size_t> (e->maxInputFramesRequired())), b (a.size()), oa (256), ob (256);
        float* in[2] = { a.data(), b.data() };
        float* out[2] = { oa.data(), ob.data() };
        // The required count is asked for again before each block, since processing can change it.
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ (e->process (in, e->inputFramesRequired(), out), EngineStatus::Ok);
    }
    // The upper limits themselves must be accepted: 1024 frames, 48 channels and 384 kHz together.
    // The pointer is used again for the next engine only after the first has been destroyed.
    CPliventaProV3If* big = nullptr;
    EXPECT_EQ (CPliventaProV3If::createEngine (&big, 1024, 48, 384000.0f, 4, minCombined), EngineStatus::Ok);
    EXPECT_EQ (CPliventaProV3If::destroyEngine (big), EngineStatus::Ok);
    EXPECT_EQ (CPliventaProV3If::createEngine (&big, 1024, 2, 384000.0f, 0, minCombined), EngineStatus::Ok);
    EXPECT_EQ (CPliventaProV3If::destroyEngine (big), EngineStatus::Ok);
}

// One frame too few is refused, and the full count is then accepted by the same engine, so a
// refusal must leave it usable.
TEST (ProEngine, TooLittleInputIsRefused)
{
    auto e = makeEngine (0, 1, 512);
    float pitch = 1.0f;
    e->setFactorsAdjustingPitch (1.0f, pitch, false);
    const int n = e->inputFramesRequired();
    ASSERT_GT (n, 0);
    std::vector<float> a (static_cast<size_t> (n)), o (512);
    float* in[1] = { a.data() };
    float* out[1] = { o.data() };
    EXPECT_EQ (e->process (in, n - 1, out), EngineStatus::InvalidArgument);
    EXPECT_EQ (e->process (in, n, out), EngineStatus::Ok);
}

// Factor changes that keep the output time: while the engine catches the output time up, its
// resampling step changes from hop to hop. The input count it asks for must still carry the
// whole block, for every core: given exactly that count, every block comes out. (Random
// schedules of both setters; these seeds once ran a block short of input.)
TEST (ProEngine, KeptOutputTimeBlocksAreServedByTheCountAskedFor)
{
    const auto tone = protest::harmonicTone (220.0, 1500000, rate);
    struct Case
    {
        int mode;
        unsigned seed;
    };
    // The seeds fix the generator's sequence, but how the distribution turns it into floats is up
    // to the standard library, so schedules may differ between platforms.
    for (const Case k : { Case { 0, 9 }, Case { 1, 19 }, Case { 2, 11 } })
    {
        SCOPED_TRACE (::testing::Message() << "mode " << k.mode << " seed " << k.seed);
        std::mt19937 rng (k.seed);
        // Drawn evenly on a logarithmic scale, so a factor between 0.5 and 1 is as likely as one
        // between 1 and 2.
        std::uniform_real_distribution<float> logFactor (std::log (0.3f), std::log (3.0f));
        auto e = makeEngine (k.mode, 1, 1024);
        ASSERT_NE (e, nullptr);
        std::vector<float> o (1024);
        float* out[1] = { o.data() };
        size_t pos = 0;
        float stretch = 1.0f, pitch = 1.0f;
        for (int block = 0; block < 80; ++block)
        {
            // About one block in four gets new factors. The draws share one generator, so adding,
            // removing or reordering one changes the rest of the schedule that the seed stands
            // for.
            if (rng() % 4 == 0)
            {
                stretch = std::exp (logFactor (rng));
                pitch = std::exp (logFactor (rng));
            }
            // Copies, because either setter may change the factor passed by reference. The
            // requested values stay as drawn, and adjustments do not add up from block to block.
            float s = stretch, p = pitch;
            // The first block has no earlier output time to keep, so the flag is set from the
            // second one on.
            const EngineStatus set = rng() % 2 != 0 ? e->setFactorsAdjustingPitch (stretch, p, block > 0)
                                                    : e->setFactorsAdjustingStretch (s, pitch, block > 0);
            ASSERT_EQ (set, EngineStatus::Ok);
            const int need = e->inputFramesRequired();
            ASSERT_GE (need, 0);
            // Stops the test before the iterators below could run past the end of the tone.
            ASSERT_LE (pos + static_cast<size_t> (need), tone.size());
            // A buffer of exactly the requested length, so the engine has no spare frames to draw
            // on.
            std::vector<float> in (tone.begin() + static_cast<long> (pos), tone.begin() + static_cast<long> (pos) + need);
            float* inPtr[1] = { in.data() };
            ASSERT_EQ (e->process (inPtr, need, out), EngineStatus::Ok)
                << "block " << block << " stretch " << stretch << " pitch " << pitch << " given " << need;
            pos += static_cast<size_t> (need);
        }
    }
}

// All three cases have a combined factor of 1, reached with neutral factors and from both sides.
// The last asks for a lifter length of 8, which the Pro core raises to 16.
TEST (ProEngine, PluginStyleRenderKeepsLengthAndPitch)
{
    checkRender (0, 2, 0.5, { 1.0f, 1.0f }, false, 128);
    checkRender (0, 2, 0.5, { 2.0f, 0.5f }, true, 128);
    checkRender (0, 2, 0.5, { 0.5f, 2.0f }, true, 8);
}

// Each channel carries its own content through the coupling, the vocoder and the resampler:
// a tone keeps its own frequency and level, and a silent channel stays silent.
TEST (ProEngine, ChannelsWithDifferentContentKeepTheirOwn)
{
    const float stretch = 1.5f, pitch = 1.26f;
    // The last channel is silent whatever its entry here: with two channels 771 Hz is not used,
    // and with three the final 0 only fills the place.
    const double tones[] = { 330.0, 771.0, 0.0 };
    for (int channels : { 2, 3 })
    {
        SCOPED_TRACE (channels);
        const int frames = static_cast<int> (1.0 * rate);
        std::vector<std::vector<float>> x (static_cast<size_t> (channels), std::vector<float> (static_cast<size_t> (frames), 0.0f));
        // Stereo: a tone and silence; three channels: two tones and silence.
        for (int c = 0; c + 1 < channels; ++c)
            for (int i = 0; i < frames; ++i)
                x[static_cast<size_t> (c)][static_cast<size_t> (i)] =
                    0.3f * static_cast<float> (std::sin (2.0 * M_PI * tones[c] * i / rate));
        auto e = makeEngine (0, channels);
        protest::RenderSettings s;
        s.stretch = stretch;
        s.pitch = pitch;
        s.outputFrames = static_cast<long long> (static_cast<float> (frames) * stretch);
        const auto r = protest::renderLikePlugin (*e, x, s);
        ASSERT_EQ (r.fullBlocks, r.calls);
        // The middle half of the render, clear of its start and end.
        const int start = static_cast<int> (s.outputFrames / 4), length = static_cast<int> (s.outputFrames / 2);
        for (int c = 0; c < channels; ++c)
        {
            const auto& y = r.channels[static_cast<size_t> (c)];
            if (c + 1 == channels)
            {
                double peak = 0.0;
                for (float v : y)
                    peak = std::max (peak, static_cast<double> (std::fabs (v)));
                // -120 dB is a peak of one millionth. The tiny addend keeps the logarithm finite
                // when the channel is exactly zero.
                EXPECT_LT (20.0 * std::log10 (peak + 1e-30), -120.0) << "silent channel " << c;
                continue;
            }
            const double want = tones[c] * r.pitchInUse;
            // The range of 10 % either way shuts out the other channel: at pitch 1.26 the tones
            // lie near 416 and 971 Hz.
            const double got = protest::estimateF0 (y.data(), start, length, rate, want * 0.9, want * 1.1);
            EXPECT_NEAR (protest::cents (got, want), 0.0, 5.0) << "channel " << c;
            double sum = 0.0;
            for (int i = start; i < start + length; ++i)
                sum += static_cast<double> (y[static_cast<size_t> (i)]) * y[static_cast<size_t> (i)];
            // The amplitude of a sine is the root of twice its mean square, which makes the result
            // comparable with the 0.3 that went in.
            const double level = std::sqrt (2.0 * sum / length);
            EXPECT_NEAR (20.0 * std::log10 (level / 0.3), 0.0, 1.0) << "channel " << c;
        }
    }
}

// Eight channels at a combined factor of 1.875. The lifter length of 512 is above the 256 that the
// Pro core allows at this rate.
TEST (ProEngine, EightChannels)
{
    checkRender (0, 8, 0.3, { 1.5f, 1.25f }, true, 512);
}

// The sizes of every part follow the sample-rate band: the same checks at 48 and 96 kHz.
TEST (ProAndLumoEngines, OtherSampleRates)
{
    for (float sampleRate : { 48000.0f, 96000.0f })
        for (int mode : { 0, 4 })
        {
            SCOPED_TRACE (::testing::Message() << "rate " << sampleRate << " mode " << mode);
            const int frames = static_cast<int> (0.6 * sampleRate);
            const auto x = protest::harmonicTone (200.0, frames, sampleRate);
            CPliventaProV3If* e = nullptr;
            ASSERT_EQ (CPliventaProV3If::createEngine (&e, 512, 1, sampleRate, mode, minCombined), EngineStatus::Ok);
            // Takes ownership only after creation is known to have succeeded; from here on an
            // early return also frees the engine.
            EnginePtr owner (e);
            protest::RenderSettings s;
            s.blockSize = 512;
            s.stretch = 1.5f;
            s.pitch = 1.25f;
            // Formant preservation is asked for in mode 0 only.
            s.formantPreservation = mode == 0;
            s.outputFrames = static_cast<long long> (frames * 1.5f);
            const auto r = protest::renderLikePlugin (*e, { x }, s);
            EXPECT_EQ (r.fullBlocks, r.calls);
            const auto& y = r.channels[0];
            ASSERT_TRUE (protest::allFinite (y));
            const int n = static_cast<int> (y.size());
            // Measured over the middle third. The expected pitch is about 250 Hz, and the range of
            // 150 to 400 Hz leaves out its octaves at 125 and 500.
            const double f0 = protest::estimateF0 (y.data(), n / 3, n / 3, sampleRate, 150.0, 400.0);
            EXPECT_NEAR (protest::cents (f0, 200.0 * r.pitchInUse), 0.0, 5.0);
        }
}

// The combined factor of 4 is below the cascade limit of 6, so the sound must end within a single
// hop of 512 x 2 = 1024 frames.
TEST (EfficientAndMobileEngines, LengthAndPitchAtStretchTwoPitchTwo)
{
    checkRender (1, 2, 0.5, { 2.0f, 2.0f }, false, 128);
    checkRender (2, 2, 0.5, { 2.0f, 2.0f }, false, 128);
}

class ProGrid : public ::testing::TestWithParam<GridCase> {};

// Formant preservation is on wherever the pitch is changed, and the lifter length differs between
// the two channel counts, so both settings are covered.
TEST_P (ProGrid, TenSecondsStereoAndEightChannels)
{
    for (int channels : { 2, 8 })
        checkRender (0, channels, 10.0, GetParam(), GetParam().pitch != 1.0f, channels == 2 ? 128 : 512);
}

// All 25 pairs of 0.25, 0.5, 1, 2 and 4, each rendered with two and with eight channels. The
// smallest product, 0.0625, is still above the creation minimum of 0.05625. The prefix keeps these
// long renders out of a normal run; --gtest_also_run_disabled_tests brings them in.
INSTANTIATE_TEST_SUITE_P (DISABLED_StretchAndPitch, ProGrid,
                          ::testing::Values (GridCase { 0.25f, 0.25f }, GridCase { 0.25f, 0.5f }, GridCase { 0.25f, 1.0f },
                                             GridCase { 0.25f, 2.0f }, GridCase { 0.25f, 4.0f }, GridCase { 0.5f, 0.25f },
                                             GridCase { 0.5f, 0.5f }, GridCase { 0.5f, 1.0f }, GridCase { 0.5f, 2.0f },
                                             GridCase { 0.5f, 4.0f }, GridCase { 1.0f, 0.25f }, GridCase { 1.0f, 0.5f },
                                             GridCase { 1.0f, 1.0f }, GridCase { 1.0f, 2.0f }, GridCase { 1.0f, 4.0f },
                                             GridCase { 2.0f, 0.25f }, GridCase { 2.0f, 0.5f }, GridCase { 2.0f, 1.0f },
                                             GridCase { 2.0f, 2.0f }, GridCase { 2.0f, 4.0f }, GridCase { 4.0f, 0.25f },
                                             GridCase { 4.0f, 0.5f }, GridCase { 4.0f, 1.0f }, GridCase { 4.0f, 2.0f },
                                             GridCase { 4.0f, 4.0f }));
