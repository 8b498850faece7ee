/*
 * Looks behind the engine interface at the core built for a mode. Engines come from the public
 * factory, coreOf reaches through the facade to the core, and each test casts that to the type it
 * expects. The tests then read the core's sizes, the values that reach it through the public
 * setters, and its mark list after a long render.
 */
#include "engine/stretch/CPliventaEffV3Core.h"
#include "engine/stretch/CPliventaEffV3mobileCore.h"
#include "engine/stretch/CPliventaProCore.h"
#include "engine/stretch/CPliventaProV3.h"
#include "engine/stretch/support/ProEngineDriver.h"
#include "engine/stretch/support/ProTestSignals.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
using EnginePtr = std::unique_ptr<CPliventaProV3If, EngineStatus (*) (CPliventaProV3If*)>;

EnginePtr make (int mode, int channels = 1)
{
    CPliventaProV3If* e = nullptr;
    // EXPECT is used because ASSERT returns without a value and so does not compile in a function
    // that returns one.
    EXPECT_EQ (CPliventaProV3If::createEngine (&e, 1024, channels, 44100.0f, mode, 0.05625f), EngineStatus::Ok);
    return EnginePtr (e, CPliventaProV3If::destroyEngine);
}

// Gives null when the engine is not the facade type; a dynamic_cast of null is null again, so the
// tests see a failed check instead of a bad pointer.
CPliventaCoreBase* coreOf (CPliventaProV3If& e)
{
    auto* facade = dynamic_cast<CPliventaProV3*> (&e);
    return facade != nullptr ? facade->getCore() : nullptr;
}
} // namespace

TEST (ProCore, ModesBuildTheirCores)
{
    // Mode 7 is expected to end up with the same core type as mode 2.
    auto pro = make (0), efficient = make (1), mobile = make (2), other = make (7);
    EXPECT_NE (dynamic_cast<CPliventaProCore*> (coreOf (*pro)), nullptr);
    EXPECT_NE (dynamic_cast<CPliventaEffV3Core*> (coreOf (*efficient)), nullptr);
    EXPECT_NE (dynamic_cast<CPliventaEffV3mobileCore*> (coreOf (*mobile)), nullptr);
    EXPECT_NE (dynamic_cast<CPliventaEffV3mobileCore*> (coreOf (*other)), nullptr);
}

TEST (ProCore, SizesAt44100)
{
    auto e = make (0);
    auto* core = dynamic_cast<CPliventaProCore*> (coreOf (*e));
    ASSERT_NE (core, nullptr);
    EXPECT_EQ (core->getFftSize(), 4096);
    EXPECT_EQ (core->getFormantFrameLength(), 1024);
    EXPECT_EQ (core->getFrameHalf(), 2560);
    EXPECT_EQ (core->getMinimumHop(), 512);
}

TEST (ProCore, PitchSetsTheInnerCutOffAndWarpAndLifterReachTheFormantStage)
{
    auto e = make (0);
    auto* core = dynamic_cast<CPliventaProCore*> (coreOf (*e));
    ASSERT_NE (core, nullptr);
    float pitch = 2.0f;
    ASSERT_EQ (e->setFactorsAdjustingPitch (1.0f, pitch, false), EngineStatus::Ok);
    // With 4096 points at 44100 Hz, bin 1024 is 11025 Hz; raised by a pitch of 2 it reaches 22050
    // Hz, half the sample rate, so anything higher would fold back.
    EXPECT_EQ (core->getInnerCore()->getVocoder().getCutoffBin(), 1024);
    e->setFormantWarp (pitch);
    EXPECT_FLOAT_EQ (core->getFormantWarp(), pitch);
    e->setLifterLength (512);
    EXPECT_EQ (core->getLifterLength(), 256);  // at most a quarter of the stage's frame
    e->setLifterLength (8);
    // A length that is too short is raised to 16, so the lifter is clamped at both ends, whereas
    // the stretch of 0.05 below is refused with a status.
    EXPECT_EQ (core->getLifterLength(), 16);
    float stretch = 0.05f;
    float tooLow = 1.0f;
    EXPECT_EQ (e->setFactorsAdjustingPitch (stretch, tooLow, false), EngineStatus::FactorRefused);
}

TEST (ProCore, MarksStayBoundedOverALongRender)
{
    auto e = make (0);
    auto* core = dynamic_cast<CPliventaProCore*> (coreOf (*e));
    ASSERT_NE (core, nullptr);
    // At 49 frames a period, these 352800 frames hold 7200 periods, far above the limit of 400
    // marks checked after the render.
    const auto x = protest::harmonicTone (900.0, 8 * 44100, 44100.0);
    protest::RenderSettings s;
    s.outputFrames = static_cast<long long> (x.size());
    const auto r = protest::renderLikePlugin (*e, { x }, s);
    EXPECT_EQ (r.fullBlocks, r.calls);
    // Eight seconds at 900 Hz place thousands of marks; trimming keeps the list short.
    EXPECT_GT (core->getMarkCount(), 0);
    EXPECT_LE (core->getMarkCount(), 400);
    EXPECT_EQ (core->getStarvedHops(), 0);
}
