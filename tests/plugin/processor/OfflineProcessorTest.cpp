/*
 * Tests the offline processor directly, without the host layer: output bounds, the settings that
 * reach the engine, how the engine is made and replaced, and the loop that moves samples through
 * it. Parameters are set on the shared `processor`; makeOffline then prepares an engine, and
 * processBlock passes the current settings on to it, where the fake engine logs them. processBlock
 * works in place: it overwrites the window with output and reports the frames rendered in
 * info.numSamples and the input frames taken in `consumed`. The fake engine has to be installed
 * before prepareToPlay, where the engine is made.
 */
#include "FakeEngine.h"
#include "plugin/processor/OfflineAudioProcessor.h"
#include "plugin/processor/PluginProcessor.h"
#include "plugin/processor/support/PluginProcessorSuite.h"

#include <gtest/gtest.h>

#include <random>

using namespace tevrak::pliventaAAX;
using plv_test::deliverAsyncUpdates;

namespace
{
/// A clip of `frames` frames per channel whose every sample is distinct.
std::vector<std::vector<float>> numberedClip (int channels, int frames)
{
    std::vector<std::vector<float>> clip (static_cast<std::size_t> (channels), std::vector<float> (static_cast<std::size_t> (frames)));
    // Values run 1, 2, 3 and so on, with 0.25 more for each further channel, so frame 0 is 1.0 in
    // channel 0 and 1.25 in channel 1. No value is 0, which keeps the clip apart from the silence
    // fed in after it, and at the lengths used here floats hold them exactly.
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
            clip[static_cast<std::size_t> (c)][static_cast<std::size_t> (i)] = static_cast<float> (i + 1) + 0.25f * static_cast<float> (c);
    return clip;
}
} // namespace

class OfflineProcessorTest : public plv_test::PluginProcessorSuite
{
protected:
    void SetUp() override
    {
        PluginProcessorSuite::SetUp();
        processor->setRateAndBufferSizeDetails (48000.0, 1024);
        plv_test::useFakeEngine();
    }

    // Makes a prepared offline processor as the concrete type, whose engine status and sizes the
    // tests ask for; ownership passes from the returned pointer to `result`. Windows over 1024 are
    // cut to 1024, so the block handed to prepareToPlay stays within that.
    std::unique_ptr<PluginOfflineAudioProcessor> makeOffline (int channels, double rate, int window)
    {
        auto offline = createOfflineAudioProcessor (processor);
        auto* plugin = dynamic_cast<PluginOfflineAudioProcessor*> (offline.release());
        std::unique_ptr<PluginOfflineAudioProcessor> result (plugin);
        // Channel count and rate go in before prepareToPlay, since that is where the engine is
        // made for them.
        result->m_iNumInputChannels = channels;
        result->m_dSampleRate = rate;
        result->prepareToPlay (rate, std::min (window, 1024));
        return result;
    }

    /// One mono window of silence through the processor (the engine sees its settings then).
    static void processSilentWindow (PluginOfflineAudioProcessor& offline, int length)
    {
        // The buffer only refers to `window` and does not copy it, so the vector has to live until
        // processBlock returns. The counts of frames consumed and rendered are ignored here.
        std::vector<float> window (static_cast<std::size_t> (length), 0.0f);
        float* channels[] = { window.data() };
        juce::AudioBuffer<float> buffer (channels, 1, length);
        juce::AudioSourceChannelInfo info (&buffer, 0, length);
        int consumed = 0;
        offline.processBlock (info, consumed);
    }

    // Takes the value in the parameter's own units, not the normalised 0 to 1. The name must match
    // exactly.
    void setReal (const char* name, float value) { processor->findParameter (name)->setRealValueNotifyingHost (value); }
};

TEST_F (OfflineProcessorTest, OnlyThePluginProcessorGetsAnOfflineProcessor)
{
    juce::AudioProcessorGraph other; // a framework processor of another kind
    EXPECT_EQ (createOfflineAudioProcessor (&other), nullptr);
    EXPECT_EQ (createOfflineAudioProcessor (nullptr), nullptr);
    EXPECT_NE (createOfflineAudioProcessor (processor), nullptr);
}

