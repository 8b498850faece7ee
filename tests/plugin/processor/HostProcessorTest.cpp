/*
 * Puts OfflineHostProcessor through the calls a host makes, from Initialize by way of
 * InitOutputBounds, PreRender and RenderAudio to PostRender and Uninitialize, with a fake engine
 * underneath. The fixture's controller supplies the sample rate, the effect parameters and a
 * delegate that delivers the clip. The tests check result codes, the fake engine's log and the
 * window count that RenderAudio writes back. PreRender fixes the channels and window size and
 * makes the engine, so a render depends on it as much as on Initialize.
 */
#include "FakeEngine.h"
#include "HostDoubles.h"
#include "platform/juce_aax/JuceAAX_Processor.h"
#include "plugin/processor/OfflineHostProcessor.h"
#include "plugin/processor/PluginProcessor.h"
#include "plugin/processor/support/PluginProcessorSuite.h"
#include "plugin/processor/support/WrapperSuite.h"

#include <gtest/gtest.h>

using namespace plv_test;
using tevrakTCE::OfflineHostProcessor;

namespace
{
/// Effect parameters that are not the framework's wrapper.
class ForeignParameters : public AAX_CEffectParameters
{
public:
    std::int32_t GetNumberOfParameters() const override { return 0; }
    AAX_Result GetParameterIDFromIndex (std::int32_t, char*, std::int32_t) const override { return AAX_ERROR_UNIMPLEMENTED; }
    AAX_Result GetParameterName (AAX_CParamID, char*, std::int32_t) const override { return AAX_ERROR_UNIMPLEMENTED; }
    AAX_Result GetParameterNormalizedValue (AAX_CParamID, double*) const override { return AAX_ERROR_UNIMPLEMENTED; }
    AAX_Result SetParameterNormalizedValue (AAX_CParamID, double) override { return AAX_ERROR_UNIMPLEMENTED; }
    AAX_Result GetParameterValueString (AAX_CParamID, double, char*, std::int32_t) const override { return AAX_ERROR_UNIMPLEMENTED; }
    AAX_Result GetParameterNormalizedValueFromString (AAX_CParamID, const char*, double*) const override { return AAX_ERROR_UNIMPLEMENTED; }
};
} // namespace

class HostProcessorTest : public WrapperSuite
{
protected:
    void SetUp() override
    {
        useFakeEngine();
        resetParameters (plugin());
        controller.sampleRate = 48000.0f;
        controller.hasRate = true;
        wrapper->Initialize (&controller);
    }
    // Renders one window of silent host buffers. `window` goes in as the frames wanted and comes
    // back as the frames rendered, so callers must set it again before the next call. The buffers
    // end with the call: callers can judge the result and the count, not the samples.
    AAX_Result renderOnce (OfflineHostProcessor& hp, int channels, std::int32_t& window)
    {
        std::vector<std::vector<float>> in (static_cast<std::size_t> (channels), std::vector<float> (static_cast<std::size_t> (window)));
        auto out = in;
        std::vector<float*> ip, op;
        for (int c = 0; c < channels; ++c)
        {
            ip.push_back (in[static_cast<std::size_t> (c)].data());
            op.push_back (out[static_cast<std::size_t> (c)].data());
        }
        return hp.RenderAudio (ip.data(), channels, op.data(), channels, &window);
    }

    // `delegate` comes before `controller` because the controller is built with its address and
    // must not outlive it. The controller also takes `wrapper` at construction, before SetUp runs,
    // so the base class has to have it ready by then.
    ClipDelegate delegate { { std::vector<float> (10000, 0.5f), std::vector<float> (10000, -0.5f) } };
    Controller controller { 48000.0f, wrapper, &delegate };
};

TEST_F (HostProcessorTest, CallsBeforeInitializeAnswerNullObject)
{
    OfflineHostProcessor hp;
    std::int64_t s = 0, e = 0;
    std::int32_t window = 64;
    EXPECT_EQ (hp.InitOutputBounds (0, 100, &s, &e), AAX_ERROR_NULL_OBJECT);
    EXPECT_EQ (hp.PreRender (1, 1, 64), AAX_ERROR_NULL_OBJECT);
    EXPECT_EQ (renderOnce (hp, 1, window), AAX_ERROR_NULL_OBJECT);
    EXPECT_EQ (hp.PostRender(), AAX_ERROR_NULL_OBJECT);
    // A null output pointer is reported ahead of the missing Initialize, so the arguments are
    // checked first.
    EXPECT_EQ (hp.InitOutputBounds (0, 100, nullptr, &e), AAX_ERROR_NULL_ARGUMENT);
}

TEST_F (HostProcessorTest, ForeignEffectParametersAreRefused)
{
    auto* foreign = new ForeignParameters();
    Controller other (48000.0f, foreign, &delegate);
    OfflineHostProcessor hp;
    EXPECT_EQ (hp.Initialize (&other), AAX_ERROR_NULL_OBJECT);
    EXPECT_EQ (hp.PreRender (1, 1, 64), AAX_ERROR_NULL_OBJECT);
    hp.Uninitialize();
    EXPECT_EQ (foreign->GetReferenceCount(), 1);
    foreign->Release();
}

