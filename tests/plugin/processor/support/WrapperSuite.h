#pragma once
// A fixture that shares one framework wrapper, and so one plug-in, across a test suite: one
// construction and teardown for the suite rather than one per test.

#include "platform/juce_aax/JuceAAX_Processor.h"
#include "plugin/processor/PluginProcessor.h"

#include <gtest/gtest.h>

namespace plv_test
{

/// One framework wrapper (which owns the plug-in) for the suite, as a host holds it.
class WrapperSuite : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { wrapper = static_cast<JuceAAX_Processor*> (JuceAAX_Processor::Create()); }
    static void TearDownTestSuite()
    {
        wrapper->Release();
        wrapper = nullptr;
    }
    static tevrak::pliventaAAX::PluginProcessor& plugin()
    {
        return dynamic_cast<tevrak::pliventaAAX::PluginProcessor&> (wrapper->getPluginInstance());
    }

    inline static JuceAAX_Processor* wrapper = nullptr;
};

} // namespace plv_test
