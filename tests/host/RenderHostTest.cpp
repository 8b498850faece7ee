// The whole host path in one process, against the pass-through engine: host → format
// interfaces → the framework's effect-parameters object → host processor → offline processor.
#include "FakeEngine.h"
#include "InProcessHost.h"
#include "host/RenderHost.h"
#include "platform/aax/AAX_CHostProcessor.h"
#include "platform/juce_aax/JuceAAX_Entry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace pliventa::host;

namespace
{
// Samples count upwards from 1, with the sign flipped on odd channels and half the channel number
// added: frame 0 is 1 on channel 0, -0.5 on channel 1 and 2 on channel 2. A lost, repeated or
// shifted frame therefore changes the values. The count wraps at 100000, where float still holds
// halves exactly, so tests may compare with ==.
Audio numberedClip (int channels, std::int64_t frames, double rate = 48000.0)
{
    Audio clip;
    clip.sampleRate = rate;
    for (int c = 0; c < channels; ++c)
    {
        std::vector<float> samples (static_cast<std::size_t> (frames));
        for (std::int64_t i = 0; i < frames; ++i)
            samples[static_cast<std::size_t> (i)] = static_cast<float> ((i % 100000) + 1) * (c % 2 == 0 ? 1.0f : -1.0f) + 0.5f * static_cast<float> (c);
        clip.channels.push_back (std::move (samples));
    }
    return clip;
}
} // namespace

const auto* const frameworkForAllTests = ::testing::AddGlobalTestEnvironment (new plv_test::FrameworkForAllTests);

class RenderHostTest : public ::testing::Test
{
protected:
    void SetUp() override { plv_test::useFakeEngine ({ 5, 700, 1.0f }); }
};

TEST_F (RenderHostTest, PassThroughWithRandomWindowsIsBitExact)
{
    struct Case { int channels; std::int64_t frames; int window; std::uint32_t seed; };
    // Among these are a clip shorter than its window (7 frames, window 17), windows of a single
    // frame, and eight channels. The seed differs per row, so the window sizes are not drawn
    // alike.
    const Case cases[] = { { 1, 50000, 1024, 1 }, { 2, 33333, 4096, 2 }, { 8, 20000, 300, 3 }, { 3, 7, 17, 4 }, { 2, 12345, 1, 5 } };
    for (const auto& c : cases)
    {
        const Audio clip = numberedClip (c.channels, c.frames);
        RenderRequest request;
        request.windowSize = c.window;
        request.randomWindowSeed = c.seed;
        const RenderOutcome outcome = render (plv_test::pluginDescription(), clip, request);
        ASSERT_TRUE (outcome.ok) << outcome.error;
        EXPECT_EQ (outcome.output.numFrames(), c.frames);
        // With a seed set, windowSize is the upper bound of the random sizes, and no window may
        // exceed it.
        EXPECT_LE (outcome.largestWindowWritten, c.window);
        for (int ch = 0; ch < c.channels; ++ch)
            EXPECT_EQ (outcome.output.channels[static_cast<std::size_t> (ch)], clip.channels[static_cast<std::size_t> (ch)])
                << "channels " << c.channels << " channel " << ch;
    }
}

// The product is taken with the stretch as a float and rounded to the nearest frame, halves
// upwards: 997 x 1.5 = 1495.5 gives 1496. One frame at 0.25 gives 0, which render() still reports
// as ok, while renderFile refuses to write such a result.
TEST_F (RenderHostTest, OutputLengthFollowsTheBoundsFormula)
{
    for (const std::int64_t frames : { std::int64_t (1), std::int64_t (997), std::int64_t (100003) })
        for (const double stretch : { 0.25, 1.0, 1.5, 2.7, 4.0 })
        {
            RenderRequest request;
            request.stretch = stretch;
            const RenderOutcome outcome = render (plv_test::pluginDescription(), numberedClip (1, frames), request);
            ASSERT_TRUE (outcome.ok) << outcome.error;
            // The factor goes through float on purpose, since that is the precision the plug-in's
            // length is worked out in; 2.7 becomes about 2.70000005 here.
            const auto expected = std::llround (static_cast<double> (frames) * static_cast<double> (static_cast<float> (stretch)));
            // The length the host expected and the length it received are checked apart, so an
            // error in one cannot hide behind the other.
            EXPECT_EQ (outcome.expectedLength, expected) << frames << " x " << stretch;
            EXPECT_EQ (outcome.output.numFrames(), expected) << frames << " x " << stretch;
        }
}