TEST_F (HostProcessorTest, WindowCapsTheEngineBlock)
{
    // The engine's block is the window size up to 1024: a window of 2048 is cut to 1024, one of
    // 300 stays at 300.
    for (auto [window, block] : { std::pair { 2048, 1024 }, std::pair { 300, 300 } })
    {
        OfflineHostProcessor hp;
        ASSERT_EQ (hp.Initialize (&controller), AAX_SUCCESS);
        ASSERT_EQ (hp.PreRender (2, 2, window), AAX_SUCCESS);
        EXPECT_EQ (fakeEngineLog().blockSize, block);
        EXPECT_FLOAT_EQ (fakeEngineLog().sampleRate, 48000.0f);
    }
}

TEST_F (HostProcessorTest, RenderShapesThatWouldWriteOutOfBoundsAreRefused)
{
    OfflineHostProcessor hp;
    ASSERT_EQ (hp.Initialize (&controller), AAX_SUCCESS);
    // Refused in turn: fewer outputs than inputs, an empty window, and no input channels. None of
    // them spoils the processor for the valid PreRender that follows.
    EXPECT_EQ (hp.PreRender (2, 1, 512), AAX_ERROR_PLUGIN_BAD_RENDER_SHAPE);
    EXPECT_EQ (hp.PreRender (2, 2, 0), AAX_ERROR_PLUGIN_BAD_RENDER_SHAPE);
    EXPECT_EQ (hp.PreRender (0, 2, 64), AAX_ERROR_PLUGIN_BAD_RENDER_SHAPE);
    ASSERT_EQ (hp.PreRender (2, 2, 512), AAX_SUCCESS);
    std::int32_t window = 64;
    // One channel against the two that PreRender was given. The count drops from 64 to 0; after
    // that, a window of 0 frames is refused even with the right channels.
    EXPECT_EQ (renderOnce (hp, 1, window), AAX_ERROR_PLUGIN_BAD_RENDER_SHAPE);
    EXPECT_EQ (window, 0);
    window = 0;
    EXPECT_EQ (renderOnce (hp, 2, window), AAX_ERROR_PLUGIN_BAD_RENDER_SHAPE);
}

TEST_F (HostProcessorTest, NoEngineMeansErrorsNotRepeatedInput)
{
    controller.hasRate = false; // the rate reads as 0: no engine can be made
    OfflineHostProcessor hp;
    // A missing rate does not fail Initialize; it shows only when PreRender tries to make the
    // engine.
    ASSERT_EQ (hp.Initialize (&controller), AAX_SUCCESS);
    EXPECT_EQ (hp.PreRender (2, 2, 512), AAX_ERROR_PLUGIN_ENGINE_UNAVAILABLE);
    std::int32_t window = 512;
    EXPECT_EQ (renderOnce (hp, 2, window), AAX_ERROR_PLUGIN_ENGINE_UNAVAILABLE);
    EXPECT_EQ (window, 0);
    EXPECT_EQ (hp.inputPosition(), 0);
}

TEST_F (HostProcessorTest, InputPositionAdvancesByTheFramesTaken)
{
    useFakeEngine ({ 9, 0, 1.0f });
    OfflineHostProcessor hp;
    ASSERT_EQ (hp.Initialize (&controller), AAX_SUCCESS);
    ASSERT_EQ (hp.PreRender (2, 2, 256), AAX_SUCCESS);
    // The engine asks for a whole block; windows of 100 frames are consumed whole and give
    // nothing until a block is complete.
    std::int32_t window = 100;
    ASSERT_EQ (renderOnce (hp, 2, window), AAX_SUCCESS);
    EXPECT_EQ (window, 0);
    EXPECT_EQ (hp.inputPosition(), 100);
    // The first two windows fill 200 of the block's 256 frames, so the third can give only 56
    // more. That completes the block, and its output is enough to fill the third window's 100
    // frames.
    window = 100;
    ASSERT_EQ (renderOnce (hp, 2, window), AAX_SUCCESS);
    window = 100;
    ASSERT_EQ (renderOnce (hp, 2, window), AAX_SUCCESS);
    EXPECT_EQ (hp.inputPosition(), 256); // the engine asked for 56 frames in the third window
    EXPECT_EQ (window, 100);
    EXPECT_EQ (delegate.reads, (std::vector<std::int64_t> { 0, 100, 200 }));
}

