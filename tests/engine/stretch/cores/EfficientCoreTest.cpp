// The Efficient core on its own (hop choice, steps, latency) and behind driver and adapter on
// synthetic audio: identity, frequency and level of stretched sines, pitch of a shifted
// harmonic tone, timing, cascades and real-time hygiene.

#include "engine/stretch/support/EfficientLayoutCases.h"
#include "engine/stretch/support/InitialisedCore.h"

#include "engine/stretch/cores/CPliventaEffV3Core.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>

using namespace stretchtest;

namespace
{
std::unique_ptr<CPliventaEffV3Core> makeCore (int channels, float rate) { return initialisedCore<CPliventaEffV3Core> (channels, rate); }
} // namespace

TEST (EfficientCore, HopChoiceAndQuantisedFactor)
{
    auto core = makeCore (1, 44100.0f);
    // The analysis hop shrinks as the factor grows, which keeps the synthesis hop in these cases
    // at 921 frames or less. The synthesis hop is the product cut to a whole number: 1.8 x 512 =
    // 921.6 gives 921, and 0.3 x 512 = 153.6 gives 153.
    const struct { float x; int analysis, synthesis; } cases[] = {
        { 1.0f, 512, 512 }, { 1.8f, 512, 921 }, { 2.2f, 256, 563 }, { 2.5f, 256, 640 }, { 3.2f, 128, 409 },
        { 4.0f, 128, 512 }, { 6.0f, 64, 384 }, { 0.3f, 512, 153 },
    };
    for (const auto& c : cases)
    {
        // The call overwrites its argument with the factor that the whole hops really give, so it
        // works on a copy. For 1.8 that is 921 / 512, about 1.7988.
        float x = c.x;
        EXPECT_EQ (core->chooseAnalysisHop (&x), c.synthesis) << c.x;
        EXPECT_EQ (core->getAnalysisHop(), c.analysis) << c.x;
        EXPECT_FLOAT_EQ (x, static_cast<float> (c.synthesis) / static_cast<float> (c.analysis));
    }

    float stretch = 1.3f, pitch = 1.0f;
    ASSERT_EQ (core->setFactors (&stretch, &pitch, false, false), 0);
    EXPECT_EQ (core->getAnalysisHop(), 512);
    // 1.3 x 512 is 665.6, cut to 665. If every hop stayed at 665 frames, 1000 hops would give
    // 665000 frames, 600 short of the 665600 that the next check expects to within one frame.
    EXPECT_EQ (core->getSynthesisHop(), 665);
    // The synthesis hop then alternates between 665 and 666 frames, so that the hops' mean
    // realises the factor as given, and that factor is handed back.
    EXPECT_NEAR (core->plannedSynthesisFrames (1000), 1000.0 * 512.0 * 1.3f, 1.0);
    EXPECT_FLOAT_EQ (stretch, 1.3f);

    // What counts is the product of stretch and pitch: 3 x 2 = 6 is the highest factor that one
    // stage still takes, and it gets the same analysis hop of 64 as the plain factor 6 above.
    stretch = 3.0f;
    pitch = 2.0f;
    ASSERT_EQ (core->setFactors (&stretch, &pitch, true, false), 0);
    EXPECT_EQ (core->getStageCount(), 1);
    EXPECT_EQ (core->getAnalysisHop(), 64);

    // Just above 6 a second stage is added. The factor is divided by the number of stages, 6.01 /
    // 2 = 3.005, rather than split by its square root, and the analysis hop follows from that
    // smaller share, which is why it goes back up to 128.
    stretch = 6.01f;
    pitch = 1.0f;
    ASSERT_EQ (core->setFactors (&stretch, &pitch, true, false), 0);
    EXPECT_EQ (core->getStageCount(), 2);
    EXPECT_EQ (core->getAnalysisHop(), 128);
    EXPECT_NEAR (core->getStageFactor(), 3.005f, 0.01f);
}

