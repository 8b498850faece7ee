/*
 * Checks how a parameter's value is chosen, stored and reported: through the scale that maps
 * values to positions, the listeners, the host adapter and the polling object. A value comes from
 * the provider or the default until the first set, after which the parameter's own value counts.
 * Listeners are told through the message loop, so a test dispatches before it reads a count,
 * whereas the host adapter is told at once. Polling is driven by hand with pollOnce, so no thread
 * runs here.
 */
#include "ui/toolkit/PlugParameter.h"
#include <gtest/gtest.h>

using namespace tevrak;

namespace
{
// Runs the message loop for 20 ms so that notifications posted by a set or a poll reach their
// listeners.
void dispatchPending() { juce::MessageManager::getInstance()->runDispatchLoopUntil (20); }

// Two straight pieces with a bend at 10: values 0 to 10 fill the lower half of the positions and
// 10 to 100 the upper half, so a test can tell piecewise interpolation from a single line.
ScaleDescription threePointScale() { return ScaleDescription ({ { 0.0f, 0.0f }, { 10.0f, 0.5f }, { 100.0f, 1.0f } }); }

struct CountingListener : PlugParameter::Listener
{
    void plugParameterChanged (PlugParameter* p) override
    {
        ++calls;
        order.add (id);
        last = p;
    }
    int id = 0;
    int calls = 0;
    PlugParameter* last = nullptr;
    // Refers to an array owned by the test, which several listeners can share to show the sequence
    // in which they were called. The array has to outlive the listener.
    juce::Array<int>& order;
    CountingListener (juce::Array<int>& o, int i) : id (i), order (o) {}
};

struct FixedProvider : PlugParameter::ValueProvider
{
    std::atomic<float> value { 0.0f };
    float getValue() override { return value.load(); }
};

/** A parameter whose value comes from a provider until it has one of its own, heard by one
    counting listener. */
struct ProvidedParameter
{
    ProvidedParameter (const juce::String& name, float providerValue, float defaultValue)
    {
        provider.value = providerValue;
        p = new PlugParameter (name, threePointScale(), defaultValue, &provider);
        p->addListener (&listener);
    }
    // Members are destroyed in reverse order, the listener first, so without this the parameter
    // would still point to a dead listener.
    ~ProvidedParameter() { p->removeListener (&listener); }

    // Declared before the parameter so that it outlives it: the parameter keeps a plain pointer to
    // its provider. The order array likewise has to precede the listener that refers to it.
    FixedProvider provider;
    PlugParameter::Ptr p;
    juce::Array<int> order;
    CountingListener listener { order, 1 };
};

struct GestureRecorder : juce::AudioProcessorParameter::Listener
{
    void parameterValueChanged (int, float v) override { values.add (v); }
    void parameterGestureChanged (int, bool starting) override { gestures.add (starting); }
    juce::Array<float> values;
    juce::Array<bool> gestures;
};

// The smallest processor that owns an adapter, so that the framework's gesture calls are legal.
struct HostStandIn : juce::AudioProcessor
{
    const juce::String getName() const override { return "host"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}
};
} // namespace

TEST (ScaleDescription, ValueToPositionAndBack)
{
    const auto scale = threePointScale();
    struct Case { float value; float position; };
    // 5 is halfway through the lower piece, giving 0.25; 55 is halfway from 10 to 100, giving 0.5
    // + 0.5 * 0.5 = 0.75. Values beyond either end are held at positions 0 and 1.
    for (auto c : { Case { 5.0f, 0.25f }, Case { 55.0f, 0.75f }, Case { -1.0f, 0.0f }, Case { 200.0f, 1.0f } })
        EXPECT_FLOAT_EQ (scale.normalisedFromValue (c.value), c.position) << c.value;
    for (auto c : { Case { 55.0f, 0.75f }, Case { 100.0f, 1.5f }, Case { 0.0f, -3.0f }, Case { 10.0f, 0.5f } })
        EXPECT_FLOAT_EQ (scale.valueFromNormalised (c.position), c.value) << c.position;
    EXPECT_EQ (scale.getMinValue(), 0.0f);
    EXPECT_EQ (scale.getMaxValue(), 100.0f);
}

