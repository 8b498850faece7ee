/*
 * Checks PluginProcessor from outside: its parameters and buses, the stretch set from clip
 * lengths, its notifications, its teardown and the look and feel that processors share. Clip
 * length reaches listeners at once on the calling thread, while parameter updates and the
 * processing flag are queued for the message thread, so tests of queued changes call
 * deliverAsyncUpdates before they check. The recorders note what listeners hear, and some can run
 * a callback that changes the lists, or deletes the provider, in mid-call. Tests of teardown and
 * sharing make processors of their own instead of using the suite's.
 */
#include "plugin/processor/PluginProcessor.h"
#include "plugin/processor/support/PluginProcessorSuite.h"
#include "ui/toolkit/RobotoTypefaceLookAndFeel.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace tevrak;
using namespace tevrak::pliventaAAX;

using plv_test::deliverAsyncUpdates;

namespace
{
struct ClipLengthRecorder : PluginProcessor::Listener
{
    std::vector<double> seconds;
    // The thread of the last call, which shows that the report comes from the thread that set the
    // length.
    std::thread::id thread;
    void clipLengthChanged (double s) override
    {
        seconds.push_back (s);
        thread = std::this_thread::get_id();
    }
};

struct ProcessingRecorder : ProcessingStateProvider::Listener
{
    std::vector<bool> states;
    void processingStateChanged (bool processing) override { states.push_back (processing); }
};

/// Notes the real values a parameter's own listeners hear, then runs `onCall`.
struct ParameterRecorder : AudioParameterFloat::Listener
{
    std::vector<float> reals;
    std::function<void()> onCall;
    void parameterValueChanged (AudioParameterFloat*, float, float real) override
    {
        reals.push_back (real);
        if (onCall)
            onCall();
    }
};

/// Notes its name in a shared call log on either notification, then runs `onCall`.
struct OrderRecorder : PluginProcessor::Listener, ProcessingStateProvider::Listener
{
    // Keeps a reference to the log, so the log must outlive the recorder.
    OrderRecorder (const char* n, std::vector<std::string>& log) : name (n), calls (log) {}
    void clipLengthChanged (double) override { called(); }
    void processingStateChanged (bool) override { called(); }
    void called()
    {
        // Logged before `onCall` runs, since the callback may remove listeners or delete the
        // provider.
        calls.push_back (name);
        if (onCall)
            onCall();
    }
    std::string name;
    std::vector<std::string>& calls;
    std::function<void()> onCall;
};
} // namespace

class PluginProcessorTest : public plv_test::PluginProcessorSuite
{
protected:
    // Only for names that exist, since findParameter gives null for others; upper and lower case
    // count.
    AudioParameterFloat& param (const char* name) { return *processor->findParameter (name); }
};

TEST_F (PluginProcessorTest, ParametersInIndexOrderWithDefaults)
{
    struct Expected { const char* name; float normalised; float real; };
    // Normalised and real defaults belong together: 0.2 on a linear range of 0.25 to 4 is 0.25 +
    // 0.2 x 3.75 = 1. The order of the rows is the index order the test demands.
    const Expected expected[] = { { "Stretch", 0.2f, 1.0f }, { "Pitch", 0.2f, 1.0f }, { "Voicing", 0.5f, 0.5f },
                                  { "Mode", 0.0f, 0.0f }, { "FormantPreservation", 0.0f, 0.0f } };
    const auto& parameters = processor->getParameters();
    ASSERT_EQ (parameters.size(), 5);
    for (int i = 0; i < 5; ++i)
    {
        auto* p = dynamic_cast<AudioParameterFloat*> (parameters[i]);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->getName (1000), expected[i].name);
        EXPECT_FLOAT_EQ (p->getValue(), expected[i].normalised) << expected[i].name;
        EXPECT_FLOAT_EQ (p->getRealValue(), expected[i].real) << expected[i].name;
        EXPECT_EQ (p->getLabel(), "");
        EXPECT_TRUE (p->isAutomatable());
    }
    EXPECT_EQ (processor->findParameter ("stretch"), nullptr);
    EXPECT_EQ (processor->findParameter ("Stretch"), parameters[0]);
}

