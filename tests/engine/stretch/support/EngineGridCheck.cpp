/*
 * Creates engines through the factory and checks one stretch and pitch pair end to end on two
 * signals. Each signal is padded with silence, rendered through a new engine and then measured
 * twice: how long it sounds, and its fundamental in the middle. Both results are compared with the
 * same measurement of the input, so a constant bias of the measuring functions largely cancels.
 */
#include "engine/stretch/support/EngineGridCheck.h"

#include "engine/stretch/support/ProEngineDriver.h"
#include "engine/stretch/support/ProTestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace protest
{

EnginePtr makeEngine (int mode, int channels, int block, float sampleRate, float minCombinedFactor)
{
    CPliventaProV3If* e = nullptr;
    // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value.
    // Callers therefore check the pointer themselves.
    EXPECT_EQ (CPliventaProV3If::createEngine (&e, block, channels, sampleRate, mode, minCombinedFactor), EngineStatus::Ok);
    return EnginePtr (e);
}

void expectDurationAndPitchOfToneAndVowel (const std::function<EnginePtr()>& make, float stretch, float pitch)
{
    constexpr float rate = 44100.0f;
    const int frames = static_cast<int> (0.8 * rate);
    const double f0 = 150.0;
    const double period = rate / f0;

    for (int signal = 0; signal < 2; ++signal)
    {
        SCOPED_TRACE (signal == 0 ? "harmonic tone" : "vowel with vibrato");
        // The clip sits between silences, as a selection in a track does.
        const int lead = static_cast<int> (0.2 * rate);
        const auto body = signal == 0 ? harmonicTone (f0, frames, rate) : syntheticVowel (f0, frames, rate, 0.005, 5.0);
        std::vector<float> x (static_cast<size_t> (frames + 2 * lead), 0.0f);
        std::copy (body.begin(), body.end(), x.begin() + lead);
        auto e = make();
        ASSERT_NE (e, nullptr);
        RenderSettings s;
        s.stretch = stretch;
        s.pitch = pitch;
        // The padded clip is 52920 frames, so stretch 2 asks for 105840 + 4096 = 109936. The extra
        // frames let the end of the sound come out fully.
        s.outputFrames = static_cast<long long> (x.size() * stretch) + 4096;
        auto r = renderLikePlugin (*e, { x }, s);
        ASSERT_EQ (r.fullBlocks, r.calls);
        const auto& y = r.channels[0];
        ASSERT_TRUE (allFinite (y));

        const double duration = soundingDuration (y, static_cast<int> (period));
        const double inputDuration = soundingDuration (x, static_cast<int> (period));
        // Grains are placed one output period apart, so each end of the sound can move by up
        // to half an output period.
        EXPECT_NEAR (duration, inputDuration * stretch, period / std::min (1.0f, pitch)) << "sounding duration";

        const int outFrames = static_cast<int> (frames * stretch);
        const int outLead = static_cast<int> (lead * stretch);
        // Takes the middle half of the clip, away from its onset and end. The output window below
        // is the same span scaled by the stretch.
        const double inF0 = estimateF0 (x.data(), lead + frames / 4, frames / 2, rate, 60.0, 600.0);
        const double outF0 = estimateF0 (y.data(), outLead + outFrames / 4, outFrames / 2, rate, 30.0, 1200.0);
        EXPECT_NEAR (cents (outF0, inF0 * pitch), 0.0, 5.0) << "in " << inF0 << " out " << outF0;
    }
}

} // namespace protest