TEST_F (OfflineProcessorTest, OutputBoundsAreTheStretchedLengthToTheNearestFrame)
{
    // 0.7, 1.9 and 3.3 are held as floats just below those values: the product falls a hair
    // short of the whole number a user expects, and rounding still lands on it.
    struct Case { std::int64_t start, end; float stretch; std::int64_t dstEnd; };
    // Only the length is scaled, then added to the start: 1000 to 49000 at 2 ends at 1000 + 96000
    // = 97000. A half rounds up, 100001 x 1.5 = 150001.5 to 150002, and an empty range stays
    // empty. 16777217 is 2^24 + 1, the first whole number a float cannot hold, so the lengths must
    // not pass through float.
    const Case cases[] = {
        { 0, 48000, 2.0f, 96000 },           { 0, 48000, 0.25f, 12000 },      { 1000, 49000, 2.0f, 97000 },
        { 0, 16777217, 1.0f, 16777217 },     { 0, 123456789, 1.0f, 123456789 }, { 5, 5, 3.0f, 5 },
        { 0, 100001, 1.5f, 150002 },         { 0, 100000, 0.7f, 70000 },      { 0, 100000, 1.9f, 190000 },
        { 0, 100000, 3.3f, 330000 },         { 0, 100003, 0.7f, 70002 },
    };
    auto offline = createOfflineAudioProcessor (processor);
    for (const auto& c : cases)
    {
        setReal ("Stretch", c.stretch);
        std::int64_t dstStart = -1, dstEnd = -1;
        offline->translateOutputBounds (c.start, c.end, dstStart, dstEnd);
        EXPECT_EQ (dstStart, c.start);
        EXPECT_EQ (dstEnd, c.dstEnd) << c.end << " x " << c.stretch;
    }
}

TEST_F (OfflineProcessorTest, TCEBoundsHitTheTargetExactly)
{
    auto offline = createOfflineAudioProcessor (processor);
    std::mt19937 random (7);
    for (int i = 0; i < 200; ++i)
    {
        // The ratios stay inside the range of Stretch, so none is clamped. A float ratio alone can
        // miss a target near 60 million x 3.99 by several frames; the exact result needs the
        // target that setTCELengths keeps.
        const std::int64_t source = std::uniform_int_distribution<std::int64_t> (1000, 60000000) (random);
        const double ratio = std::uniform_real_distribution<double> (0.26, 3.99) (random);
        const auto target = static_cast<std::int64_t> (static_cast<double> (source) * ratio);
        ASSERT_TRUE (processor->setTCELengths (static_cast<double> (source), static_cast<double> (target)));
        std::int64_t dstStart = 0, dstEnd = 0;
        offline->translateOutputBounds (0, source, dstStart, dstEnd);
        ASSERT_EQ (dstEnd, target) << source << " -> " << target;
    }
}

TEST_F (OfflineProcessorTest, ParametersReachTheEngine)
{
    struct Case { float voicing, pitch, formants; int lifter; float warp; };
    // Voicing sets the lifter length, from 8 at 0 to 512 at 1. The warp equals the pitch only at
    // full formant preservation; at 0.999 it is 1, as if preservation were off.
    const Case cases[] = { { 0.5f, 2.0f, 1.0f, 128, 2.0f }, { 0.0f, 2.0f, 0.0f, 8, 1.0f }, { 1.0f, 1.5f, 0.999f, 512, 1.0f },
                           { 0.02f, 0.5f, 1.0f, 8, 0.5f } };
    for (const auto& c : cases)
    {
        setReal ("Voicing", c.voicing);
        setReal ("Pitch", c.pitch);
        setReal ("FormantPreservation", c.formants);
        setReal ("Stretch", 1.25f);
        auto offline = makeOffline (1, 48000.0, 256);
        processSilentWindow (*offline, 256);
        const auto& log = plv_test::fakeEngineLog();
        EXPECT_EQ (log.lifterLength, c.lifter) << c.voicing;
        EXPECT_FLOAT_EQ (log.formantWarp, c.warp) << c.formants;
        EXPECT_FLOAT_EQ (log.pitch, c.pitch);
        EXPECT_FLOAT_EQ (log.stretch, 1.25f);
    }
    EXPECT_EQ (envelopeOrderFromVoicing (0.5f), 128);
    EXPECT_EQ (roundUpToPowerOfTwo (1000), 1024);
    EXPECT_EQ (roundUpToPowerOfTwo (1), 1);
}