TEST (ScaleDescription, DegenerateDescriptions)
{
    const ScaleDescription onePoint ({ { 3.0f, 0.5f } });
    // With a single point there is no piece to interpolate in, so the answer is 0 even at the
    // point's own position, not its value 3.
    for (float position : { 0.0f, 0.5f, 1.0f })
        EXPECT_EQ (onePoint.valueFromNormalised (position), 0.0f);

    const ScaleDescription empty;
    EXPECT_EQ (empty.normalisedFromValue (5.0f), 0.0f);
    EXPECT_EQ (empty.getMinValue(), 0.0f);
    EXPECT_EQ (empty.getMaxValue(), 0.0f);

    // A flat step (two neighbours with one value) gives the lower point's position, no division by zero.
    const ScaleDescription flat ({ { 0.0f, 0.0f }, { 5.0f, 0.2f }, { 5.0f, 0.6f }, { 10.0f, 1.0f } });
    EXPECT_FLOAT_EQ (flat.normalisedFromValue (5.0f), 0.2f);
    // Two neighbours at one position: the lower point's value.
    const ScaleDescription jump ({ { 0.0f, 0.0f }, { 2.0f, 0.5f }, { 8.0f, 0.5f }, { 10.0f, 1.0f } });
    EXPECT_FLOAT_EQ (jump.valueFromNormalised (0.5f), 2.0f);
}

TEST (ScaleDescription, PointsOutOfRangeAreTheDefaultPoint)
{
    const auto scale = threePointScale();
    EXPECT_EQ (scale.getNumPoints(), 3u);
    EXPECT_EQ (scale.getPoint (1).value, 10.0f);
    // Index 3 is one past the last point. The answer is a default point whose position -1 lies off
    // the scale, so a caller can recognise it without a separate error.
    const auto missing = scale.getPoint (3);
    EXPECT_EQ (missing.value, 0.0f);
    EXPECT_EQ (missing.position, -1.0f);
    EXPECT_TRUE (missing.isBelowEnd());
    EXPECT_FALSE (missing.isAboveStart());
}

TEST (PlugParameter, ThousandthsDecideWhetherASetCounts)
{
    PlugParameter::Ptr p = new PlugParameter ("gain", threePointScale(), 1.0f);
    juce::Array<int> order;
    CountingListener listener (order, 1);
    p->addListener (&listener);

    EXPECT_FALSE (p->hasValueOfItsOwn());
    EXPECT_EQ (p->getValue(), 1.0f);  // the default without a provider

    // The first value is taken even though it lies within a thousandth of the (zero) initial own value.
    p->setValue (0.0004f);
    EXPECT_TRUE (p->hasValueOfItsOwn());
    EXPECT_EQ (p->getValue(), 0.0004f);
    dispatchPending();
    EXPECT_EQ (listener.calls, 1);

    struct Step { float value; bool taken; };
    p->setValue (1.0f);
    dispatchPending();
    listener.calls = 0;
    // Each step is measured against the last value taken, not the last one offered: 1.0004 is
    // dropped, 1.001 is a full thousandth from 1 and counts, and 1.0019 is just 0.0009 from 1.001
    // and is dropped. The final -1 is kept as it is although the scale starts at 0, so a set does
    // not clamp to the scale.
    for (auto step : { Step { 1.0004f, false }, Step { 1.001f, true }, Step { 1.0019f, false }, Step { -1.0f, true } })
    {
        const float before = p->getValue();
        p->setValue (step.value);
        dispatchPending();
        EXPECT_EQ (p->getValue(), step.taken ? step.value : before) << step.value;
        EXPECT_EQ (listener.calls, step.taken ? 1 : 0) << step.value;
        listener.calls = 0;
    }
    p->removeListener (&listener);
}