TEST (EfficientCore, StepsPerHopAndLatency)
{
    auto core = makeCore (2, 44100.0f);
    float stretch = 8.0f, pitch = 1.0f;  // three cascade stages
    ASSERT_EQ (core->setFactors (&stretch, &pitch, true, false), 0);
    ASSERT_EQ (core->getStageCount(), 3);
    // The delay is half of the 4096-frame analysis window, scaled by the inverse pitch factor,
    // plus two frames while the output resampler is in use. The bypassed core further down has no
    // such addition.
    EXPECT_EQ (core->latencyFrames(), static_cast<int> (2048.0f * core->getInversePitchFactor()) + 2);

    std::vector<float> a (8192, 0.0f), b (8192, 0.0f);
    float* io[] = { a.data(), b.data() };
    // Stage 0 analyses: 5 steps per channel; stages 1 and 2 repeat: 2 steps per channel.
    for (int expectedSteps : { 10, 4, 4, 10 })
    {
        // The step count depends on the stage that is due, so it has to be asked for again before
        // each round. The fourth round expects 10 once more because the cascade has wrapped round
        // to stage 0 after its three stages.
        EXPECT_EQ (core->getStepCount (0), expectedSteps);
        int produced = 0;
        for (int s = 0; s < expectedSteps; ++s)
        {
            // The step index comes from the core, which moves it on itself. Input and output share
            // the same buffers. Only the last step of a round may report frames; an earlier
            // non-zero result would mean that output was handed over before all channels were
            // done.
            const int r = core->processStage (io, nullptr, io, core->getCurrentStep());
            if (s + 1 < expectedSteps)
            {
                EXPECT_EQ (r, 0);
            }
            produced = r;
        }
        EXPECT_GT (produced, 0);
    }

    auto bypassed = makeCore (1, 44100.0f);
    // With the resampler bypassed, the latency is just half a window divided by the pitch, 2048 /
    // 1.25 = 1638.4, cut to 1638. One channel in one stage takes 5 steps, and the last of them
    // returns exactly the output hop.
    bypassed->setResamplerBypass (true);
    stretch = 1.5f;
    pitch = 1.25f;
    ASSERT_EQ (bypassed->setFactors (&stretch, &pitch, true, false), 0);
    EXPECT_EQ (bypassed->latencyFrames(), static_cast<int> (2048.0f / pitch));
    float* mono[] = { a.data() };
    for (int hop = 0; hop < 3; ++hop)
    {
        int r = 0;
        for (int s = 0; s < 5; ++s)
            r = bypassed->processStage (mono, nullptr, mono, bypassed->getCurrentStep());
        EXPECT_EQ (r, bypassed->getOutputHop());
    }

    // A factor of 7 needs two stages, and the mode flags are refused while a cascade is set up.
    // The refusal has to leave both flags off, not merely return the error code.
    auto cascade = makeCore (1, 44100.0f);
    stretch = 7.0f;
    pitch = 1.0f;
    ASSERT_EQ (cascade->setFactors (&stretch, &pitch, true, false), 0);
    EXPECT_EQ (cascade->setModeFlags (true, true), 5000003);
    EXPECT_FALSE (cascade->getModeFlag());
    EXPECT_FALSE (cascade->getModeFlag2());
}

TEST (EfficientCore, HopEndsAfterACascadeLeftMidHopAndTheModeFlags)
{
    // A cascade left at a repeat stage, then one stage and the mode flags: every hop's steps
    // must still end that hop with output, or the driver feeds hops that never come out.
    for (const bool second : { false, true })
    {
        auto core = makeCore (2, 44100.0f);
        float stretch = 8.0f, pitch = 1.0f;
        ASSERT_EQ (core->setFactors (&stretch, &pitch, true, false), 0);
        std::vector<float> a (8192, 0.0f), b (8192, 0.0f);
        float* io[] = { a.data(), b.data() };
        // Ten steps are exactly stage 0 for two channels, 5 each. The core therefore stops at the
        // start of a repeat stage, the state from which the switch to a single stage has to
        // recover.
        for (int s = 0; s < 10; ++s)
            core->processStage (io, nullptr, io, core->getCurrentStep());
        ASSERT_NE (core->getSubStageIndex(), 0);

        // The stretch of 1.5 needs only one stage, so the sub-stage index left over from the
        // cascade no longer fits the new setting.
        stretch = 1.5f;
        ASSERT_EQ (core->setFactors (&stretch, &pitch, true, false), 0);
        ASSERT_EQ (core->setModeFlags (true, second), 0);
        for (int hop = 0; hop < 3; ++hop)
        {
            // The count is read anew for each hop, as a driver would do, because the flags may
            // change how many steps a hop takes. Only the last step's result is kept in produced,
            // so the check fails if the hop's output does not come at its end.
            const int steps = core->getStepCount (0);
            int produced = 0;
            for (int s = 0; s < steps; ++s)
                produced = core->processStage (io, nullptr, io, core->getCurrentStep());
            EXPECT_GT (produced, 0) << "second flag " << second << ", hop " << hop;
        }
    }
}

