// The render road under bad audio and failing memory, through the whole host path in one
// process: samples that are no audio (not finite, or far beyond full scale) are zeroed and
// counted once per render, denormal input renders to finite output without touching the
// caller's floating-point state, and an allocation failing anywhere in the plug-in's render
// set-up is reported by the host with nothing leaked.
#include "FakeEngine.h"
#include "InProcessHost.h"
#include "host/RenderHost.h"
#include "platform/juce_aax/JuceAAX_Entry.h"
#include "plugin/processor/OfflineAudioProcessor.h"

#include "engine/foundation/EngineAllocation.h"

#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <cmath>
#include <limits>
#include <mutex>

using namespace pliventa::host;
using tevrak::pliventaAAX::EngineFactory;

namespace
{
// Each channel gets its own frequency: the phase step is 0.03 radians per frame times (c + 1), so
// channel 1 runs at twice the rate of channel 0. Mixed-up channels therefore show as differing
// samples.
Audio sineClip (int channels, std::int64_t frames, float amplitude = 0.5f)
{
    Audio clip;
    clip.sampleRate = 48000.0;
    for (int c = 0; c < channels; ++c)
    {
        std::vector<float> x (static_cast<std::size_t> (frames));
        for (std::int64_t i = 0; i < frames; ++i)
            x[static_cast<std::size_t> (i)] = amplitude * static_cast<float> (std::sin (0.03 * static_cast<double> (i) * (c + 1)));
        clip.channels.push_back (std::move (x));
    }
    return clip;
}

bool allFinite (const Audio& a)
{
    for (const auto& c : a.channels)
        for (float s : c)
            if (! std::isfinite (s))
                return false;
    return true;
}

/// Collects the plug-in's log lines while alive.
class LogCapture : public juce::Logger
{
public:
    // Registers the object as JUCE's process-wide logger. The destructor sets none rather than
    // putting an earlier one back, so keep one capture alive at a time.
    LogCapture() { juce::Logger::setCurrentLogger (this); }
    ~LogCapture() override { juce::Logger::setCurrentLogger (nullptr); }
    std::vector<std::string> linesContaining (const std::string& text)
    {
        // Returns copies of the matching lines, so the caller can go on reading them after the
        // lock is released while further messages arrive.
        const std::lock_guard<std::mutex> lock (mutex);
        std::vector<std::string> found;
        for (const auto& l : lines)
            if (l.find (text) != std::string::npos)
                found.push_back (l);
        return found;
    }

private:
    void logMessage (const juce::String& message) override
    {
        const std::lock_guard<std::mutex> lock (mutex);
        lines.push_back (message.toStdString());
    }
    std::mutex mutex;
    std::vector<std::string> lines;
};

/// Engine allocation hooks that fail every n-th call (or only call k), counting live blocks.
class FailingAllocations
{
public:
    // Passing 0 switches a rule off: `every` is tested for being positive, and `only` is compared
    // with a call number that starts at 1. With (0, 0) nothing fails and the object just counts.
    FailingAllocations (int every, int only)
    {
        // The shared counters are reset before the hooks go in, so the first call through them is
        // number 1 and nothing carries over from an earlier instance.
        state() = { every, only, 0, 0 };
        previous = setAllocatorHooks ({ allocate, reallocate, release });
    }
    ~FailingAllocations() { setAllocatorHooks (previous); }
    int calls() const { return state().calls; }
    int liveBlocks() const { return state().live; }

private:
    struct State
    {
        int every, only, calls, live;
    };
    // The hooks are static functions with no object to refer to, so their counters live in one
    // static. Two instances alive together would share and reset the same counts.
    static State& state()
    {
        static State s {};
        return s;
    }
    static bool failNow()
    {
        // Counts before deciding, so numbering starts at 1 and failed calls count too. With every
        // = 3, calls 3, 6 and 9 fail; with only = 5, just the fifth does.
        const int n = ++state().calls;
        return (state().every > 0 && n % state().every == 0) || n == state().only;
    }
    static void* allocate (std::size_t bytes, std::size_t alignment)
    {
        if (failNow())
            return nullptr;
        void* p = defaultAllocatorHooks().allocate (bytes, alignment);
        state().live += p != nullptr ? 1 : 0;
        return p;
    }
    // A refused call returns null before the default hook is reached, so the old block stays valid
    // and stays counted.
    static void* reallocate (void* p, std::size_t bytes, std::size_t alignment)
    {
        if (failNow())
            return nullptr;
        void* q = defaultAllocatorHooks().reallocate (p, bytes, alignment);
        // Only growing from null creates a new block. Resizing an existing one leaves the live
        // count as it was.
        state().live += (q != nullptr && p == nullptr) ? 1 : 0;
        return q;
    }
    static void release (const void* p)
    {
        // Releasing null is not counted, otherwise it would cancel out a block that is still held.
        state().live -= p != nullptr ? 1 : 0;
        defaultAllocatorHooks().free (p);
    }
    AllocatorHooks previous;
};
} // namespace

