#include "ui/toolkit/AudioParameterFloat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

using namespace tevrak;

namespace
{
std::unique_ptr<AudioParameterFloat> makeStretch()
{
    return std::make_unique<AudioParameterFloat> ("Stretch", 1.0f, "", true, new NormalisableRangeConverter<float> (0.25f, 4.0f));
}

std::unique_ptr<AudioParameterFloat> makeVoicing()
{
    return std::make_unique<AudioParameterFloat> ("Voicing", 0.5f, "", true, new NullValueConverter<float>);
}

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
    EXPECT_FLOAT_EQ (p->getValueForText ("2"), 7.0f / 15.0f);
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
    p->setValue (std::nanf (""));
    EXPECT_FLOAT_EQ (p->getValue(), 0.0f);
    EXPECT_FALSE (std::isnan (p->getRealValue()));
}

TEST (AudioParameterFloat, HostIsToldTheStoredValue)
{
    auto p = makeVoicing();
    HostRecorder host;
    p->addListener (&host);
    p->setRealValueNotifyingHost (5.0f);
    p->setRealValueNotifyingHost (1.0f); // unchanged, still reported
    ASSERT_EQ (host.values.size(), 2u);
    EXPECT_FLOAT_EQ (host.values[0], 1.0f);
    EXPECT_FLOAT_EQ (host.values[1], 1.0f);
    p->removeListener (&host);
}

TEST (AudioParameterFloat, SeveralChangesGiveOneNotificationWithTheLastValue)
{
    auto p = makeStretch();
    Recorder r;
    p->addListener (&r);
    p->setValue (0.3f);
    p->setValue (0.4f);
    p->setValue (0.6f);
    p->handleUpdateNowIfNeeded();
    ASSERT_EQ (r.calls.size(), 1u);
    EXPECT_FLOAT_EQ (r.calls[0].first, 0.6f);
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
    p->addListener (&a);     // duplicate: ignored
    p->addListener (static_cast<AudioParameterFloat::Listener*> (nullptr)); // ignored
    p->addListener (&c);
    c.removeOnCall = p.get();
    p->setValue (0.9f);
    p->handleUpdateNowIfNeeded();
    EXPECT_EQ (order, (std::vector<int> { 3, 2, 1 }));

    order.clear();
    p->setValue (0.1f);
    p->handleUpdateNowIfNeeded();
    EXPECT_EQ (order, (std::vector<int> { 2, 1 }));
}

TEST (AudioParameterFloat, ConcurrentSettersLeaveAValueInRange)
{
    auto p = makeStretch();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back ([&p, t] {
            for (int i = 0; i < 2000; ++i)
                p->setValue (static_cast<float> ((i * 7 + t) % 100) / 99.0f);
        });
    for (auto& t : threads)
        t.join();
    EXPECT_GE (p->getValue(), 0.0f);
    EXPECT_LE (p->getValue(), 1.0f);
    p->handleUpdateNowIfNeeded();
}