// Runs the shared layout checks for stereo at 44.1 kHz and eight channels at 48 kHz. The opt-in
// file uses the same fixture with the two rates swapped between the layouts.
INSTANTIATE_TEST_SUITE_P (Layouts, EfficientLayouts,
                          ::testing::Values (std::make_tuple (2, 44100.0f), std::make_tuple (8, 48000.0f)));

TEST (EfficientCore, ClicksLandAtTheirStretchedTimes)
{
    const float rate = 44100.0f;
    const struct { float stretch, pitch; } cases[] = { { 2.0f, 1.0f }, { 0.5f, 1.0f }, { 1.0f, 2.0f }, { 1.5f, 0.75f } };
    for (const auto& c : cases)
    {
        auto engine = makeEfficientEngine (1, rate, 512);
        ASSERT_NE (engine, nullptr);
        // The input runs well past the last click at 24000, and the rendered length of 26000 x
        // stretch + 8192 frames leaves room for the whole search window behind that click's
        // stretched position, so the indexing below stays inside the output.
        Channels input (1, std::vector<float> (static_cast<size_t> (48000 / c.stretch + 20000), 0.0f));
        const int clicks[] = { 6000, 15000, 24000 };
        for (int at : clicks)
            input[0][static_cast<size_t> (at)] = 1.0f;
        const Render r = render (*engine, input, c.stretch, c.pitch, static_cast<int> (26000 * c.stretch) + 8192);
        ASSERT_EQ (r.status, EngineStatus::Ok);
        const int hop = engine->getDirect().getCore().getSynthesisHop();
        for (int at : clicks)
        {
            const int expected = static_cast<int> (std::lround (at * c.stretch));
            // If the window holds nothing but zeros, best stays at -1. That lies thousands of
            // frames from any expected position here, so silent output fails the check instead of
            // passing by accident.
            int best = -1;
            float peak = 0.0f;
            // The window reaches 4096 frames to either side. At the smallest stretch, 0.5, the
            // clicks' targets are 9000 x 0.5 = 4500 frames apart, so a neighbouring click's target
            // stays outside it.
            for (int i = std::max (0, expected - 4096); i < expected + 4096; ++i)
                if (std::fabs (r.output[0][static_cast<size_t> (i)]) > peak)
                {
                    peak = std::fabs (r.output[0][static_cast<size_t> (i)]);
                    best = i;
                }
            // Setting this environment variable prints the measured figures; it does not change
            // what is checked.
            if (std::getenv ("PLV_SHOW_FIGURES") != nullptr)
                std::printf ("stretch %.2f pitch %.2f click %d: at %d, expected %d, peak %.3f\n", c.stretch, c.pitch, at, best,
                             expected, peak);
            EXPECT_LE (std::abs (best - expected), hop) << "stretch " << c.stretch << " pitch " << c.pitch << " click " << at;
        }
    }
}

