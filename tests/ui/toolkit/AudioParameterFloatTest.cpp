/*
 * Checks how a float parameter converts between its normalised and real value, and who hears of a
 * change and when. Values enter through setValue or setRealValueNotifyingHost and are stored
 * clamped to 0..1. Host listeners hear of the latter during the call, while the parameter's own
 * listeners wait for a pending update that handleUpdateNowIfNeeded delivers on the spot. The last
 * tests put this under strain, with several threads writing at once and with a listener that
 * deletes the parameter while it is being called.
 */
#include "ui/toolkit/AudioParameterFloat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

using namespace tevrak;

namespace
{
// A linear range where real = 0.25 + normalised * 3.75, so the default of 1 is stored as 0.75 /
// 3.75 = 0.2.
std::unique_ptr<AudioParameterFloat> makeStretch()
{
    return std::make_unique<AudioParameterFloat> ("Stretch", 1.0f, "", true, new NormalisableRangeConverter<float> (0.25f, 4.0f));
}

// Normalised and real value are the same number here, which shows what the parameter clamps by
// itself, without help from a range.
std::unique_ptr<AudioParameterFloat> makeVoicing()
{
    return std::make_unique<AudioParameterFloat> ("Voicing", 0.5f, "", true, new NullValueConverter<float>);
}

// Logs each call. Several recorders can share one `order` list, into which each writes its id, so
// the sequence across listeners can be compared.
struct Recorder : AudioParameterFloat::Listener
{
    std::vector<std::pair<float, float>> calls;
    std::vector<int>* order = nullptr;
    int id = 0;
    AudioParameterFloat* removeOnCall = nullptr;
    void parameterValueChanged (AudioParameterFloat* p, float normalised, float real) override
    {
        calls.emplace_back (normalised, real);
        if (order != nullptr)
            order->push_back (id);
        // Changes the listener list while the parameter is still walking it.
        if (removeOnCall != nullptr)
            removeOnCall->removeListener (this);
    }
};

struct HostRecorder : juce::AudioProcessorParameter::Listener
{
    std::vector<float> values;
    void parameterValueChanged (int, float v) override { values.push_back (v); }
    void parameterGestureChanged (int, bool) override {}
};
} // namespace

TEST (AudioParameterFloat, StretchRangeValuesAndTexts)
{
    auto p = makeStretch();
    EXPECT_FLOAT_EQ (p->getValue(), 0.2f);
    EXPECT_FLOAT_EQ (p->getDefaultValue(), 0.2f);
    EXPECT_EQ (p->getText (0.2f, 1024), "1");
    EXPECT_EQ (p->getText (1.0f, 1024), "4");
    // (2 - 0.25) / 3.75 = 7/15.
    EXPECT_FLOAT_EQ (p->getValueForText ("2"), 7.0f / 15.0f);
    // The length limit of 3 does not shorten the name.
    EXPECT_EQ (p->getName (3), "Stretch");
    EXPECT_EQ (p->getNumSteps(), 2147483647);
    EXPECT_TRUE (p->isAutomatable());

    p->setRealValueNotifyingHost (5.0f);
    EXPECT_FLOAT_EQ (p->getValue(), 1.0f);
    EXPECT_FLOAT_EQ (p->getRealValue(), 4.0f);
}

TEST (AudioParameterFloat, IdentityConverterIsUnclampedForText)
{
    auto p = makeVoicing();
    EXPECT_FLOAT_EQ (p->getValue(), 0.5f);
    EXPECT_FLOAT_EQ (p->getValueForText ("7"), 7.0f);
}

TEST (AudioParameterFloat, SetValueClampsAndIgnoresNaN)
{
    auto p = makeVoicing();
    p->setValue (1.5f);
    EXPECT_FLOAT_EQ (p->getValue(), 1.0f);
    p->setValue (-0.2f);
    EXPECT_FLOAT_EQ (p->getValue(), 0.0f);
    // NaN must leave the 0 from the call before, and must not reach the real value either.
    p->setValue (std::nanf (""));
    EXPECT_FLOAT_EQ (p->getValue(), 0.0f);
    EXPECT_FALSE (std::isnan (p->getRealValue()));
}

