// Renders through the whole host path with the real time-stretch engines: durations are
// exact and the fundamental lands where the factors put it, in both modes.
#include "Pitch.h"
#include "engine/stretch/support/PeakFrequency.h"
#include "engine/stretch/support/ProTestSignals.h"
#include "host/DemoClip.h"
#include "InProcessHost.h"
#include "host/RenderHost.h"
#include "platform/juce_aax/FrameworkSession.h"
#include "platform/juce_aax/JuceAAX_Entry.h"
#include "plugin/processor/PluginProcessor.h"
#include "ui/toolkit/RobotoTypefaceLookAndFeel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <ostream>

using namespace pliventa::host;

namespace
{
Audio toneClip (double f0, double seconds)
{
    Audio clip;
    clip.sampleRate = 48000.0;
    clip.channels.push_back (plv_test::harmonicTone (f0, clip.sampleRate, static_cast<std::size_t> (seconds * clip.sampleRate)));
    return clip;
}

double middleF0 (const Audio& audio)
{
    const auto& x = audio.channels[0];
    return plv_test::estimateF0 (x, x.size() / 2 - 2048, 4096, audio.sampleRate);
}
} // namespace

const auto* const frameworkForAllTests = ::testing::AddGlobalTestEnvironment (new plv_test::FrameworkForAllTests);

class RealEngineRender : public ::testing::TestWithParam<bool>
{
};

TEST_P (RealEngineRender, StretchKeepsThePitchAndGivesTheLength)
{
    const Audio clip = toneClip (180.0, 1.0);
    RenderRequest request;
    request.stretch = 1.5;
    request.dialogueMode = GetParam();
    const RenderOutcome outcome = render (plv_test::pluginDescription(), clip, request);
    ASSERT_TRUE (outcome.ok) << outcome.error;
    EXPECT_EQ (outcome.output.numFrames(), 72000);
    EXPECT_NEAR (middleF0 (outcome.output), 180.0, 180.0 * 0.02);
}

TEST_P (RealEngineRender, PitchShiftMovesTheFundamental)
{
    const Audio clip = toneClip (180.0, 1.0);
    RenderRequest request;
    request.pitch = std::pow (2.0, 4.0 / 12.0);
    request.dialogueMode = GetParam();
    const RenderOutcome outcome = render (plv_test::pluginDescription(), clip, request);
    ASSERT_TRUE (outcome.ok) << outcome.error;
    EXPECT_EQ (outcome.output.numFrames(), 48000);
    EXPECT_NEAR (middleF0 (outcome.output), 180.0 * *request.pitch, 180.0 * *request.pitch * 0.02);
}

TEST_P (RealEngineRender, DemoClipKeepsItsVoiceContourAtStretchOnePointFive)
{
    const Audio clip = makeDemoClip();
    RenderRequest request;
    request.stretch = 1.5;
    request.dialogueMode = GetParam();
    const RenderOutcome outcome = render (plv_test::pluginDescription(), clip, request);
    ASSERT_TRUE (outcome.ok) << outcome.error;
    EXPECT_EQ (outcome.output.numFrames(), clip.numFrames() * 3 / 2);

    // The middle of each voiced syllable, on the output's time axis.
    const double syllable = DemoClipLayout::kVoiceSeconds / 5.0;
    for (int s = 0; s < 5; ++s)
    {
        const double sourceTime = (s + 0.4) * syllable;
        const auto at = static_cast<std::size_t> (sourceTime * 1.5 * clip.sampleRate);
        const double expected = demoVoicePitch (sourceTime);
        EXPECT_NEAR (plv_test::estimateF0 (outcome.output.channels[0], at - 1024, 2048, clip.sampleRate), expected, expected * 0.04)
            << "syllable " << s;
    }
}

