#pragma once
// A fixture that shares one processor across a test suite: each destruction of a processor runs
// the message loop for 200 ms, too long to pay for every test.

#include "plugin/processor/PluginProcessor.h"

#include <gtest/gtest.h>

namespace plv_test
{

/// Runs the message loop long enough for the asynchronous notifications already posted.
inline void deliverAsyncUpdates() { juce::MessageManager::getInstance()->runDispatchLoopUntil (20); }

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