TEST (EfficientCore, CascadesStayFiniteWithoutDenormals)
{
    const float rate = 44100.0f;
    // The products are 8, 8, 16 and 16, all above the limit of 6 for one stage. Both a raised
    // pitch and a plain stretch are used to get there.
    const struct { float stretch, pitch; } cases[] = { { 4.0f, 2.0f }, { 8.0f, 1.0f }, { 8.0f, 2.0f }, { 16.0f, 1.0f } };
    for (const auto& c : cases)
    {
        auto engine = makeEfficientEngine (2, rate, 1024);
        ASSERT_NE (engine, nullptr);
        Channels input = harmonicTone (2, 9000, rate, 330.0, 8, 0.2f);
        for (auto& ch : input)
            for (size_t i = 3000; i < ch.size(); i += 2500)
                ch[i] += 0.9f;  // clicks: onsets inside the cascade
        const Render r = render (*engine, input, c.stretch, c.pitch, 60000);
        ASSERT_EQ (r.status, EngineStatus::Ok) << c.stretch << " x " << c.pitch;
        // Makes sure that a cascade was really in use; without this the checks below could pass on
        // a single stage and show nothing about cascades.
        EXPECT_GT (engine->getDirect().getCore().getStageCount(), 1);
        const Health h = health (r.output);
        EXPECT_TRUE (h.finite) << c.stretch << " x " << c.pitch;
        EXPECT_EQ (h.subnormals, 0) << c.stretch << " x " << c.pitch;
        // The two peak limits are deliberately wide. They catch output that builds up from stage
        // to stage and output that has almost vanished, not small differences in level.
        EXPECT_LT (h.peak, 4.0f) << c.stretch << " x " << c.pitch;
        EXPECT_GT (h.peak, 0.05f) << c.stretch << " x " << c.pitch;
        // The tail after the input ended decays to silence rather than to denormal dust.
        const Health tail = health (r.output, r.output[0].size() - 2000);
        EXPECT_EQ (tail.subnormals, 0);
    }
}

TEST (EfficientCore, ProcessDoesNotAllocateAfterInit)
{
    auto engine = makeEfficientEngine (2, 44100.0f, 1024);
    ASSERT_NE (engine, nullptr);
    const Channels input = harmonicTone (2, 60000, 44100.0f, 200.0, 5, 0.2f);
    // All buffers and pointer arrays are made before the counter, so that the test's own
    // allocations are not counted. The room is twice the engine's stated maximum, and the loop
    // checks each request against it before filling.
    Channels in (2, std::vector<float> (static_cast<size_t> (engine->maxInputFramesRequired() * 2)));
    Channels out (2, std::vector<float> (1024));
    auto inPtrs = pointers (in);
    auto outPtrs = pointers (out);
    // Each setting lasts ten of the 60 blocks. The products run from 0.75 to 16, so the hop
    // changes and the moves into a cascade and back out of it happen while allocations are being
    // counted.
    const float schedule[][2] = { { 1.0f, 1.0f }, { 2.0f, 1.0f }, { 0.5f, 1.5f }, { 4.0f, 2.0f }, { 8.0f, 2.0f }, { 1.2f, 0.7f } };
    AllocationCounter counter;
    int64_t position = 0;
    for (int block = 0; block < 60; ++block)
    {
        float pitch = schedule[block / 10][1];
        ASSERT_EQ (engine->setFactorsAdjustingPitch (schedule[block / 10][0], pitch, false), EngineStatus::Ok);
        const int need = engine->inputFramesRequired();
        ASSERT_LE (need, static_cast<int> (in[0].size()));
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < need; ++i)
                in[static_cast<size_t> (c)][static_cast<size_t> (i)]
                    = input[static_cast<size_t> (c)][static_cast<size_t> ((position + i) % 60000)];
        ASSERT_EQ (engine->process (inPtrs.data(), need, outPtrs.data()), EngineStatus::Ok);
        position += need;
    }
    // Draining falls under the same rule as processing. The limit of 1000 blocks only keeps the
    // loop from running for ever.
    int drained = 0;
    while (engine->drainOutput (outPtrs.data()) > 0 && drained < 1000)
        ++drained;
    EXPECT_EQ (counter.calls(), 0);
}

TEST (EfficientCore, DrainEndsInTheRepeatMode)
{
    auto engine = makeEfficientEngine (1, 44100.0f, 512);
    ASSERT_NE (engine, nullptr);
    const Channels input = sine (1, 20000, 44100.0f, 440.0, 0.3f);
    ASSERT_EQ (render (*engine, input, 1.0f, 1.0f, 4096).status, EngineStatus::Ok);
    // The flag is set after a normal render, so the drain starts with audio still inside the
    // engine and has to finish in the changed mode.
    EXPECT_EQ (engine->setCoreModeFlags (true, false), 0);
    Channels out (1, std::vector<float> (512));
    auto outPtrs = pointers (out);
    int blocks = 0;
    // The limit turns a drain that never ends into a failed check rather than a hung test. Once
    // the tail is out, a further call must report -1.
    while (engine->drainOutput (outPtrs.data()) > 0 && blocks < 10000)
        ++blocks;
    EXPECT_LT (blocks, 10000);
    EXPECT_EQ (engine->drainOutput (outPtrs.data()), -1);
    EXPECT_TRUE (health (out).finite);
}

