// Every render of the factor grid, in the general and the dialogue engine, for mono, stereo
// and 7.1, keeps its exact length: driven the way the plug-in drives it, every call yields a
// whole block, the input asked for never exceeds the stated maximum, and the end of the
// sound lands where the end of the clip falls on the stretched timeline.

#include "engine/stretch/interface/CPliventaProV3If.h"
#include "engine/stretch/support/EngineGridCheck.h"
#include "engine/stretch/support/ProEngineDriver.h"
#include "engine/stretch/support/ProTestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace
{
constexpr float rate = 22050.0f;
constexpr float minCombined = 0.05625f;
constexpr double f0 = 220.0;
constexpr int blockSize = 512;

void checkLength (int mode, int channels, float stretch, float pitch, double seconds)
{
    SCOPED_TRACE (::testing::Message() << "mode " << mode << " channels " << channels << " stretch " << stretch << " pitch " << pitch);
    const int lead = static_cast<int> (0.05 * rate), body = static_cast<int> (seconds * rate);
    const auto tone = protest::harmonicTone (f0, body, rate, 6);
    std::vector<std::vector<float>> x (static_cast<size_t> (channels), std::vector<float> (static_cast<size_t> (body + 2 * lead), 0.0f));
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < body; ++i)
            x[static_cast<size_t> (c)][static_cast<size_t> (lead + i)] = tone[static_cast<size_t> (i)] * (1.0f - 0.05f * static_cast<float> (c));

    const auto e = protest::makeEngine (mode, channels, blockSize, rate, minCombined);
    ASSERT_NE (e, nullptr);
    protest::RenderSettings s;
    s.stretch = stretch;
    s.pitch = pitch;
    s.blockSize = blockSize;
    s.outputFrames = static_cast<long long> (static_cast<float> (x[0].size()) * stretch);
    const auto r = protest::renderLikePlugin (*e, x, s);

    EXPECT_EQ (r.calls, (s.outputFrames + blockSize - 1) / blockSize);
    EXPECT_EQ (r.fullBlocks, r.calls);
    for (const auto& ch : r.channels)
    {
        ASSERT_EQ (static_cast<long long> (ch.size()), s.outputFrames);
        ASSERT_TRUE (protest::allFinite (ch));
    }

    // The end of the sound: within one analysis frame as it lands on the output (the
    // vocoder's frame, or a few periods of the pitch-synchronous engine).
    const auto inEdges = protest::soundingEdges (x[0], static_cast<int> (rate / f0));
    const auto outEdges = protest::soundingEdges (r.channels[0], static_cast<int> (rate / (f0 * r.pitchInUse)));
    const double frame = mode == 4 ? 4.0 * rate / f0 : 1024.0;
    const double tolerance = frame * std::max (1.0f, stretch) / std::min (1.0f, r.pitchInUse);
    EXPECT_NEAR (outEdges.second, inEdges.second * stretch, tolerance) << "end of the sound";
}

const float stretches[] = { 0.25f, 0.5f, 1.0f, 1.5f, 4.0f };
const float pitches[] = { 0.25f, 0.7f, 1.0f, 1.26f, 4.0f };

class ExactLengthGrid : public ::testing::TestWithParam<int> {};
} // namespace

// Short clips, so that the grid runs in seconds under the sanitizers: the whole grid in mono
// and stereo, its corners and centre in 7.1 (whose whole grid is opt-in).
TEST_P (ExactLengthGrid, EveryFactorPairKeepsItsLength)
{
    const int mode = GetParam();
    for (int channels : { 1, 2 })
        for (float stretch : stretches)
            for (float pitch : pitches)
                checkLength (mode, channels, stretch, pitch, 0.05);
    const std::pair<float, float> corners[] = { { 0.25f, 0.25f }, { 0.25f, 4.0f }, { 4.0f, 0.25f }, { 4.0f, 4.0f }, { 1.0f, 1.0f } };
    for (const auto& [stretch, pitch] : corners)
        checkLength (mode, 8, stretch, pitch, 0.05);
}

// The whole grid in mono, stereo and 7.1 with clips of two seconds (opt-in).
TEST_P (ExactLengthGrid, DISABLED_EveryFactorPairKeepsItsLengthOverLongerClips)
{
    const int mode = GetParam();
    for (int channels : { 1, 2, 8 })
        for (float stretch : stretches)
            for (float pitch : pitches)
                checkLength (mode, channels, stretch, pitch, 2.0);
}

INSTANTIATE_TEST_SUITE_P (GeneralAndDialogue, ExactLengthGrid, ::testing::Values (0, 4));