// A render draws no text: the look-and-feel its processor shares with every other processor
// leaves the font files unread, and a window's first text reads them then.
TEST_P (RealEngineRender, LeavesTheFontFilesUnreadUntilTextIsDrawn)
{
    using tevrak::pliventaAAX::PluginProcessor;
    // A processor of the test's own, made and deleted where the host makes its processors,
    // keeps the shared look-and-feel alive after the render's processor has gone.
    struct KeptProcessor
    {
        KeptProcessor()
        {
            ScopedFrameworkSession::runOnMessageThread ([this] {
                juce::Desktop::getInstance();  // a host with windows: the shared look-and-feel is the default
                processor = std::make_unique<PluginProcessor>();
            });
        }
        ~KeptProcessor() { ScopedFrameworkSession::runOnMessageThread ([this] { processor.reset(); }); }
        std::unique_ptr<PluginProcessor> processor;
    } kept;
    ASSERT_EQ (PluginProcessor::getSharedLookAndFeelCount(), 1);
    auto* shared = dynamic_cast<tevrak::RobotoTypefaceLookAndFeel*> (kept.processor->getSharedRobotoLookAndFeel());
    ASSERT_NE (shared, nullptr);
    EXPECT_FALSE (shared->hasLoadedTypefaces());

    RenderRequest request;
    request.stretch = 1.5;
    request.pitch = 1.2599;
    request.dialogueMode = GetParam();
    const RenderOutcome outcome = render (plv_test::pluginDescription(), toneClip (180.0, 0.25), request);
    ASSERT_TRUE (outcome.ok) << outcome.error;
    EXPECT_EQ (outcome.output.numFrames(), 18000);
    EXPECT_EQ (PluginProcessor::getSharedLookAndFeelCount(), 1);
    EXPECT_FALSE (shared->hasLoadedTypefaces());

    ScopedFrameworkSession::runOnMessageThread ([shared] {
        EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), shared);
        juce::Typeface::clearTypefaceCache();
        const auto medium = juce::Font ("Roboto", "Medium", 14.0f).getTypefacePtr();
        EXPECT_TRUE (shared->hasLoadedTypefaces());
        EXPECT_EQ (medium, shared->getTypefaceForFont (juce::Font ("Roboto", "Medium", 14.0f)));
        if (medium != nullptr)
        {
            EXPECT_EQ (medium->getName(), "Roboto");
            EXPECT_EQ (medium->getStyle(), "Medium");
        }
        juce::Typeface::clearTypefaceCache();
    });
}

INSTANTIATE_TEST_SUITE_P (Modes, RealEngineRender, ::testing::Values (false, true),
                          [] (const auto& info) { return info.param ? std::string ("Dialogue") : std::string ("General"); });

// The factors as the host hands them to the plug-in land the pitch on the factor itself: a
// harmonic tone within a tenth of a cent in general mode (formant preservation off and on),
// within a cent in dialogue mode, at the length the host asked for.
struct ExactPitchCase
{
    double stretch = 1.0;
    double pitch = 1.0;
    bool formants = false;
    bool dialogue = false;
};

std::ostream& operator<< (std::ostream& os, const ExactPitchCase& c)
{
    return os << (c.dialogue ? "dialogue" : "general") << " stretch " << c.stretch << " pitch " << c.pitch << " formants "
              << (c.formants ? "on" : "off");
}

class RealEngineExactPitch : public ::testing::TestWithParam<ExactPitchCase>
{
};

TEST_P (RealEngineExactPitch, ShiftLandsOnThePitchFactor)
{
    const ExactPitchCase& c = GetParam();
    constexpr double f0 = 150.0;
    Audio clip;
    clip.sampleRate = 44100.0;
    clip.channels.push_back (protest::harmonicTone (f0, static_cast<int> (clip.sampleRate), clip.sampleRate, 20));
    RenderRequest request;
    request.stretch = c.stretch;
    request.pitch = c.pitch;
    request.formantPreservation = c.formants;
    request.dialogueMode = c.dialogue;
    const RenderOutcome outcome = render (plv_test::pluginDescription(), clip, request);
    ASSERT_TRUE (outcome.ok) << outcome.error;
    EXPECT_EQ (outcome.output.numFrames(), std::llround (static_cast<double> (clip.numFrames()) * c.stretch));

    const auto& y = outcome.output.channels[0];
    const auto middle = protest::middleSpan (static_cast<int> (y.size()), 0.6);
    const double target = f0 * c.pitch;
    const double measured = protest::harmonicFundamental (y.data(), middle.start, middle.length, clip.sampleRate, target, 8);
    EXPECT_NEAR (protest::cents (measured, target), 0.0, c.dialogue ? 1.0 : 0.1);
}

INSTANTIATE_TEST_SUITE_P (Factors, RealEngineExactPitch,
                          ::testing::Values (ExactPitchCase { 0.7, 0.7, false, false }, ExactPitchCase { 1.0, 0.9, true, false },
                                             ExactPitchCase { 1.5, 1.26, false, false }, ExactPitchCase { 1.0, 0.8, false, true }));