TEST_F (RenderHostTest, TCERendersHitTheTargetExactly)
{
    // A fixed seed, so a failing pair of lengths comes back on the next run.
    std::mt19937 random (3);
    for (int i = 0; i < 12; ++i)
    {
        const std::int64_t source = std::uniform_int_distribution<std::int64_t> (1000, 60000) (random);
        // The ratios keep clear of the 0.25 and 4 limits. Cutting off the fraction lowers a ratio
        // by less than 1/1000 at the shortest source, so 0.26 cannot slip below 0.25.
        const auto target = static_cast<std::int64_t> (static_cast<double> (source) * std::uniform_real_distribution<double> (0.26, 3.9) (random));
        RenderRequest request;
        request.targetLength = target;
        const RenderOutcome outcome = render (plv_test::pluginDescription(), numberedClip (2, source), request);
        ASSERT_TRUE (outcome.ok) << outcome.error;
        EXPECT_EQ (outcome.output.numFrames(), target) << source << " -> " << target;
    }
}

TEST_F (RenderHostTest, FailuresAreReportedNotRendered)
{
    RenderRequest request;
    const RenderOutcome lowRate = render (plv_test::pluginDescription(), numberedClip (1, 1000, 4000.0), request);
    EXPECT_FALSE (lowRate.ok);
    EXPECT_NE (lowRate.error.find ("engine"), std::string::npos) << lowRate.error;

    // The clip is back at its normal rate, so the window of no frames is the only thing left to
    // refuse.
    request.windowSize = 0;
    EXPECT_FALSE (render (plv_test::pluginDescription(), numberedClip (1, 1000), request).ok);

    RenderRequest badChunk;
    // A target of 0 is passed on as a length, not taken as "no target set"; the error about the
    // chunk shows that it got that far.
    badChunk.targetLength = 0;
    const RenderOutcome tce = render (plv_test::pluginDescription(), numberedClip (1, 1000), badChunk);
    EXPECT_FALSE (tce.ok);
    EXPECT_NE (tce.error.find ("malformed chunk"), std::string::npos) << tce.error;
}

namespace
{
/// A plug-in that stalls: every window it takes no input (or reads the same place again)
/// and produces nothing.
struct StallingHostProcessor : AAX_CHostProcessor
{
    // Reports success with a window of zero frames, so no error code ends the render; the host has
    // to notice by itself that nothing moves.
    AAX_Result RenderAudio (float* const* inputs, std::int32_t channels, float* const*, std::int32_t,
                            std::int32_t* ioWindowSize) override
    {
        ++calls;
        // Asks for position 0 on each call. The host sees reads taking place, but after the first
        // one the position no longer changes.
        if (readsTheSamePlace)
            GetAudio (inputs, channels, 0, ioWindowSize);
        *ioWindowSize = 0;
        return AAX_SUCCESS;
    }
    // Static because the host makes the processor through the factory and the test never holds the
    // object. The values outlive a render, so they are set again before each one.
    static inline bool readsTheSamePlace = false;
    static inline int calls = 0;
};

AAX_IHostProcessor* createStallingHostProcessor() { return new StallingHostProcessor(); }
} // namespace

TEST_F (RenderHostTest, APluginThatStallsEndsTheRenderWithAnError)
{
    // A copy with only the host-processor factory swapped; the plug-in's other registered
    // factories stay, so the rest of the host path runs as usual.
    EffectDescription stalling = plv_test::pluginDescription();
    for (auto& f : stalling.factories)
        if (f.procID == AAX_ProcID_HostProcessor)
            f.function = reinterpret_cast<void*> (&createStallingHostProcessor);
    for (const bool reads : { false, true })
    {
        StallingHostProcessor::readsTheSamePlace = reads;
        StallingHostProcessor::calls = 0;
        RenderRequest request;
        request.stalledWindowLimit = 50;
        const RenderOutcome outcome = render (stalling, numberedClip (1, 10000), request);
        EXPECT_FALSE (outcome.ok);
        EXPECT_NE (outcome.error.find ("the plug-in made no progress in 50 windows in a row"), std::string::npos) << outcome.error;
        EXPECT_NE (outcome.error.find ("after 0 of 10000 frames"), std::string::npos) << outcome.error;
        // Its first read is a move from nowhere; from then on nothing moves.
        EXPECT_EQ (StallingHostProcessor::calls, reads ? 51 : 50);
    }
    // The default limit is bounded too.
    StallingHostProcessor::readsTheSamePlace = false;
    StallingHostProcessor::calls = 0;
    const RenderOutcome outcome = render (stalling, numberedClip (1, 10000), {});
    EXPECT_FALSE (outcome.ok);
    // Compared with the limit of a default request, not a number written here, so the test follows
    // a change of that default.
    EXPECT_EQ (StallingHostProcessor::calls, RenderRequest().stalledWindowLimit);
}

// No fixture: the description is only read and nothing is rendered, so no engine has to be
// installed.
TEST (RenderHostDescription, ListsWhatThePluginRegistered)
{
    const auto text = plv_test::pluginDescription().describe();
    for (const char* expected : { "pliventaAAX2", "plivnta", "tevrak", "'Tvrk'", "'pliv'", "'tpAS'", "304 = 1", "2.3.1", "1 0 3" })
        EXPECT_NE (text.find (expected), std::string::npos) << expected << "\n" << text;
}