TEST (PlugParameter, ProviderUntilTheFirstOwnValueAndListenersLastAddedFirst)
{
    FixedProvider provider;
    provider.value = 7.5f;
    PlugParameter::Ptr p = new PlugParameter ("mix", threePointScale(), 1.0f, &provider);
    // The provider's 7.5 wins over the default of 1 as long as nothing has been set.
    EXPECT_EQ (p->getValue(), 7.5f);

    juce::Array<int> order;
    CountingListener a (order, 1), b (order, 2), c (order, 3);
    p->addListener (&a);
    p->addListener (&b);
    p->addListener (&c);
    p->setValue (3.0f);
    dispatchPending();
    // The listener added last is called first, and all three write to one array, so 3, 2, 1 is the
    // calling order.
    EXPECT_EQ (order, juce::Array<int> ({ 3, 2, 1 }));
    EXPECT_EQ (a.last, p.get());
    EXPECT_EQ (p->getValue(), 3.0f);
    EXPECT_EQ (p->getLabel(), juce::String());
    // The number is read from the front of the text and the unit after it is ignored.
    EXPECT_FLOAT_EQ (PlugParameter::getValueForText ("12.5 dB"), 12.5f);
}

// A first set of exactly 0 is taken and reported: comparing it with the never-set own value
// (also 0) would leave the provider's value showing and tell nobody.
TEST (PlugParameter, FirstSetOfZeroReplacesTheProvidersValue)
{
    ProvidedParameter mix ("mix", 7.5f, 1.0f);
    // The names bind to the struct's members in the order of their declaration, so a change to
    // that order has to be made here too.
    auto& [provider, p, order, listener] = mix;
    p->setValue (0.0f);
    EXPECT_TRUE (p->hasValueOfItsOwn());
    EXPECT_EQ (p->getValue(), 0.0f);
    dispatchPending();
    EXPECT_EQ (listener.calls, 1);
    p->setValue (0.0f);  // now it is the same value: nothing
    dispatchPending();
    EXPECT_EQ (listener.calls, 1);
}

TEST (PlugParameterHostAdapter, NormalisesThroughTheScaleAndRespectsGestures)
{
    HostStandIn host;
    PlugParameter::Ptr p = new PlugParameter ("Frequency", threePointScale(), 10.0f);
    auto* adapter = new PlugParameterHostAdapter (p);
    host.addParameter (adapter);  // the processor owns the adapter
    // The raw pointer stays valid for the parameter's life here: the host was declared first and
    // is destroyed after it.
    p->setHostAdapter (adapter, true);
    GestureRecorder recorder;
    adapter->addListener (&recorder);

    // The default of 10 sits at the bend of the scale, position 0.5.
    EXPECT_FLOAT_EQ (adapter->getDefaultValue(), 0.5f);
    EXPECT_EQ (adapter->getName (4), "Freq");
    EXPECT_EQ (adapter->getName (100), "Frequency");
    EXPECT_TRUE (adapter->isAutomatable());
    EXPECT_FLOAT_EQ (adapter->getValueForText ("55"), 55.0f);

    adapter->setValue (0.75f);  // the host writes
    EXPECT_FLOAT_EQ (p->getValue(), 55.0f);
    EXPECT_FLOAT_EQ (adapter->getValue(), 0.75f);
    adapter->setValue (1.5f);
    // The position 1.5 is clamped to the end of the scale before it becomes a value.
    EXPECT_FLOAT_EQ (p->getValue(), 100.0f);
    EXPECT_TRUE (recorder.values.isEmpty());  // a host write is not echoed

    p->beginGesture();
    EXPECT_TRUE (p->isGestureActive());
    adapter->setValue (0.0f);  // ignored during the user's gesture
    EXPECT_FLOAT_EQ (p->getValue(), 100.0f);
    p->setValue (5.0f);  // the user's change goes to the host
    // No dispatch comes before this check: the host hears of the change within setValue itself, as
    // a position (5 gives 0.25).
    ASSERT_EQ (recorder.values.size(), 1);
    EXPECT_FLOAT_EQ (recorder.values[0], 0.25f);
    p->endGesture();
    EXPECT_FALSE (p->isGestureActive());
    EXPECT_EQ (recorder.gestures, juce::Array<bool> ({ true, false }));

    p->setValue (10.0f);  // outside a gesture the host is not told
    EXPECT_EQ (recorder.values.size(), 1);
    adapter->removeListener (&recorder);
    dispatchPending();
}

