/*
 * Carries the host's offline render calls to one offline processor, made in Initialize for the
 * plug-in's processor, and turns its state into result codes. TranslateOutputBounds has to come
 * before PreRender, because the clip length it stores decides there whether the clip is too long.
 * PreRender builds the engine and resets the input position, RenderAudio then runs once per
 * window, and PostRender releases the engine. The input position advances by what the engine took,
 * not by what it was offered.
 */
#include "plugin/processor/OfflineHostProcessor.h"

#include "platform/juce_aax/JuceAAX_Processor.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace tevrakTCE
{

namespace
{
// No exception may cross into the host: every entry point turns one into a result code.
template <typename Body>
AAX_Result atHostBoundary (Body&& body) noexcept
{
    try
    {
        return body();
    }
    catch (const std::bad_alloc&)
    {
        return AAX_ERROR_PLUGIN_OUT_OF_MEMORY;
    }
    catch (...)
    {
        return AAX_ERROR_PLUGIN_INTERNAL;
    }
}
} // namespace

AAX_IHostProcessor* OfflineHostProcessor::Create() { return new OfflineHostProcessor(); }

OfflineHostProcessor::~OfflineHostProcessor()
{
    // The offline processor refers to the plug-in's processor, which the base keeps alive.
    m_pOfflineProcessor.reset();
}

AAX_Result OfflineHostProcessor::Initialize (AAX_IController* controller)
{
    return atHostBoundary ([&]() -> AAX_Result {
        // The old offline processor goes while the processor it refers to is still held.
        m_pOfflineProcessor.reset();
        AAX_CHostProcessor::Initialize (controller);

        auto* wrapper = dynamic_cast<JuceAAX_Processor*> (EffectParameters());
        if (wrapper == nullptr)
            return AAX_ERROR_NULL_OBJECT;
        // The engine factory is fetched as this object is made, so a factory replaced later takes
        // effect only at the next Initialize.
        m_pOfflineProcessor = tevrak::pliventaAAX::createOfflineAudioProcessor (&wrapper->getPluginInstance());
        return m_pOfflineProcessor != nullptr ? AAX_SUCCESS : AAX_ERROR_NULL_OBJECT;
    });
}

AAX_Result OfflineHostProcessor::Uninitialize()
{
    return atHostBoundary ([&]() -> AAX_Result {
        m_pOfflineProcessor.reset();
        return AAX_CHostProcessor::Uninitialize();
    });
}

AAX_Result OfflineHostProcessor::TranslateOutputBounds (std::int64_t srcStart, std::int64_t srcEnd,
                                                        std::int64_t& dstStart, std::int64_t& dstEnd)
{
    return atHostBoundary ([&]() -> AAX_Result {
        if (m_pOfflineProcessor == nullptr)
            return AAX_ERROR_NULL_OBJECT;
        dstStart = srcStart;
        dstEnd = srcEnd;
        m_pOfflineProcessor->translateOutputBounds (srcStart, srcEnd, dstStart, dstEnd);
        return AAX_SUCCESS;
    });
}

AAX_Result OfflineHostProcessor::PreRender (std::int32_t inputChannels, std::int32_t outputChannels,
                                            std::int32_t windowSize)
{
    return atHostBoundary ([&]() -> AAX_Result {
        if (m_pOfflineProcessor == nullptr)
            return AAX_ERROR_NULL_OBJECT;
        // Cleared first, so that a refused PreRender leaves no earlier channel count behind: an
        // engine from an unreleased render could still be ready, and renderWindow would accept
        // windows for it.
        m_iPreparedChannels = 0;
        if (windowSize <= 0 || inputChannels < 1 || outputChannels < inputChannels)
            return AAX_ERROR_PLUGIN_BAD_RENDER_SHAPE;

        m_iInputPosition = 0;
        float rate = 0.0f;
        if (Controller() != nullptr && Controller()->GetSampleRate (&rate) != AAX_SUCCESS)
            rate = 0.0f;
        // buildEngine sizes the FIFOs and buffers by this count, so it has to be in place before
        // prepareToPlay.
        m_pOfflineProcessor->m_iNumInputChannels = inputChannels;
        m_pOfflineProcessor->m_dSampleRate = rate;
        // buildEngine makes the engine before it allocates the buffers. If an allocation throws,
        // the engine is already there with status Ok and isReadyToRender would say true, so
        // everything is released before the exception goes on to atHostBoundary.
        try
        {
            m_pOfflineProcessor->prepareToPlay (rate, std::min (windowSize, kMaxEngineBlock));
        }
        catch (...)
        {
            m_pOfflineProcessor->releaseResources();
            throw;
        }
        if (! m_pOfflineProcessor->isReadyToRender())
            return m_pOfflineProcessor->isClipTooLong() ? AAX_ERROR_PLUGIN_CLIP_TOO_LONG : AAX_ERROR_PLUGIN_ENGINE_UNAVAILABLE;
        m_iPreparedChannels = inputChannels;
        return AAX_SUCCESS;
    });
}

AAX_Result OfflineHostProcessor::RenderAudio (float* const* inputs, std::int32_t inputChannels, float* const* outputs,
                                              std::int32_t outputChannels, std::int32_t* ioWindowSize)
{
    return atHostBoundary ([&]() -> AAX_Result {
        return renderWindow (inputs, inputChannels, outputs, outputChannels, ioWindowSize);
    });
}

AAX_Result OfflineHostProcessor::renderWindow (float* const* inputs, std::int32_t inputChannels,
                                               float* const* outputs, std::int32_t outputChannels,
                                               std::int32_t* ioWindowSize)
{
    if (m_pOfflineProcessor == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    if (ioWindowSize == nullptr || inputs == nullptr || outputs == nullptr)
        return AAX_ERROR_NULL_ARGUMENT;
    const std::int32_t window = *ioWindowSize;
    *ioWindowSize = 0;
    // Without an engine the host would get its input back, window after window, as if
    // rendered: refuse instead.
    if (! m_pOfflineProcessor->isReadyToRender())
        return AAX_ERROR_PLUGIN_ENGINE_UNAVAILABLE;
    if (window <= 0 || inputChannels != m_iPreparedChannels || outputChannels < inputChannels)
        return AAX_ERROR_PLUGIN_BAD_RENDER_SHAPE;

    std::int32_t frames = window;
    // Frames the engine left unread are fetched again: if 1024 were offered at position 0 and 600
    // taken, the next window starts at 600.
    GetAudio (inputs, inputChannels, m_iInputPosition, &frames);
    frames = std::clamp (frames, 0, window);
    // processBlock reads its input from the same channels it writes its result to, and zeroes
    // unusable samples in them; the copy keeps those writes out of `inputs`.
    for (std::int32_t c = 0; c < inputChannels; ++c)
        std::memcpy (outputs[c], inputs[c], sizeof (float) * static_cast<std::size_t> (frames));

    juce::AudioBuffer<float> buffer (outputs, outputChannels, frames);
    juce::AudioSourceChannelInfo info (&buffer, 0, frames);
    int consumed = 0;
    // info.numSamples goes in as the frames offered and comes back as the frames rendered, at most
    // that many. It need not match `consumed`: a call may take input and still yield 0 frames.
    m_pOfflineProcessor->processBlock (info, consumed);
    m_iInputPosition += consumed;
    *ioWindowSize = info.numSamples;
    // Input the engine took and then failed on is lost: the render cannot be whole.
    if (! m_pOfflineProcessor->isReadyToRender())
        return AAX_ERROR_PLUGIN_INTERNAL;
    return AAX_SUCCESS;
}

AAX_Result OfflineHostProcessor::PostRender()
{
    return atHostBoundary ([&]() -> AAX_Result {
        if (m_pOfflineProcessor == nullptr)
            return AAX_ERROR_NULL_OBJECT;
        m_pOfflineProcessor->releaseResources();
        m_iPreparedChannels = 0;
        return AAX_SUCCESS;
    });
}

AAX_Result OfflineHostProcessor::GetReplacedInputSampleCount (std::int64_t* count) const
{
    if (count == nullptr)
        return AAX_ERROR_NULL_ARGUMENT;
    *count = 0;
    // The count can still be read after PostRender; the next prepareToPlay that gets an engine
    // sets it back to 0. It counts samples, not frames: a NaN in both channels of one stereo frame
    // adds 2.
    const auto* render = dynamic_cast<const tevrak::pliventaAAX::PluginOfflineAudioProcessor*> (m_pOfflineProcessor.get());
    if (render == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    *count = render->unusableSamplesReplaced();
    return AAX_SUCCESS;
}

} // namespace tevrakTCE