TEST_F (HostProcessorTest, AnEngineFailureStopsTheRenderWithAnError)
{
    // The engine fails on its third call, after the render has started giving output: the
    // frames it took are lost, so the window must not be reported as rendered, nor any after it.
    useFakeEngine ({ 9, 0, 1.0f, 3 });
    OfflineHostProcessor hp;
    ASSERT_EQ (hp.Initialize (&controller), AAX_SUCCESS);
    ASSERT_EQ (hp.PreRender (2, 2, 256), AAX_SUCCESS);
    AAX_Result result = AAX_SUCCESS;
    int windows = 0;
    // The counter also goes up after the failing window, so 3 means that the third one failed. The
    // limit of 20 ends the loop if no error ever comes.
    for (; windows < 20 && result == AAX_SUCCESS; ++windows)
    {
        std::int32_t window = 256;
        result = renderOnce (hp, 2, window);
    }
    EXPECT_EQ (result, AAX_ERROR_PLUGIN_INTERNAL);
    EXPECT_EQ (windows, 3);
    std::int32_t window = 256;
    // The failure lasts: a further window is refused without another engine call, so the log stays
    // at 3 calls, yet PostRender still succeeds.
    EXPECT_NE (renderOnce (hp, 2, window), AAX_SUCCESS);
    EXPECT_EQ (window, 0);
    EXPECT_EQ (fakeEngineLog().processCalls, 3);
    EXPECT_EQ (hp.PostRender(), AAX_SUCCESS);
}

TEST_F (HostProcessorTest, ASecondInitializeReplacesTheOfflineProcessor)
{
    OfflineHostProcessor hp;
    ASSERT_EQ (hp.Initialize (&controller), AAX_SUCCESS);
    ASSERT_EQ (hp.PreRender (1, 1, 128), AAX_SUCCESS);
    EXPECT_TRUE (plugin().isProcessing());
    // No Uninitialize comes in between: the second Initialize itself drops the prepared processor
    // and its engine. The new one has no engine until PreRender runs again.
    ASSERT_EQ (hp.Initialize (&controller), AAX_SUCCESS);
    ASSERT_NE (hp.offlineProcessor(), nullptr);
    EXPECT_FALSE (hp.offlineProcessor()->isReadyToRender());
    EXPECT_FALSE (plugin().isProcessing()); // lowered by the first one's destructor
    EXPECT_EQ (fakeEngineLog().created, fakeEngineLog().destroyed);
}

TEST_F (HostProcessorTest, UninitializeReleasesTheEffectParametersLast)
{
    const int references = wrapper->GetReferenceCount();
    auto* hp = static_cast<OfflineHostProcessor*> (OfflineHostProcessor::Create());
    ASSERT_EQ (hp->Initialize (&controller), AAX_SUCCESS);
    EXPECT_EQ (wrapper->GetReferenceCount(), references + 1);
    ASSERT_EQ (hp->PreRender (1, 1, 128), AAX_SUCCESS);
    // No PostRender came first, so Uninitialize itself has to end the render: it destroys the
    // offline processor, whose destructor lowers the flag on the plug-in, and only then may the
    // wrapper's reference go.
    EXPECT_EQ (hp->Uninitialize(), AAX_SUCCESS);
    EXPECT_EQ (hp->offlineProcessor(), nullptr);
    EXPECT_EQ (wrapper->GetReferenceCount(), references);
    EXPECT_FALSE (plugin().isProcessing());
    std::int32_t window = 8;
    EXPECT_EQ (renderOnce (*hp, 1, window), AAX_ERROR_NULL_OBJECT);
    delete hp;
}

TEST_F (HostProcessorTest, BoundsReachTheEditorsClipLength)
{
    plugin().findParameter ("Stretch")->setRealValueNotifyingHost (2.0f);
    OfflineHostProcessor hp;
    ASSERT_EQ (hp.Initialize (&controller), AAX_SUCCESS);
    std::int64_t s = 0, e = 0;
    // The start stays at 1000 and only the 48000 frames after it are stretched: 1000 + 48000 x 2 =
    // 97000. The editor gets the length of the source, 48000 / 48000 = 1 second, not the stretched
    // 2.
    ASSERT_EQ (hp.InitOutputBounds (1000, 49000, &s, &e), AAX_SUCCESS);
    EXPECT_EQ (s, 1000);
    EXPECT_EQ (e, 97000);
    EXPECT_DOUBLE_EQ (plugin().getClipLengthSeconds(), 1.0);
}

// A clip longer than the engine's pitch marks can hold is refused before any of it is
// rendered, with its own result; a clip of ordinary length renders after it.
TEST_F (HostProcessorTest, ClipTooLongForTheEngineIsRefusedBeforeRendering)
{
    OfflineHostProcessor hp;
    ASSERT_EQ (hp.Initialize (&controller), AAX_SUCCESS);
    std::int64_t s = 0, e = 0;
    // InitOutputBounds accepts the length; PreRender is what refuses it, and a clip of exactly
    // this many frames is already too long.
    ASSERT_EQ (hp.InitOutputBounds (0, CPliventaProV3If::maxMarkedInputFrames, &s, &e), AAX_SUCCESS);
    EXPECT_EQ (hp.PreRender (2, 2, 512), AAX_ERROR_PLUGIN_CLIP_TOO_LONG);
    std::int32_t window = 512;
    EXPECT_NE (renderOnce (hp, 2, window), AAX_SUCCESS);
    EXPECT_EQ (window, 0);

    ASSERT_EQ (hp.InitOutputBounds (0, 48000, &s, &e), AAX_SUCCESS);
    EXPECT_EQ (hp.PreRender (2, 2, 512), AAX_SUCCESS);
}