TEST (EfficientCore, WholeClipComesOutAtItsStretchedLength)
{
    // Drive a clip exactly as long as it is, drain the tail, and find where the tone ends.
    const float rate = 44100.0f;
    for (float stretch : { 0.5f, 1.5f, 2.0f })
    {
        auto engine = makeEfficientEngine (2, rate, 1024);
        ASSERT_NE (engine, nullptr);
        const int clip = 30000;
        const Channels input = sine (2, clip, rate, 1000.0, 0.5f);
        Channels out (2, std::vector<float> (1024));
        auto outPtrs = pointers (out);
        Channels collected (2);
        int fed = 0;
        while (fed < clip)
        {
            float pitch = 1.0f;
            ASSERT_EQ (engine->setFactorsAdjustingPitch (stretch, pitch, false), EngineStatus::Ok);
            const int need = engine->inputFramesRequired();
            const int take = std::min (need, clip - fed);
            // The extra element keeps the vector from being empty when no input is needed, so
            // there is always a first element to point at.
            Channels block (2, std::vector<float> (static_cast<size_t> (need) + 1, 0.0f));
            for (int c = 0; c < 2; ++c)
                std::copy (input[static_cast<size_t> (c)].begin() + fed, input[static_cast<size_t> (c)].begin() + fed + take,
                           block[static_cast<size_t> (c)].begin());
            auto inPtrs = pointers (block);
            // An incomplete block is not processed, since padding it with zeros would make the
            // clip longer than it is. The loop leaves fed unchanged here, so the remainder worked
            // out below covers exactly these frames.
            if (take < need)
                break;  // the clip's end: what is left goes to drainOutput's tail
            ASSERT_EQ (engine->process (inPtrs.data(), need, outPtrs.data()), EngineStatus::Ok);
            fed += need;
            for (int c = 0; c < 2; ++c)
                collected[static_cast<size_t> (c)].insert (collected[static_cast<size_t> (c)].end(), out[static_cast<size_t> (c)].begin(),
                                                           out[static_cast<size_t> (c)].end());
        }
        // The frames the last block would not take are handed over, then the tail drained.
        const int rest = clip - fed;
        // Nothing remains when the last request happened to match the end of the clip. Otherwise
        // the frames go straight into the queue, and the drain then treats them as the clip's real
        // end.
        if (rest > 0)
        {
            Channels tail (2);
            for (int c = 0; c < 2; ++c)
                tail[static_cast<size_t> (c)].assign (input[static_cast<size_t> (c)].begin() + fed, input[static_cast<size_t> (c)].end());
            auto tailPtrs = pointers (tail);
            ASSERT_TRUE (engine->getDirect().queueInput (tailPtrs.data(), rest));
        }
        int k = 0;
        // A drained block may be partly filled, so only the k frames reported are appended; taking
        // the whole buffer would add stale samples and falsify the total length.
        while ((k = engine->drainOutput (outPtrs.data())) > 0)
            for (int c = 0; c < 2; ++c)
                collected[static_cast<size_t> (c)].insert (collected[static_cast<size_t> (c)].end(), out[static_cast<size_t> (c)].begin(),
                                                           out[static_cast<size_t> (c)].begin() + k);

        // Where the tone's envelope falls to half its level.
        const auto& ch = collected[0];
        const int window = 256;
        int end = 0;
        // Searches backwards from the end in steps of 16 frames, so the first window loud enough
        // marks the end of the tone and not some dip inside it.
        for (int i = static_cast<int> (ch.size()) - window; i > 0; i -= 16)
        {
            double e = 0.0;
            for (int j = 0; j < window; ++j)
                e += static_cast<double> (ch[static_cast<size_t> (i + j)]) * ch[static_cast<size_t> (i + j)];
            // A sine of amplitude 0.5 has an RMS of 0.5 / sqrt(2), about 0.354, and the threshold
            // is half of that, about 0.177. With an abrupt end, a window passes once about a
            // quarter of it, 64 frames, holds tone, so its middle lies some 64 frames past the
            // true end.
            if (std::sqrt (e / window) > 0.5 * 0.5 / std::sqrt (2.0))
            {
                end = i + window / 2;
                break;
            }
        }
        const int hop = engine->getDirect().getCore().getSynthesisHop();
        if (std::getenv ("PLV_SHOW_FIGURES") != nullptr)
            std::printf ("stretch %.2f: tone ends at %d, expected %.0f, hop %d, total %zu\n", stretch, end, clip * stretch, hop, ch.size());
        EXPECT_LE (std::abs (end - clip * stretch), hop) << stretch;
        // The total may exceed the stretched length because of the drained tail, but it must not
        // fall short: at stretch 1.5 the 30000 frames have to give at least 45000.
        EXPECT_GE (static_cast<double> (ch.size()), clip * stretch);
    }
}