TEST (PlugParameter, GesturesWithoutAnAdapterAreSafe)
{
    PlugParameter::Ptr p = new PlugParameter ("x", threePointScale(), 0.0f);
    // A null adapter is accepted, and the gesture calls and the set below must then work without a
    // host to tell.
    p->setHostAdapter (nullptr, true);
    p->beginGesture();
    p->setValue (2.0f);
    p->endGesture();
    EXPECT_EQ (p->getValue(), 2.0f);
    dispatchPending();
}

TEST (PlugParameterChangeAndNotifyThread, HundredthsDecideWhetherAPollReports)
{
    ProvidedParameter voicing ("voicing", 0.504f, 0.0f);
    auto& [provider, p, order, listener] = voicing;

    PlugParameterChangeAndNotifyThread poller (10);
    // The poller's thread is not started; adding the parameter is enough to mark it as polled, and
    // pollOnce then gives one round at a known moment.
    poller.addParameter (p);
    EXPECT_TRUE (p->isPolledByThread());

    struct Step { float value; bool reported; };
    // Values are compared by their whole hundredths, not by their distance. The start at 0.504 and
    // 0.509 both count as 50, so nothing is told; 0.51 is 51 and is reported although it is just
    // 0.006 from the start; 0.519 is still 51; 0.5 is 50 again.
    for (auto step : { Step { 0.509f, false }, Step { 0.51f, true }, Step { 0.519f, false }, Step { 0.5f, true } })
    {
        provider.value = step.value;
        poller.pollOnce();
        dispatchPending();
        EXPECT_EQ (listener.calls, step.reported ? 1 : 0) << step.value;
        listener.calls = 0;
    }

    // While polled, a set value notifies only through the poll.
    p->setValue (0.75f);
    dispatchPending();
    EXPECT_EQ (listener.calls, 0);
    poller.pollOnce();
    dispatchPending();
    EXPECT_EQ (listener.calls, 1);

    // The parameter can leave the poll from its own side while the poller still exists.
    p->stopPolling();
    EXPECT_FALSE (p->isPolledByThread());
}

// A listener that drops the last reference deletes the parameter from within the walk: the walk
// ends there instead of reading the released list (AddressSanitizer reports the read).
TEST (PlugParameter, ListenerThatReleasesTheLastReferenceEndsTheWalk)
{
    struct Releaser : PlugParameter::Listener
    {
        // Points to the test's own Ptr, so clearing it inside the callback destroys the parameter
        // in the middle of its notification.
        PlugParameter::Ptr* owner = nullptr;
        void plugParameterChanged (PlugParameter*) override { *owner = nullptr; }
    };

    juce::Array<int> order;
    CountingListener before (order, 1), after (order, 3);
    Releaser releaser;
    PlugParameter::Ptr p = new PlugParameter ("gain", threePointScale(), 1.0f);
    releaser.owner = &p;
    p->addListener (&before);
    p->addListener (&releaser); // called second
    p->addListener (&after);
    p->setValue (3.0f);
    dispatchPending();

    EXPECT_EQ (p, nullptr);
    // Calls run from the last added to the first: after writes 3, the releaser deletes the
    // parameter, and before is not reached, so no 1 follows. The listeners need no removal, as the
    // parameter is gone.
    EXPECT_EQ (order, juce::Array<int> ({ 3 }));
}