TEST_F (OfflineProcessorTest, FormantWarpFollowsTheAdjustedPitch)
{
    // The same pitch and formant settings give a warp of 2 in ParametersReachTheEngine. Here the
    // fake engine's third setting of 0.5 halves the pitch to 1, and the warp must follow that
    // pitch rather than the one asked for.
    plv_test::useFakeEngine ({ 1, 300, 0.5f });
    setReal ("Pitch", 2.0f);
    setReal ("FormantPreservation", 1.0f);
    auto offline = makeOffline (1, 48000.0, 128);
    processSilentWindow (*offline, 128);
    EXPECT_FLOAT_EQ (plv_test::fakeEngineLog().formantWarp, 1.0f);
}

TEST_F (OfflineProcessorTest, ModeAndWindowChooseTheEngine)
{
    struct Case { float mode; int window; int engineMode; int block; int capacity; };
    // The fifo holds four blocks and one frame: 4 x 512 + 1 = 2049, 4 x 300 + 1 = 1201. Mode 0.7
    // still picks engine mode 0, although the plug-in processor counts 0.7 as 1 when it switches
    // formant preservation off.
    const Case cases[] = { { 1.0f, 512, 4, 512, 2049 }, { 0.0f, 4096, 0, 1024, 4097 }, { 0.7f, 300, 0, 300, 1201 } };
    for (const auto& c : cases)
    {
        setReal ("Mode", c.mode);
        auto offline = makeOffline (2, 44100.0, c.window);
        ASSERT_TRUE (offline->isReadyToRender());
        const auto& log = plv_test::fakeEngineLog();
        EXPECT_EQ (log.mode, c.engineMode);
        EXPECT_EQ (log.blockSize, c.block);
        EXPECT_EQ (log.channels, 2);
        EXPECT_FLOAT_EQ (log.sampleRate, 44100.0f);
        EXPECT_FLOAT_EQ (log.minCombinedFactor, 0.5f);
        EXPECT_EQ (offline->outputFifoCapacity(), c.capacity);
    }
}

TEST_F (OfflineProcessorTest, TheEngineIsSizedForTheRendersFactors)
{
    // Made for the smaller of stretch and stretch x pitch, with a little room below, and never
    // for less room than down to 0.5: most renders then share one small engine size.
    struct Case { float stretch, pitch, prepared; };
    // The prepared factor is 0.98 times the smaller of stretch and stretch x pitch, but at most
    // 0.5. At 0.3 and 4 the smaller is 0.3, giving 0.294; at 0.25 and 0.25 it is 0.0625, giving
    // 0.06125; at 1 and 1 the 0.98 is cut to 0.5.
    const Case cases[] = { { 1.0f, 1.0f, 0.5f },     { 4.0f, 4.0f, 0.5f },           { 4.0f, 0.25f, 0.5f },
                           { 0.5f, 1.0f, 0.49f },    { 1.0f, 0.5f, 0.49f },          { 0.3f, 4.0f, 0.294f },
                           { 0.25f, 0.25f, 0.06125f } };
    for (const auto& c : cases)
    {
        setReal ("Stretch", c.stretch);
        setReal ("Pitch", c.pitch);
        auto offline = makeOffline (1, 48000.0, 256);
        ASSERT_TRUE (offline->isReadyToRender());
        EXPECT_NEAR (plv_test::fakeEngineLog().minCombinedFactor, c.prepared, 1e-6f) << c.stretch << " x " << c.pitch;
        EXPECT_NEAR (offline->preparedCombinedFactor(), c.prepared, 1e-6f);
        processSilentWindow (*offline, 256);
        EXPECT_FLOAT_EQ (plv_test::fakeEngineLog().stretch, c.stretch);
        EXPECT_FLOAT_EQ (plv_test::fakeEngineLog().pitch, c.pitch);
    }
}

