/*
 * Checks the pitch-tracking engine at two levels. Lower down, an analysis object is fed a harmonic
 * tone and writes pitch marks into a list it was given, and the spacing of those marks is compared
 * with the tone's period. Higher up, whole engines come from one helper or straight from the
 * factory. They get their factors first, are asked how many input frames they need, and are then
 * run, or are created under an allocation probe.
 */
#include "engine/stretch/cores/CpliventaLUMOV3.h"
#include "engine/stretch/psola/CPSOLAAnalysis.h"
#include "engine/stretch/psola/CPitchMarks.h"
#include "engine/foundation/support/AllocationProbe.h"
#include "engine/stretch/support/EngineGridCheck.h"
#include "engine/stretch/support/ProEngineDriver.h"
#include "engine/stretch/support/ProTestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace
{
constexpr float rate = 44100.0f;
// The smallest product of stretch and pitch the engines are created for: 0.225 x 0.25 reaches it
// exactly.
constexpr float minCombined = 0.05625f;
constexpr int trackerMode = static_cast<int> (EngineMode::LumoWithPitchTracker);

using protest::EnginePtr;

// The cast yields null both for a null engine and for another engine type, so one check covers
// both. It does not stop the test, because a fatal assertion cannot be used in a function that
// returns a value; callers that go on to use the pointer assert it themselves.
EnginePtr makeTrackerLumo (int channels, int block = 1024, float sampleRate = rate)
{
    auto e = protest::makeEngine (trackerMode, channels, block, sampleRate, minCombined);
    EXPECT_NE (dynamic_cast<CpliventaLUMOV3*> (e.get()), nullptr);
    return e;
}

struct MarksDeleter
{
    void operator() (CPitchMarksIf* m) const { delete m; }
};
struct AnalysisDeleter
{
    void operator() (CPSOLAAnalysisIf* a) const { delete a; }
};
} // namespace

TEST (LumoTrackerEngine, CreatesForEveryRateBandAndDestroys)
{
    for (float r : { 8000.0f, 44100.0f, 96000.0f, 192000.0f, 384000.0f })
    {
        auto e = makeTrackerLumo (2, 512, r);
        ASSERT_NE (e, nullptr) << r;
        // A named variable, because the setter takes the pitch by reference and may change it.
        float pitch = 1.0f;
        EXPECT_EQ (e->setFactorsAdjustingPitch (1.0f, pitch, false), EngineStatus::Ok);
        EXPECT_GT (e->inputFramesRequired(), 0);
    }
}

TEST (LumoTrackerEngine, TrackerMarksFollowThePeriod)
{
    CPitchMarksIf* rawMarks = nullptr;
    ASSERT_EQ (createPitchMarks (&rawMarks), EngineStatus::Ok);
    // Declared before the analysis, which is handed this pointer: locals are destroyed in reverse
    // order, so the list outlives its user.
    std::unique_ptr<CPitchMarksIf, MarksDeleter> marks (rawMarks);
    marks->allocate (2048);
    CPSOLAAnalysisIf* raw = nullptr;
    ASSERT_EQ (createPSOLAAnalysis (&raw, marks.get(), rate, 2048, 1, true, 1, 65536), EngineStatus::Ok);
    std::unique_ptr<CPSOLAAnalysisIf, AnalysisDeleter> analysis (raw);

    const double f0 = 180.0;
    auto tone = protest::harmonicTone (f0, 44100, rate);
    float* in[1] = { tone.data() };
    // 43 whole blocks, or 44032 frames; the last 68 frames of the tone are not fed.
    for (int pos = 0; pos + 1024 <= 44100; pos += 1024)
    {
        in[0] = tone.data() + pos;
        ASSERT_EQ (analysis->analyse (in, 1024), 0);
    }
    // 44100 / 180 = 245 frames.
    const double period = rate / f0;
    int checked = 0;
    // Starts halfway through the list so that marks placed while the tracker was still settling do
    // not count.
    for (int i = marks->getCount() / 2; i + 1 < marks->getCount(); ++i, ++checked)
    {
        const int spacing = marks->getPosition (i + 1) - marks->getPosition (i);
        ASSERT_NEAR (spacing, period, 2.0) << "mark " << i;
        ASSERT_GT (marks->getVoicing (i + 1), 0.0f) << "mark " << i;
    }
    // Guards against a loop that had nothing to check: 44032 frames at 245 a mark give about 180
    // marks, so about 90 pairs are expected in the second half.
    EXPECT_GT (checked, 50);

    // The tracker-only variant places marks at the measured period as well.
    CPitchMarksIf* rtRaw = nullptr;
    ASSERT_EQ (createPitchMarks (&rtRaw), EngineStatus::Ok);
    std::unique_ptr<CPitchMarksIf, MarksDeleter> rtMarks (rtRaw);
    CPSOLAAnalysisIf* rt = nullptr;
    ASSERT_EQ (createPSOLAAnalysis (&rt, rtMarks.get(), rate, 0, 1, false, 0, 0), EngineStatus::Ok);
    std::unique_ptr<CPSOLAAnalysisIf, AnalysisDeleter> realTime (rt);
    in[0] = tone.data();
    // The whole second goes in as one call here, against blocks of 1024 above.
    ASSERT_EQ (realTime->analyse (in, 44100), 0);
    const int n = rtMarks->getCount();
    ASSERT_GT (n, 100);
    EXPECT_NEAR (rtMarks->getPosition (n - 1) - rtMarks->getPosition (n - 2), period, 1.0);
    EXPECT_LE (rtMarks->getPosition (n - 1), 44100);
}