TEST (EfficientCore, InputPositionFollowsTheOutput)
{
    for (float stretch : { 0.5f, 1.0f, 2.0f })
    {
        auto engine = makeEfficientEngine (1, 44100.0f, 512);
        ASSERT_NE (engine, nullptr);
        const Channels input = sine (1, 60000, 44100.0f, 500.0, 0.3f);
        const Render r = render (*engine, input, stretch, 1.0f, 20480);
        ASSERT_EQ (r.status, EngineStatus::Ok);
        const double produced = static_cast<double> (r.output[0].size());
        const int hop = engine->getDirect().getCore().getAnalysisHop();
        if (std::getenv ("PLV_SHOW_FIGURES") != nullptr)
            std::printf ("stretch %.1f: input position %.1f after %.0f output frames\n", stretch, engine->inputPosition(), produced);
        // Output frames divided by the stretch give the input time: 20480 frames at stretch 0.5
        // stand for 40960 input frames, still within the 60000 supplied. The position may be off
        // by up to one analysis hop.
        EXPECT_NEAR (engine->inputPosition(), produced / stretch, hop) << stretch;
    }
}

TEST (EfficientCore, AdaptiveRatioPullsTheOutputBackOnTime)
{
    // Keeping the output time across a pitch change leaves the delivered time off the expected
    // one; the adaptive resampling step must bring it back within a frame, and the frames
    // really returned must follow the delivered time.
    auto core = makeCore (1, 44100.0f);
    // Silence is enough, since only frame counts and times are compared, not the audio.
    std::vector<float> buffer (16384, 0.0f);
    float* io[] = { buffer.data() };
    int64_t returned = 0;
    auto runHops = [&] (int hops) {
        for (int h = 0; h < hops; ++h)
        {
            const int steps = core->getStepCount (0);
            for (int s = 0; s < steps; ++s)
                returned += core->processStage (io, nullptr, io, core->getCurrentStep());
        }
    };
    float stretch = 1.0f, pitch = 1.3f;
    ASSERT_EQ (core->setFactors (&stretch, &pitch, true, false), 0);
    // The delivered time already contains the start latency's share before any hop has run. It is
    // subtracted at the end so that it can be compared with the frames actually returned.
    const double deliveredAtStart = core->getDeliveredOutputTime();  // the start latency's share
    runHops (20);
    stretch = 1.0f;
    pitch = 0.8f;
    ASSERT_EQ (core->setFactors (&stretch, &pitch, true, true), 0);
    const double errorAfterChange = core->getDeliveredOutputTime() - core->getExpectedOutputTime();
    runHops (80);
    const double errorLater = core->getDeliveredOutputTime() - core->getExpectedOutputTime();
    if (std::getenv ("PLV_SHOW_FIGURES") != nullptr)
        std::printf ("time error after the change %.1f frames, 80 hops later %.2f; returned %lld, delivered %.1f\n", errorAfterChange,
                     errorLater, static_cast<long long> (returned), core->getDeliveredOutputTime());
    // The change must first cause an error of more than one frame; otherwise the next check would
    // pass without any correction having taken place.
    EXPECT_GT (std::fabs (errorAfterChange), 1.0);
    EXPECT_LT (std::fabs (errorLater), 1.0);
    // The sum covers all 100 hops, before and after the change, so a wrong count at the switch
    // itself would show up here too.
    EXPECT_NEAR (static_cast<double> (returned), core->getDeliveredOutputTime() - deliveredAtStart, 3.0);
}