TEST_F (PluginProcessorTest, BusesAreSevenOneNamedMain)
{
    ASSERT_EQ (processor->getBusCount (true), 1);
    ASSERT_EQ (processor->getBusCount (false), 1);
    for (bool input : { true, false })
    {
        auto* bus = processor->getBus (input, 0);
        EXPECT_EQ (bus->getName(), "Main");
        EXPECT_EQ (bus->getDefaultLayout(), juce::AudioChannelSet::create7point1());
        EXPECT_TRUE (bus->isEnabledByDefault());
    }
    EXPECT_EQ (processor->getName(), "pliventaAAX");
    EXPECT_TRUE (processor->hasEditor());
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditorIfNeeded());
    EXPECT_NE (editor, nullptr);
    // The processor keeps a pointer to its active editor and must drop it before `editor` deletes
    // the object at the end of the test.
    processor->editorBeingDeleted (editor.get());
}

TEST_F (PluginProcessorTest, DialogueModeSwitchesFormantPreservationOffAndBack)
{
    auto& mode = param ("Mode");
    auto& formants = param ("FormantPreservation");
    // Back in general mode the value from before dialogue mode returns, whatever was written
    // in between (a value other than the saved one, so that only the restore can give it).
    struct Case { float before; float writtenInDialogueMode; bool written; };
    const Case cases[] = { { 1.0f, 0.0f, false }, { 1.0f, 0.5f, true }, { 0.6f, 0.0f, true } };
    for (const auto& c : cases)
    {
        formants.setRealValueNotifyingHost (c.before);
        // Each step is delivered before the next, because the mode switch acts on the formant
        // value only when its queued update runs. For the third case: 0.6 is saved, dialogue mode
        // sets 0, the 0 written then changes nothing, and general mode brings 0.6 back.
        deliverAsyncUpdates();

        mode.setRealValueNotifyingHost (1.0f);
        deliverAsyncUpdates();
        EXPECT_FLOAT_EQ (formants.getRealValue(), 0.0f) << c.before;

        if (c.written)
            formants.setRealValueNotifyingHost (c.writtenInDialogueMode); // stays until the next mode change
        mode.setRealValueNotifyingHost (0.0f);
        deliverAsyncUpdates();
        EXPECT_NEAR (formants.getRealValue(), c.before, 1e-6f) << c.before << ", written " << c.writtenInDialogueMode;
    }
}

TEST_F (PluginProcessorTest, ModeRoundsHalfToEven)
{
    auto& mode = param ("Mode");
    auto& formants = param ("FormantPreservation");
    formants.setRealValueNotifyingHost (1.0f);
    deliverAsyncUpdates();
    // 0.5 lies midway between 0 and 1 and goes to the even 0, so formant preservation stays at 1;
    // rounding halves up would switch it off.
    mode.setRealValueNotifyingHost (0.5f); // counts as 0
    deliverAsyncUpdates();
    EXPECT_FLOAT_EQ (formants.getRealValue(), 1.0f);
    mode.setRealValueNotifyingHost (0.7f); // counts as 1
    deliverAsyncUpdates();
    EXPECT_FLOAT_EQ (formants.getRealValue(), 0.0f);
    mode.setRealValueNotifyingHost (0.0f);
    deliverAsyncUpdates();
    EXPECT_FLOAT_EQ (formants.getRealValue(), 1.0f);
}

TEST_F (PluginProcessorTest, TCELengthsSetStretchWithinItsRange)
{
    EXPECT_TRUE (processor->setTCELengths (48000.0, 96000.0));
    EXPECT_FLOAT_EQ (param ("Stretch").getRealValue(), 2.0f);
    // The ratio is 480000 / 48000 = 10, held at the top of the range, 4. The call still reports
    // success.
    EXPECT_TRUE (processor->setTCELengths (48000.0, 480000.0));
    EXPECT_FLOAT_EQ (param ("Stretch").getRealValue(), 4.0f);
}

