#pragma once
// The host path run inside the test process: the plug-in's description as the host reads it,
// and one framework session kept for the whole program.

#include "host/RenderHost.h"
#include "platform/juce_aax/FrameworkSession.h"
#include "platform/juce_aax/JuceAAX_Entry.h"

#include <gtest/gtest.h>

#include <memory>

namespace plv_test
{

/// The plug-in's effect description, read once for the program.
inline const pliventa::host::EffectDescription& pluginDescription()
{
    static pliventa::host::EffectDescription d = [] {
        pliventa::host::EffectDescription e;
        EXPECT_EQ (pliventa::host::readDescription (&GetEffectDescriptions, e), AAX_SUCCESS);
        return e;
    }();
    return d;
}

/// One framework session for the whole program: each session's start and end would otherwise
/// rebuild the framework's font list, which dominates a short render's time. A test program
/// registers it with ::testing::AddGlobalTestEnvironment.
class FrameworkForAllTests : public ::testing::Environment
{
public:
    void SetUp() override { session = std::make_unique<ScopedFrameworkSession>(); }
    void TearDown() override { session.reset(); }

private:
    std::unique_ptr<ScopedFrameworkSession> session;
};

} // namespace plv_test