TEST_F (OfflineProcessorTest, FactorsBelowThePreparedRangeGetANewEngineOrStopTheRender)
{
    setReal ("Stretch", 1.0f);
    setReal ("Pitch", 1.0f);
    auto offline = makeOffline (1, 48000.0, 256);
    ASSERT_EQ (plv_test::fakeEngineLog().created, 1);

    // Lowered before the engine took any input: a new engine, made for the new factors.
    setReal ("Stretch", 0.25f);
    // The engine was prepared for 0.5, so a stretch of 0.25 is out of its range. The new engine is
    // made for 0.25 x 0.98 = 0.245.
    processSilentWindow (*offline, 256);
    // A reference, so the checks further down see what the engine logs later.
    const auto& log = plv_test::fakeEngineLog();
    EXPECT_EQ (log.created, 2);
    EXPECT_EQ (log.destroyed, 1);
    EXPECT_NEAR (log.minCombinedFactor, 0.245f, 1e-6f);
    EXPECT_FLOAT_EQ (log.stretch, 0.25f);
    ASSERT_TRUE (offline->isReadyToRender());

    // Raised again, then lowered below that once the engine holds input: the render cannot
    // go on at the factors asked for, and says so instead of rendering on at the old ones.
    setReal ("Stretch", 2.0f);
    processSilentWindow (*offline, 256);
    EXPECT_FLOAT_EQ (log.stretch, 2.0f);
    setReal ("Stretch", 0.5f);
    // Combined, 0.5 x 0.25 = 0.125, below the 0.245 that the second engine was made for.
    setReal ("Pitch", 0.25f);
    std::vector<float> window (256, 0.0f);
    float* channels[] = { window.data() };
    juce::AudioBuffer<float> buffer (channels, 1, 256);
    juce::AudioSourceChannelInfo info (&buffer, 0, 256);
    int consumed = -1;
    offline->processBlock (info, consumed);
    EXPECT_EQ (info.numSamples, 0);
    EXPECT_EQ (consumed, 0);
    EXPECT_EQ (log.created, 2);
    EXPECT_FLOAT_EQ (log.stretch, 2.0f);
    EXPECT_FLOAT_EQ (log.pitch, 1.0f);
    EXPECT_EQ (offline->lastEngineStatus(), EngineStatus::FactorRefused);
    EXPECT_FALSE (offline->isReadyToRender());
}

TEST_F (OfflineProcessorTest, PrepareRaisesAndReleaseLowersTheProcessingFlag)
{
    auto offline = makeOffline (1, 48000.0, 512);
    EXPECT_TRUE (processor->isProcessing());
    offline->releaseResources();
    EXPECT_FALSE (processor->isProcessing());
    offline->releaseResources(); // twice is harmless
    EXPECT_EQ (plv_test::fakeEngineLog().created, plv_test::fakeEngineLog().destroyed);
    offline->prepareToPlay (48000.0, 512);
    offline->prepareToPlay (48000.0, 512); // a fresh engine, the old one released
    // makeOffline made the first engine and each prepareToPlay one more. releaseResources
    // destroyed the first and the second prepareToPlay the second; the destructor takes the third.
    EXPECT_EQ (plv_test::fakeEngineLog().created, 3);
    EXPECT_EQ (plv_test::fakeEngineLog().destroyed, 2);
    offline.reset();
    EXPECT_FALSE (processor->isProcessing());
    EXPECT_EQ (plv_test::fakeEngineLog().destroyed, 3);
    auto unprepared = createOfflineAudioProcessor (processor);
    unprepared->releaseResources();
    deliverAsyncUpdates();
}

TEST_F (OfflineProcessorTest, AnEngineThatCannotBeMadeLeavesNothingToRender)
{
    auto offline = makeOffline (2, 7999.0, 512);
    EXPECT_FALSE (offline->isReadyToRender());
    EXPECT_EQ (offline->lastEngineStatus(), EngineStatus::SampleRateOutOfRange);
    EXPECT_FALSE (processor->isProcessing());

    std::vector<float> left (64, 1.0f), right (64, 2.0f);
    float* channels[] = { left.data(), right.data() };
    juce::AudioBuffer<float> buffer (channels, 2, 64);
    juce::AudioSourceChannelInfo info (&buffer, 0, 64);
    int consumed = -1;
    offline->processBlock (info, consumed);
    // With no engine at all, processBlock leaves `consumed`, the frame count and the samples as
    // they were, so a caller has to ask isReadyToRender and not rely on the counts. A refused
    // factor, by contrast, sets both counts to 0.
    EXPECT_EQ (consumed, -1);
    EXPECT_EQ (info.numSamples, 64);
    EXPECT_EQ (left[0], 1.0f);
}