TEST_F (PluginProcessorTest, TCELengthsThatAreNoClipsAreRefused)
{
    param ("Stretch").setRealValueNotifyingHost (1.5f);
    const double none = std::numeric_limits<double>::quiet_NaN(), endless = std::numeric_limits<double>::infinity();
    // Zero, negative, not-a-number and infinite lengths are refused, and so is 9.3e18, which lies
    // just above the largest signed 64-bit integer, about 9.22e18, and could not become a frame
    // count. Stretch starts at 1.5 so that a write to it would show.
    for (const auto& [source, target] : { std::pair { 0.0, 48000.0 }, { 48000.0, -1.0 }, { none, 48000.0 }, { 48000.0, endless },
                                          { 9.3e18, 48000.0 }, { 48000.0, 9.3e18 } })
    {
        EXPECT_FALSE (processor->setTCELengths (source, target)) << source << " -> " << target;
        EXPECT_FLOAT_EQ (param ("Stretch").getRealValue(), 1.5f) << source << " -> " << target;
    }
    std::int64_t target = 0;
    EXPECT_FALSE (processor->tceTargetFor (0, target));
}

TEST_F (PluginProcessorTest, TCETargetHoldsOnlyWhileStretchIsUnchanged)
{
    std::int64_t target = 0;
    ASSERT_TRUE (processor->setTCELengths (48000.0, 72001.0));
    EXPECT_TRUE (processor->tceTargetFor (48000, target));
    EXPECT_EQ (target, 72001);
    // The target is tied to the exact source length: for one frame more there is no stored answer.
    EXPECT_FALSE (processor->tceTargetFor (48001, target));

    // A later change of Stretch makes the stored target stale, so it no longer counts.
    param ("Stretch").setRealValueNotifyingHost (2.0f);
    EXPECT_FALSE (processor->tceTargetFor (48000, target));

    ASSERT_TRUE (processor->setTCELengths (48000.0, 480000.0)); // clamped ratio: no exact target
    EXPECT_FALSE (processor->tceTargetFor (48000, target));
}

TEST_F (PluginProcessorTest, ClipLengthIsReportedSynchronouslyInSeconds)
{
    ClipLengthRecorder a, b;
    processor->addListener (&a);
    processor->addListener (&b);
    processor->addListener (&a); // no duplicates

    processor->setRateAndBufferSizeDetails (0.0, 512);
    // With a rate of 0 the length is reported as 0 seconds instead of being divided by the rate.
    // The rate change itself reports nothing, so the next entry is 72000 / 48000 = 1.5.
    processor->setClipLength (48000);
    processor->setRateAndBufferSizeDetails (48000.0, 512);
    std::thread worker ([] { processor->setClipLength (72000); });
    worker.join();

    ASSERT_EQ (a.seconds, (std::vector<double> { 0.0, 1.5 }));
    EXPECT_EQ (b.seconds, a.seconds);
    // The listener ran inside setClipLength on the worker, not on the test's thread, so listeners
    // must cope with calls from other threads.
    EXPECT_NE (a.thread, std::this_thread::get_id());
    EXPECT_DOUBLE_EQ (processor->getClipLengthSeconds(), 1.5);
    processor->removeListener (&a);
    processor->removeListener (&b);
}

TEST_F (PluginProcessorTest, ProcessingFlagReachesListenersOnTheMessageThread)
{
    ProcessingRecorder r;
    // Qualified because PluginProcessor has an addListener of its own for clip lengths.
    processor->ProcessingStateProvider::addListener (&r);
    std::thread worker ([] { processor->setProcessing (true); });
    worker.join();
    // The flag reads true at once, even though another thread set it, but listeners hear of it
    // only when the queued update is delivered.
    EXPECT_TRUE (processor->isProcessing());
    EXPECT_TRUE (r.states.empty());
    deliverAsyncUpdates();
    EXPECT_EQ (r.states, (std::vector<bool> { true }));
    processor->setProcessing (false);
    deliverAsyncUpdates();
    EXPECT_EQ (r.states, (std::vector<bool> { true, false }));
    processor->ProcessingStateProvider::removeListener (&r);
}