using TrackerCase = protest::StretchAndPitch;
class LumoTrackerGrid : public ::testing::TestWithParam<TrackerCase> {};

// The helper receives a factory rather than an engine, so it decides when an engine is created.
TEST_P (LumoTrackerGrid, DurationAndPitchOfToneAndVowel)
{
    protest::expectDurationAndPitchOfToneAndVowel ([] { return makeTrackerLumo (1); }, GetParam().stretch,
                                                   GetParam().pitch);
}

// Two corners run in every test pass; the other two are opt-in (they take a few seconds
// each under the sanitizers).
INSTANTIATE_TEST_SUITE_P (Corners, LumoTrackerGrid,
                          ::testing::Values (TrackerCase { 0.5f, 2.0f }, TrackerCase { 1.5f, 0.5f }));
// GoogleTest skips names with this prefix unless run with --gtest_also_run_disabled_tests.
INSTANTIATE_TEST_SUITE_P (DISABLED_OtherCorners, LumoTrackerGrid,
                          ::testing::Values (TrackerCase { 0.5f, 0.5f }, TrackerCase { 1.5f, 2.0f }));

// Allocation n of a creation (every 7th, and the last) is made to fail: the factory reports
// OutOfMemory, leaves the engine null and releases everything it had built.
TEST (LumoTrackerEngine, FailedAllocationsLeaveNothing)
{
    // Shared by the counting pass and the failing passes, so that allocation n means the same one
    // in both.
    auto create = [] (CPliventaProV3If** e) {
        return CPliventaProV3If::createEngine (e, 64, 2, 8000.0f, trackerMode, minCombined);
    };
    int total = 0;
    {
        AllocationProbe counting;
        CPliventaProV3If* e = nullptr;
        ASSERT_EQ (create (&e), EngineStatus::Ok);
        total = counting.calls();
        // Destroyed while the probe still counts, so that the live blocks can return to zero.
        CPliventaProV3If::destroyEngine (e);
        EXPECT_EQ (counting.liveBlocks(), 0);
    }
    ASSERT_GT (total, 0);
    // The step is cut short so that the last allocation is hit too: with a total of 20, n runs 1,
    // 8, 15, 20 and then 27, which ends the loop.
    for (int n = 1; n <= total; n = (n < total && n + 7 > total) ? total : n + 7)
    {
        AllocationProbe failing (n);
        // Any non-null address will do; it shows that the factory itself writes the null.
        CPliventaProV3If* e = reinterpret_cast<CPliventaProV3If*> (&total);
        EXPECT_EQ (create (&e), EngineStatus::OutOfMemory) << "allocation " << n << " of " << total;
        EXPECT_EQ (e, nullptr);
        EXPECT_EQ (failing.liveBlocks(), 0) << "allocation " << n << " of " << total;
    }
}

// The first block: a caller that hands over exactly the frames asked for gets a whole block
// back, before any mark exists, at any stretch and block length.
TEST (LumoTrackerEngine, FirstBlockComesOutWhole)
{
    for (int block : { 64, 512, 1000, 1024 })
        for (float stretch : { 0.5f, 0.8f, 1.0f, 1.25f, 2.0f })
        {
            SCOPED_TRACE (::testing::Message() << "block " << block << ", stretch " << stretch);
            auto e = makeTrackerLumo (1, block);
            ASSERT_NE (e, nullptr);
            float pitch = 1.0f;
            ASSERT_EQ (e->setFactorsAdjustingPitch (stretch, pitch, false), EngineStatus::Ok);
            const int need = e->inputFramesRequired();
            ASSERT_LE (need, e->maxInputFramesRequired());
            auto voice = protest::syntheticVowel (220.0, need, rate);
            // Filled with NaN, so a frame that the engine leaves unwritten fails the check for
            // finite output.
            std::vector<float> out (static_cast<size_t> (block), std::nanf (""));
            float* in[1] = { voice.data() };
            float* o[1] = { out.data() };
            EXPECT_EQ (e->process (in, need, o), EngineStatus::Ok);
            EXPECT_TRUE (protest::allFinite (out));
        }
}