TEST (AudioParameterFloat, HostIsToldTheConvertedValueAsGiven)
{
    auto voicing = makeVoicing();
    HostRecorder host;
    voicing->addListener (&host);
    voicing->setRealValueNotifyingHost (5.0f);  // stored clamped, told unclamped
    voicing->setRealValueNotifyingHost (0.25f);
    voicing->setRealValueNotifyingHost (0.25f); // unchanged, still told
    EXPECT_EQ (host.values, (std::vector<float> { 5.0f, 0.25f, 0.25f }));
    EXPECT_FLOAT_EQ (voicing->getValue(), 0.25f);
    voicing->removeListener (&host);

    auto stretch = makeStretch();
    // Recorders declared after the parameter are destroyed before it, which is why this one is
    // removed again at the end.
    HostRecorder stretchHost;
    stretch->addListener (&stretchHost);
    stretch->setRealValueNotifyingHost (2.0f);
    stretch->setRealValueNotifyingHost (5.0f);  // the range's conversion clamps
    ASSERT_EQ (stretchHost.values.size(), 2u);
    EXPECT_FLOAT_EQ (stretchHost.values[0], 7.0f / 15.0f);
    EXPECT_FLOAT_EQ (stretchHost.values[1], 1.0f);
    stretch->removeListener (&stretchHost);
}

TEST (AudioParameterFloat, SeveralChangesGiveOneNotificationWithTheLastValue)
{
    auto p = makeStretch();
    Recorder r;
    p->addListener (&r);
    p->setValue (0.3f);
    p->setValue (0.4f);
    p->setValue (0.6f);
    // Delivers the pending update synchronously; until then the three changes above have reached
    // no listener.
    p->handleUpdateNowIfNeeded();
    ASSERT_EQ (r.calls.size(), 1u);
    EXPECT_FLOAT_EQ (r.calls[0].first, 0.6f);
    // 0.25 + 0.6 * 3.75 = 2.5, the real value of the last change only.
    EXPECT_NEAR (r.calls[0].second, 0.25f + 0.6f * 3.75f, 1e-6f);

    p->setValue (0.6f); // same value: nothing posted
    EXPECT_FALSE (p->isUpdatePending());
}

TEST (AudioParameterFloat, ListenersRunLastAddedFirstAndMayRemoveThemselves)
{
    auto p = makeVoicing();
    std::vector<int> order;
    Recorder a, b, c;
    a.id = 1; b.id = 2; c.id = 3;
    a.order = b.order = c.order = &order;
    p->addListener (&a);
    p->addListener (&b);
    // The duplicate must not move a either: if it were added again behind b, the order below would
    // be 3, 1, 2.
    p->addListener (&a);     // duplicate: ignored
    // The cast picks an overload, since a bare nullptr would fit both the host's and the
    // parameter's own listener type.
    p->addListener (static_cast<AudioParameterFloat::Listener*> (nullptr)); // ignored
    p->addListener (&c);
    // c is called first and leaves during that call; b and a must still get theirs, and the second
    // round runs without c.
    c.removeOnCall = p.get();
    p->setValue (0.9f);
    p->handleUpdateNowIfNeeded();
    EXPECT_EQ (order, (std::vector<int> { 3, 2, 1 }));

    order.clear();
    p->setValue (0.1f);
    p->handleUpdateNowIfNeeded();
    EXPECT_EQ (order, (std::vector<int> { 2, 1 }));
}

