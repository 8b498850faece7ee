// Clip lengths are reported on the host thread that asks for the output bounds; the model
// belongs to the message thread. This test also runs in the ThreadSanitizer build.
#include "plugin/editor/EditingSession.h"
#include "support/ModelRecorder.h"
#include "support/Pump.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

using namespace tevrak::pliventaAAX;
using plv_test::ModelRecorder;
using plv_test::pump;
using plv_test::pumpUntil;

namespace
{
constexpr double kRate = 48000.0;
constexpr int kReports = 300;

/// The seconds of report k (all different, so every report is a change).
double secondsOf (int k) { return 0.01 * (k + 1); }
std::int64_t framesOf (int k) { return static_cast<std::int64_t> (480 * (k + 1)); }

std::size_t indexOf (const std::vector<std::string>& sequence, const std::string& name)
{
    return static_cast<std::size_t> (std::find (sequence.begin(), sequence.end(), name) - sequence.begin());
}
} // namespace

class ClipLengthHandOffTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        processor = new PluginProcessor();
        processor->setRateAndBufferSizeDetails (kRate, 1024);
    }
    static void TearDownTestSuite()
    {
        delete processor;
        processor = nullptr;
    }

    static PluginProcessor* processor;
};
PluginProcessor* ClipLengthHandOffTest::processor = nullptr;

TEST_F (ClipLengthHandOffTest, LengthsFromAHostThreadReachTheModelOnTheMessageThreadInOrder)
{
    EditingSession session (*processor);
    // Time units, so the Controller reacts to every length as well.
    timeNode (session.getModel()).setProperty (ids::sourceAndTargetUnits, TimeUnits::seconds, nullptr);
    ModelRecorder recorder (session.getModel());

    std::thread host ([] {
        for (int k = 0; k < kReports; ++k)
            processor->setClipLength (framesOf (k));
    });
    const bool arrived = pumpUntil ([&] { return recorder.count ("sourceTime") == kReports; }, 20000);
    host.join();
    pump();
    ASSERT_TRUE (arrived) << recorder.count ("sourceTime") << " of " << kReports;

    for (const auto& change : recorder.changes)
        EXPECT_TRUE (change.onMessageThread) << change.node << "." << change.property;

    const auto lengths = recorder.valuesOf ("sourceTime");
    ASSERT_EQ (static_cast<int> (lengths.size()), kReports);
    for (int k = 0; k < kReports; ++k)
        ASSERT_DOUBLE_EQ (static_cast<double> (lengths[static_cast<std::size_t> (k)]), secondsOf (k)) << k;

    // "frameRate" goes to 0 before the first length; later reports find it there already.
    const auto sequence = recorder.sequence();
    EXPECT_LT (indexOf (sequence, "Time.frameRate"), indexOf (sequence, "Time.sourceTime"));
    EXPECT_EQ (recorder.count ("frameRate"), 1);
    EXPECT_EQ (static_cast<double> (timeNode (session.getModel())[ids::frameRate]), 0.0);
    // The Controller followed every length in time units.
    EXPECT_DOUBLE_EQ (static_cast<double> (timeNode (session.getModel())[ids::sourceValue]), secondsOf (kReports - 1));
}

TEST_F (ClipLengthHandOffTest, ALengthReportedOnTheMessageThreadIsInTheModelAtOnce)
{
    EditingSession session (*processor);
    timeNode (session.getModel()).setProperty (ids::frameRate, 25.0, nullptr);
    ModelRecorder recorder (session.getModel());
    presetsNode (session.getModel()).setProperty (ids::selectedPreset, 8, nullptr);
    recorder.clear();

    processor->setClipLength (96000);
    const auto sequence = recorder.sequence();
    ASSERT_EQ (sequence.size(), 3u);
    EXPECT_LT (indexOf (sequence, "Time.frameRate"), indexOf (sequence, "Time.sourceTime"));
    EXPECT_EQ (recorder.count ("selectedPreset"), 1);
    EXPECT_EQ (static_cast<double> (timeNode (session.getModel())[ids::sourceTime]), 2.0);
    EXPECT_EQ (static_cast<int> (presetsNode (session.getModel())[ids::selectedPreset]), -1);

    // A zero-length clip still writes both.
    timeNode (session.getModel()).setProperty (ids::frameRate, 25.0, nullptr);
    processor->setClipLength (0);
    EXPECT_EQ (static_cast<double> (timeNode (session.getModel())[ids::frameRate]), 0.0);
    EXPECT_EQ (static_cast<double> (timeNode (session.getModel())[ids::sourceTime]), 0.0);
}

TEST_F (ClipLengthHandOffTest, WindowsOpenAndCloseWhileAHostThreadReports)
{
    std::atomic<bool> stop { false };
    std::atomic<int> reports { 0 };
    std::thread host ([&] {
        for (int k = 0; ! stop.load(); k = (k + 1) % kReports)
        {
            processor->setClipLength (framesOf (k));
            reports.fetch_add (1);
            // A host asks for bounds now and then, not without pause: a thread that posts
            // without pause keeps the framework's loop busy delivering forever.
            std::this_thread::sleep_for (std::chrono::microseconds (200));
        }
    });

    for (int round = 0; round < 20; ++round)
    {
        auto first = std::make_unique<EditingSession> (*processor);
        EditingSession second (*processor);
        const int seen = reports.load();
        // Both open windows hear of lengths reported while they are open.
        ASSERT_TRUE (pumpUntil ([&] {
            return reports.load() > seen + 2
                   && static_cast<double> (timeNode (first->getModel())[ids::sourceTime]) > 0.0
                   && static_cast<double> (timeNode (second.getModel())[ids::sourceTime]) > 0.0;
        }));
        // One closes with lengths still on their way to it.
        first.reset();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }
    stop.store (true);
    host.join();
    pump();
}