TEST_F (PluginProcessorTest, BothListenerListsCallTheNewestFirstAndLetListenersLeaveDuringTheCall)
{
    using Add = std::function<void (OrderRecorder*)>;
    using Notify = std::function<void()>;
    struct Kind { const char* name; Add add, remove; Notify notify; };
    // The two lists run through the same steps; only the way to add, remove and notify differs.
    // Each notify sends the same value in both rounds, so the second round also shows that an
    // unchanged value still reaches the listeners.
    const Kind kinds[] = {
        { "clip length", [] (OrderRecorder* r) { processor->addListener (static_cast<PluginProcessor::Listener*> (r)); },
          [] (OrderRecorder* r) { processor->removeListener (static_cast<PluginProcessor::Listener*> (r)); },
          [] { processor->setClipLength (1000); } },
        { "processing state", [] (OrderRecorder* r) { processor->ProcessingStateProvider::addListener (r); },
          [] (OrderRecorder* r) { processor->ProcessingStateProvider::removeListener (r); },
          [] {
              processor->setProcessing (true);
              deliverAsyncUpdates();
          } },
    };
    for (const auto& kind : kinds)
    {
        std::vector<std::string> calls;
        OrderRecorder a ("a", calls), b ("b", calls), c ("c", calls), late ("late", calls);
        for (auto* r : { &a, &b, &c })
            kind.add (r);
        // The newest removes itself and the oldest (not yet called) and adds one more: the
        // oldest is not called, the one added waits for the next notification, nobody twice.
        c.onCall = [&] {
            kind.remove (&c);
            kind.remove (&a);
            kind.add (&late);
        };
        kind.notify();
        // From newest to oldest the order would be c, b, a. c removes a before its turn, so b is
        // the last; `late` joins at the newest end and comes first in the second round.
        EXPECT_EQ (calls, (std::vector<std::string> { "c", "b" })) << kind.name;
        calls.clear();
        kind.notify();
        EXPECT_EQ (calls, (std::vector<std::string> { "late", "b" })) << kind.name;
        // c and a have left already in the callback. The other two must go before they are
        // destroyed, since the processor outlives them.
        for (auto* r : { &b, &late })
            kind.remove (r);
    }
}

// A listener may tear down what provides the flag: the walk ends there instead of reading the
// released list (AddressSanitizer reports the read).
TEST (ProcessingStateProvider, ListenerThatDeletesTheProviderEndsTheWalk)
{
    auto provider = std::make_unique<ProcessingStateProvider>();
    std::vector<std::string> calls;
    OrderRecorder before ("before", calls), deleter ("deleter", calls), after ("after", calls);
    for (auto* r : { &before, &deleter, &after })
        provider->addListener (r);
    deleter.onCall = [&] { provider.reset(); };
    // `provider` becomes null in the callback, so the calls go through a plain pointer, which is
    // not used again once the walk has ended.
    auto* raw = provider.get();
    raw->setProcessing (true);
    raw->handleUpdateNowIfNeeded();

    EXPECT_EQ (provider, nullptr);
    // The newest goes first, so `after` is called, then `deleter` ends the walk; `before` is never
    // reached.
    EXPECT_EQ (calls, (std::vector<std::string> { "after", "deleter" }));
}

// The parameters and the flag cancel what is still queued for them when they go: a processor
// destroyed on the message thread delivers it first, and what the delivered messages queue in
// turn, so that a window or a host wrapper still hears the last change.
TEST (PluginProcessorTeardown, DeliversWhatIsQueuedAndWhatThatQueuesBeforeTheDestructorReturns)
{
    using Delivered = std::function<bool()>;
    // Each case queues its message(s) and tells whether they have been delivered. What records
    // a delivery is shared with the check, so that it outlives the processor.
    struct Case { const char* what; std::function<Delivered (PluginProcessor&)> queue; };
    const Case cases[] = {
        { "a parameter's update",
          [] (PluginProcessor& p) -> Delivered {
              // The returned check shares ownership of the recorder, so that the listener is still
              // alive while the processor's destructor delivers to it.
              auto pitch = std::make_shared<ParameterRecorder>();
              p.findParameter ("Pitch")->addListener (pitch.get());
              p.findParameter ("Pitch")->setRealValueNotifyingHost (2.0f);
              return [pitch] { return pitch->reals == std::vector<float> { 2.0f }; };
          } },
        { "the processing flag",
          [] (PluginProcessor& p) -> Delivered {
              auto processing = std::make_shared<ProcessingRecorder>();
              p.ProcessingStateProvider::addListener (processing.get());
              p.setProcessing (true);
              return [processing] { return processing->states == std::vector<bool> { true }; };
          } },
        { "the formant change that a queued switch to dialogue mode makes",
          [] (PluginProcessor& p) -> Delivered {
              // Two messages deep: the queued mode update sets formant preservation to 0, and only
              // that queues the update that `heard` records. The earlier value of 1 is delivered
              // before `heard` joins, so its list holds just the 0.
              auto& formants = *p.findParameter ("FormantPreservation");
              formants.setRealValueNotifyingHost (1.0f);
              deliverAsyncUpdates();
              auto heard = std::make_shared<ParameterRecorder>();
              formants.addListener (heard.get());
              p.findParameter ("Mode")->setRealValueNotifyingHost (1.0f);
              return [heard] { return heard->reals == std::vector<float> { 0.0f }; };
          } },
        { "a message that a listener queues when it hears of a change",
          [] (PluginProcessor& p) -> Delivered {
              auto stretch = std::make_shared<ParameterRecorder>();
              auto followedUp = std::make_shared<bool> (false);
              // This message belongs to no parameter and no flag, so the teardown has to run the
              // message queue itself and not just its own pending updates.
              stretch->onCall = [followedUp] { juce::MessageManager::callAsync ([followedUp] { *followedUp = true; }); };
              p.findParameter ("Stretch")->addListener (stretch.get());
              p.findParameter ("Stretch")->setRealValueNotifyingHost (2.0f);
              return [stretch, followedUp] { return *followedUp; };
          } },
    };
    for (const auto& c : cases)
    {
        auto processor = std::make_unique<PluginProcessor>();
        const Delivered delivered = c.queue (*processor);
        ASSERT_FALSE (delivered()) << c.what; // still queued: only the teardown delivers it
        processor.reset();
        EXPECT_TRUE (delivered()) << c.what;
    }
}