TEST (EfficientCore, RandomFactorSchedulesKeepTheBlockAccounting)
{
    // The real core behind the adapter: every block comes out whole, no internal read fails,
    // across hop sizes, cascades and pitch changes at every block size.
    for (int blockSize : { 7, 1024 })
    {
        auto engine = makeEfficientEngine (2, 44100.0f, blockSize);
        ASSERT_NE (engine, nullptr);
        // Seeding with the block size makes each schedule repeatable, so a failure can be run
        // again.
        std::mt19937 rng (static_cast<unsigned> (blockSize));
        // Drawing the logarithm evenly makes a factor and its reciprocal equally likely. Stretch
        // and pitch are drawn separately, so their product can lie anywhere from 1/16 to 16, deep
        // enough to reach cascades.
        std::uniform_real_distribution<float> logFactor (std::log (0.25f), std::log (4.0f));
        const Channels material = harmonicTone (2, 4096, 44100.0f, 250.0, 4, 0.2f);
        Channels in (2), out (2, std::vector<float> (static_cast<size_t> (blockSize)));
        auto outPtrs = pointers (out);
        float stretch = 1.0f, pitch = 1.0f;
        for (int64_t produced = 0; produced < 30000; produced += blockSize)
        {
            // True for the first block that starts in each run of 4096 output frames. New factors
            // therefore come about equally often at both sizes: every fourth block of 1024, but
            // only after hundreds of blocks of 7.
            if (produced % 4096 < blockSize)
            {
                stretch = std::exp (logFactor (rng));
                pitch = std::exp (logFactor (rng));
            }
            // The engine gets a copy, so if the call adjusts the pitch, the adjusted value is not
            // fed back in with the next block.
            float p = pitch;
            ASSERT_EQ (engine->setFactorsAdjustingPitch (stretch, p, false), EngineStatus::Ok);
            const int need = engine->inputFramesRequired();
            for (size_t c = 0; c < 2; ++c)
            {
                in[c].resize (static_cast<size_t> (need) + 1);
                for (int i = 0; i < need; ++i)
                    in[c][static_cast<size_t> (i)] = material[c][static_cast<size_t> ((produced + i) % 4096)];
            }
            // The pointers are taken after the resize, which may have moved the buffers.
            auto inPtrs = pointers (in);
            ASSERT_EQ (engine->process (inPtrs.data(), need, outPtrs.data()), EngineStatus::Ok) << stretch << " x " << p;
            ASSERT_EQ (engine->getFailedReads(), 0) << stretch << " x " << p;
            ASSERT_TRUE (health (out).finite);
        }
    }
}

TEST (EfficientCore, LowestAndHighRatesStretch)
{
    for (float rate : { 8000.0f, 96000.0f })
    {
        auto engine = makeEfficientEngine (1, rate, 512);
        ASSERT_NE (engine, nullptr);
        // Forty samples per period at either rate: 200 Hz at 8 kHz and 2400 Hz at 96 kHz. The same
        // sample pattern thus meets frames of 2048 and 8192 samples.
        const double frequency = rate / 40.0;
        const Channels input = sine (1, 40000, rate, frequency, 0.4f);
        const Render r = render (*engine, input, 1.5f, 1.0f, 24000);
        ASSERT_EQ (r.status, EngineStatus::Ok);
        // Skips the first 12000 frames to leave out the start. The measured 8192 frames end at
        // 20192, inside the 24000 rendered, and the 40000 input frames would last for 60000 at
        // this stretch, so the tone does not end within the segment.
        const float* seg = r.output[0].data() + 12000;
        EXPECT_NEAR (toneFrequency (seg, 8192, rate, frequency, frequency * 0.02) / frequency, 1.0, 0.001) << rate;
        EXPECT_NEAR (toneAmplitude (seg, 8192, rate, frequency), 0.4, 0.03) << rate;
    }
}
