#pragma once
// A fixture that shares one processor across a test suite: one construction and teardown for the
// suite rather than one per test.

#include "platform/juce_aax/MessageDelivery.h"
#include "plugin/processor/PluginProcessor.h"

#include <gtest/gtest.h>

namespace plv_test
{

/// Delivers the asynchronous notifications already posted, and those they post in turn, however
/// long a loaded machine takes rather than for a fixed time. Bounded (a minute), so that a loop
/// that never delivers fails the test instead of hanging it.
inline void deliverAsyncUpdates() { deliverQueuedMessages (60000); }

/// Every parameter of `processor` back at its default, with the notifications of that delivered.
inline void resetParameters (juce::AudioProcessor& processor)
{
    for (auto* p : processor.getParameters())
        p->setValue (p->getDefaultValue());
    deliverAsyncUpdates();
}

/// One PluginProcessor for the suite; every test starts with its parameters at their defaults.
class PluginProcessorSuite : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { processor = new tevrak::pliventaAAX::PluginProcessor(); }
    static void TearDownTestSuite()
    {
        delete processor;
        processor = nullptr;
    }
    void SetUp() override { resetParameters (*processor); }

    inline static tevrak::pliventaAAX::PluginProcessor* processor = nullptr;
};

} // namespace plv_test