TEST_F (PluginProcessorTest, StateIsOneZeroByteAndIgnoredOnLoad)
{
    juce::MemoryBlock state;
    processor->getStateInformation (state);
    ASSERT_EQ (state.getSize(), 1u);
    EXPECT_EQ (static_cast<const char*> (state.getData())[0], 0);

    // A block that already holds data is left as it is: still 3 bytes, neither replaced nor added
    // to.
    juce::MemoryBlock filled ("abc", 3);
    processor->getStateInformation (filled);
    EXPECT_EQ (filled.getSize(), 3u);

    param ("Pitch").setRealValueNotifyingHost (2.0f);
    processor->setStateInformation ("\x01\x02", 2);
    EXPECT_FLOAT_EQ (param ("Pitch").getRealValue(), 2.0f);
}

TEST_F (PluginProcessorTest, ChannelNamesCountFromOne)
{
    EXPECT_EQ (processor->getInputChannelName (0), "1");
    EXPECT_EQ (processor->getOutputChannelName (7), "8");
    EXPECT_TRUE (processor->silenceInProducesSilenceOut());
    EXPECT_EQ (processor->getNumPrograms(), 1);
}

TEST (PluginProcessorSharing, ProcessorsShareOneRobotoLookAndFeel)
{
    // In a process whose framework has its desktop up (one with windows); without it the
    // default waits for the first editor.
    juce::Desktop::getInstance();
    // The counts are for the whole process, so no other PluginProcessor may be alive when this
    // test starts.
    EXPECT_EQ (PluginProcessor::getSharedLookAndFeelCount(), 0);
    auto first = std::make_unique<PluginProcessor>();
    auto second = std::make_unique<PluginProcessor>();
    EXPECT_EQ (first->getSharedRobotoLookAndFeel(), second->getSharedRobotoLookAndFeel());
    EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), first->getSharedRobotoLookAndFeel());
    EXPECT_EQ (PluginProcessor::getSharedLookAndFeelCount(), 2);
    first.reset();
    EXPECT_EQ (PluginProcessor::getSharedLookAndFeelCount(), 1);
    second.reset();
    EXPECT_EQ (PluginProcessor::getSharedLookAndFeelCount(), 0);
    // Deleted with the last processor: the framework's default falls back to its own.
    EXPECT_EQ (dynamic_cast<tevrak::RobotoTypefaceLookAndFeel*> (&juce::LookAndFeel::getDefaultLookAndFeel()), nullptr);
    // After the last release a new processor has to make the object afresh and set it as the
    // default again.
    auto third = std::make_unique<PluginProcessor>();
    EXPECT_EQ (PluginProcessor::getSharedLookAndFeelCount(), 1);
    EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), third->getSharedRobotoLookAndFeel());
}