// Registered during static initialisation, so it is in place before the tests run. GoogleTest
// takes ownership of the environment; the pointer must not be deleted.
const auto* const frameworkForAllTests = ::testing::AddGlobalTestEnvironment (new plv_test::FrameworkForAllTests);

TEST (RenderPath, UnusableInputIsZeroedAndReportedOncePerRender)
{
    plv_test::useFakeEngine ({ 9, 500, 1.0f });
    Audio clip = sineClip (2, 20000);
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // Not finite, or far beyond any audio level: replaced and counted. Hot float audio stays.
    struct Spoil
    {
        int channel;
        std::size_t frame;
        float value;
        bool replaced;
    };
    // Seven entries are to be replaced. 65536 stays while 65537 goes, which pins the limit from
    // both sides, and frames 0 and 19999 are the first and last of the clip.
    const Spoil spoiled[] = { { 0, 0, nan, true },          { 1, 777, inf, true },     { 0, 12345, -inf, true },
                              { 1, 19999, nan, true },      { 0, 3000, 1.0e22f, true }, { 1, 4000, -3.0e38f, true },
                              { 0, 5000, 65537.0f, true },  { 1, 6000, 65536.0f, false }, { 0, 7000, -40.0f, false } };
    // Copied before spoiling, so it differs from the input only where a sample is replaced by 0.
    Audio expected = clip;
    for (const auto& s : spoiled)
    {
        clip.channels[static_cast<std::size_t> (s.channel)][s.frame] = s.value;
        expected.channels[static_cast<std::size_t> (s.channel)][s.frame] = s.replaced ? 0.0f : s.value;
    }

    const std::string report = "non-finite or out-of-range input samples replaced by 0";
    LogCapture log;
    for (int pass = 1; pass <= 2; ++pass)
    {
        RenderRequest request;
        request.windowSize = 700;
        // Each pass uses another seed, yet must give the same samples and the same count.
        request.randomWindowSeed = static_cast<std::uint32_t> (pass);
        const RenderOutcome outcome = render (plv_test::pluginDescription(), clip, request);
        ASSERT_TRUE (outcome.ok) << outcome.error;
        // An exact comparison, which works because `expected` holds no NaN; a NaN would compare
        // unequal even to itself.
        EXPECT_EQ (outcome.output.channels, expected.channels);
        const auto lines = log.linesContaining (report);
        // The capture outlives both passes, so its lines add up: one after the first render, two
        // after the second, although seven samples were replaced in each.
        ASSERT_EQ (lines.size(), static_cast<std::size_t> (pass));
        EXPECT_NE (lines.back().find (": 7"), std::string::npos) << lines.back();
        // The host hears the count too, to tell the user.
        EXPECT_EQ (outcome.inputSamplesReplaced, 7);
    }

    // A clean render has nothing to report.
    const RenderOutcome clean = render (plv_test::pluginDescription(), expected, {});
    ASSERT_TRUE (clean.ok) << clean.error;
    EXPECT_EQ (clean.inputSamplesReplaced, 0);
    // Still the two lines from the loop above; the clean render added none.
    EXPECT_EQ (log.linesContaining (report).size(), 2u);
}

#if PLV_HAVE_ENGINE
class RealEngineRobustness : public ::testing::TestWithParam<bool>
{
protected:
    // The current factory outlasts a single test, so the standard one is set before each of these.
    void SetUp() override { EngineFactory::setCurrent (EngineFactory::standard()); }
};

