// A clip longer than 2^24 frames, where a single-precision length product would lose frames:
// at stretch 1 it comes back with every frame, through the whole host path.
#include "FakeEngine.h"
#include "host/RenderHost.h"
#include "platform/juce_aax/JuceAAX_Entry.h"

#include <gtest/gtest.h>

using namespace pliventa::host;

TEST (LongClip, StretchOneKeepsEveryFrame)
{
    plv_test::useFakeEngine ({ 3, 200, 1.0f });
    EffectDescription description;
    ASSERT_EQ (readDescription (&GetEffectDescriptions, description), AAX_SUCCESS);

    const std::int64_t frames = (std::int64_t (1) << 24) + 3;
    Audio clip;
    clip.sampleRate = 48000.0;
    clip.channels.emplace_back (static_cast<std::size_t> (frames));
    for (std::int64_t i = 0; i < frames; ++i)
        clip.channels[0][static_cast<std::size_t> (i)] = static_cast<float> (i % 65521) - 32760.0f;

    RenderRequest request;
    request.stretch = 1.0;
    request.windowSize = 4096;
    const RenderOutcome outcome = render (description, clip, request);
    ASSERT_TRUE (outcome.ok) << outcome.error;
    EXPECT_EQ (outcome.output.numFrames(), frames);
    EXPECT_TRUE (outcome.output.channels[0] == clip.channels[0]);
}