// Host threads set the value while the render thread reads it (ThreadSanitizer runs this test
// too): the value stored last is one that a thread wrote last, every read maps a written value,
// and the pending notification reports the final value once.
TEST (AudioParameterFloat, ConcurrentSettersAndReaders)
{
    auto p = makeStretch();
    Recorder listener;
    p->addListener (&listener);
    constexpr int writers = 4, writes = 2000;
    // Each written value is a whole number of 99ths from 0 to 1, such as 33/99 for thread 2 at i =
    // 1, so the reader can recognise a value that was never written.
    const auto written = [] (int thread, int i) { return static_cast<float> ((i * 7 + thread * 13) % 100) / 99.0f; };

    // The default of 0.2 is 19.8 steps of 1/99, which the reader would count as invalid.
    p->setValue (written (0, 0));  // from the start, every value held is one of the written ones
    std::atomic<bool> readsValid { true };
    std::atomic<int> writersDone { 0 };
    std::thread reader ([&] {
        while (writersDone.load() < writers)
        {
            const float normalised = p->getValue();
            // A writer may come between the two reads, so the real value is checked only against
            // the range and not against `normalised`.
            const float real = p->getRealValue();
            const float steps = normalised * 99.0f;
            if (normalised < 0.0f || normalised > 1.0f || std::abs (steps - std::round (steps)) > 1e-3f || real < 0.25f || real > 4.0f)
                readsValid = false;
        }
    });
    std::vector<std::thread> threads;
    for (int t = 0; t < writers; ++t)
        threads.emplace_back ([&, t] {
            for (int i = 0; i < writes; ++i)
                p->setValue (written (t, i));
            // Counted after the thread's last write, so the reader keeps checking until all four
            // writers have finished.
            ++writersDone;
        });
    for (auto& t : threads)
        t.join();
    reader.join();

    EXPECT_TRUE (readsValid.load());
    std::vector<float> lastWrites;
    for (int t = 0; t < writers; ++t)
        lastWrites.push_back (written (t, writes - 1));
    // Whichever thread wrote last, the value must be its final one: 93, 6, 19 or 32 of 99ths for
    // threads 0 to 3.
    EXPECT_NE (std::find (lastWrites.begin(), lastWrites.end(), p->getValue()), lastWrites.end()) << p->getValue();

    p->handleUpdateNowIfNeeded();
    // The 8001 setValue calls collapse into a single notification.
    ASSERT_EQ (listener.calls.size(), 1u);
    EXPECT_FLOAT_EQ (listener.calls[0].first, p->getValue());
    EXPECT_NEAR (listener.calls[0].second, p->getRealValue(), 1e-6f);
    p->removeListener (&listener);
}

// The mode linker or the editor's synchroniser may tear down what owns the parameter from within
// its call: the walk must stop there, without calling the listeners not yet reached or reading
// the released list (AddressSanitizer reports the read).
TEST (AudioParameterFloat, ListenerThatDeletesTheParameterEndsTheWalk)
{
    struct Deleter : AudioParameterFloat::Listener
    {
        std::unique_ptr<AudioParameterFloat>* owner = nullptr;
        int calls = 0;
        void parameterValueChanged (AudioParameterFloat*, float, float) override
        {
            ++calls;
            owner->reset();
        }
    };

    auto p = makeVoicing();
    Recorder before, after;
    Deleter deleter;
    // Points at the test's own p, so the reset inside the callback destroys the parameter whose
    // walk is still running.
    deleter.owner = &p;
    p->addListener (&before);
    p->addListener (&deleter); // last added: called first
    p->addListener (&after);
    p->setValue (0.9f);
    // p becomes null during the call, so the call goes through a plain pointer, which dangles
    // afterwards and is not used again.
    auto* raw = p.get();
    raw->handleUpdateNowIfNeeded();

    EXPECT_EQ (p, nullptr);
    // The walk runs from the last added to the first: `after` is called, then the deleter, and
    // `before` is never reached.
    EXPECT_EQ (after.calls.size(), 1u);
    EXPECT_EQ (deleter.calls, 1);
    EXPECT_TRUE (before.calls.empty());
}
