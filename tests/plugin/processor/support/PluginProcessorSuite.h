#pragma once
// A fixture that shares one processor across a test suite: one construction and teardown for the
// suite rather than one per test.

#include "plugin/processor/PluginProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace plv_test
{

/// Delivers the asynchronous notifications already posted, and those they post in turn: the
/// message loop runs until a marker posted after them comes back (the queue is first in, first
/// out), however long a loaded machine takes, rather than for a fixed time.
inline void deliverAsyncUpdates()
{
    auto* messages = juce::MessageManager::getInstance();
    for (int round = 0; round < 2; ++round)
    {
        auto delivered = std::make_shared<std::atomic<bool>> (false);
        juce::MessageManager::callAsync ([delivered] { delivered->store (true); });
        // Bounded, so that a marker lost to a broken loop fails the test instead of hanging it.
        for (int wait = 0; wait < 60000 && ! delivered->load(); ++wait)
            messages->runDispatchLoopUntil (1);
    }
}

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