TEST_P (RealEngineRobustness, UnusableAndDenormalInputRenderToFiniteOutput)
{
    Audio clip = sineClip (2, 24000);
    // 1.0e-40 is below the smallest normal float, about 1.18e-38, so these samples are denormal
    // but not zero.
    for (std::size_t i = 6000; i < 18000; ++i)
        clip.channels[0][i] = (i % 2 == 0 ? 1.0f : -1.0f) * 1.0e-40f; // a long denormal stretch
    clip.channels[1][100] = std::numeric_limits<float>::quiet_NaN();
    clip.channels[1][9000] = std::numeric_limits<float>::infinity();
    clip.channels[1][12000] = 1.0e30f;

    RenderRequest request;
    request.stretch = 1.37;
    request.pitch = 0.89;
    request.dialogueMode = GetParam();
    // This reads the whole SSE control and status register, including the sticky exception flags.
    // Keep other floating-point work out from between the two reads, as it could set a flag and
    // fail the comparison.
    const unsigned before = _mm_getcsr();
    const RenderOutcome outcome = render (plv_test::pluginDescription(), clip, request);
    EXPECT_EQ (_mm_getcsr(), before) << "the caller's floating-point state changed";
    ASSERT_TRUE (outcome.ok) << outcome.error;
    // 1.37f is slightly above 1.37, so the product is just over 32880 and the cast cuts it to
    // 32880.
    EXPECT_EQ (outcome.output.numFrames(), static_cast<std::int64_t> (24000.0 * static_cast<double> (1.37f)));
    EXPECT_TRUE (allFinite (outcome.output));
    // The spoiled samples did not silence the rest: the second channel still carries the sine.
    float peak = 0.0f;
    // At this stretch, output frames 20000 to 29999 come from about input frames 14600 to 21900,
    // after the last spoiled sample at 12000.
    for (std::size_t i = 20000; i < 30000; ++i)
        peak = std::max (peak, std::abs (outcome.output.channels[1][i]));
    EXPECT_GT (peak, 0.2f);
}

TEST_P (RealEngineRobustness, AllocationFailuresDuringPreRenderAreReportedAndLeaveNothing)
{
    const Audio clip = sineClip (2, 4000);
    RenderRequest request;
    request.stretch = 1.37;
    request.dialogueMode = GetParam();
    int total = 0;
    {
        // A run without failures learns how many allocation calls a render makes. The block ends
        // before the failing runs, so the hooks and their shared counters are free again.
        FailingAllocations counting (0, 0);
        const RenderOutcome outcome = render (plv_test::pluginDescription(), clip, request);
        ASSERT_TRUE (outcome.ok) << outcome.error;
        total = counting.calls();
        EXPECT_EQ (counting.liveBlocks(), 0);
    }
    // With no calls counted, the failure runs below would have nothing to refuse.
    ASSERT_GT (total, 0);

    auto expectCleanFailure = [&] (int every, int only) {
        FailingAllocations failing (every, only);
        const RenderOutcome outcome = render (plv_test::pluginDescription(), clip, request);
        EXPECT_FALSE (outcome.ok) << "every " << every << ", only " << only << " of " << total;
        // Either the engine could not be made, or what the render needs around it.
        EXPECT_TRUE (outcome.error.find ("could not make its time-stretch engine") != std::string::npos
                     || outcome.error.find ("PreRender failed: out of memory") != std::string::npos)
            << "every " << every << ", only " << only << ": " << outcome.error;
        EXPECT_EQ (failing.liveBlocks(), 0) << "every " << every << ", only " << only;
    };
    // The first refusal comes at call number `every`, so a value above the total would refuse
    // nothing and the render would succeed.
    for (int every : { 1, 2, 3, 7, 50 })
        if (every <= total)
            expectCleanFailure (every, 0);
    // Samples about twenty positions. For a total of 100 the step is 5, giving calls 1, 6, 11 up
    // to 96; below 40 the step is 1 and each call is tried.
    for (int only = 1; only <= total; only += std::max (1, total / 20))
        expectCleanFailure (0, only);
    // The stepping can miss the last call, as it does with 100, so that one is tried explicitly.
    // This relies on each render making the same number of calls as the counting run.
    expectCleanFailure (0, total);

    // And the next render, with memory back, works.
    const RenderOutcome after = render (plv_test::pluginDescription(), clip, request);
    EXPECT_TRUE (after.ok) << after.error;
}

INSTANTIATE_TEST_SUITE_P (BothModes, RealEngineRobustness, ::testing::Values (false, true),
                          [] (const auto& info) { return info.param ? "Dialogue" : "General"; });
#endif