// The render loop against a pass-through engine with a random demand, fed through host
// windows of random sizes held in buffers of exactly that size (AddressSanitizer catches a
// write past W): the input must come back bit for bit, nothing lost or duplicated.
TEST_F (OfflineProcessorTest, PassThroughWithRandomWindowsGivesTheInputBack)
{
    struct Case { int channels; int maxWindow; int jitter; std::uint32_t seed; };
    const Case cases[] = { { 1, 64, 0, 1 }, { 2, 1500, 300, 2 }, { 3, 700, 2000, 3 }, { 8, 2048, 50, 4 }, { 2, 5, 40, 5 } };
    for (const auto& c : cases)
    {
        plv_test::useFakeEngine ({ c.seed, c.jitter, 1.0f });
        const int clipFrames = 20000 + static_cast<int> (c.seed) * 777;
        const auto clip = numberedClip (c.channels, clipFrames);
        std::mt19937 random (c.seed);
        std::uniform_int_distribution<int> windows (1, c.maxWindow);
        auto offline = makeOffline (c.channels, 48000.0, windows (random));
        ASSERT_TRUE (offline->isReadyToRender());

        std::vector<std::vector<float>> rendered (static_cast<std::size_t> (c.channels));
        // Moves on by what was consumed, not by the window, so frames left over are offered again
        // in the next window.
        std::int64_t position = 0;
        int calls = 0;
        // The call limit ends a loop that makes no progress; `calls` then stands at 200000 and the
        // check after the loop fails with the state it got to.
        while (static_cast<int> (rendered[0].size()) < clipFrames && ++calls < 200000)
        {
            const int window = windows (random);
            std::vector<std::vector<float>> host (static_cast<std::size_t> (c.channels), std::vector<float> (static_cast<std::size_t> (window)));
            std::vector<float*> pointers;
            for (int ch = 0; ch < c.channels; ++ch)
            {
                for (int i = 0; i < window; ++i)
                {
                    const std::int64_t at = position + i;
                    // Past the clip's end the input is silence, to push out the frames still held
                    // inside the processor.
                    host[static_cast<std::size_t> (ch)][static_cast<std::size_t> (i)] = at < clipFrames ? clip[static_cast<std::size_t> (ch)][static_cast<std::size_t> (at)] : 0.0f;
                }
                pointers.push_back (host[static_cast<std::size_t> (ch)].data());
            }
            juce::AudioBuffer<float> buffer (pointers.data(), c.channels, window);
            juce::AudioSourceChannelInfo info (&buffer, 0, window);
            int consumed = 0;
            offline->processBlock (info, consumed);
            ASSERT_GE (consumed, 0);
            ASSERT_LE (consumed, window);
            ASSERT_GE (info.numSamples, 0);
            ASSERT_LE (info.numSamples, window);
            position += consumed;
            // numSamples now holds the output count, which can differ from `consumed`; the output
            // lies in the same buffers as the input did.
            for (int ch = 0; ch < c.channels; ++ch)
                rendered[static_cast<std::size_t> (ch)].insert (rendered[static_cast<std::size_t> (ch)].end(), pointers[static_cast<std::size_t> (ch)],
                                                                pointers[static_cast<std::size_t> (ch)] + info.numSamples);
        }
        ASSERT_LT (calls, 200000) << "position " << position << " rendered " << rendered[0].size() << " block " << plv_test::fakeEngineLog().blockSize
                                  << " process calls " << plv_test::fakeEngineLog().processCalls;
        for (int ch = 0; ch < c.channels; ++ch)
        {
            // The last window can bring silence from after the clip, so the result may be longer
            // and is cut before the comparison.
            ASSERT_GE (rendered[static_cast<std::size_t> (ch)].size(), static_cast<std::size_t> (clipFrames));
            rendered[static_cast<std::size_t> (ch)].resize (static_cast<std::size_t> (clipFrames));
            EXPECT_EQ (rendered[static_cast<std::size_t> (ch)], clip[static_cast<std::size_t> (ch)]) << "channel " << ch << " seed " << c.seed;
        }
    }
}
