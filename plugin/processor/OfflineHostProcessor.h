#pragma once
// The plug-in's host processor: adapts the host's render calls to the offline processor,
// reading the clip at its own input position, which advances by the frames the engine took.

#include "platform/aax/AAX_CHostProcessor.h"
#include "plugin/processor/OfflineAudioProcessor.h"

#include <memory>

namespace tevrakTCE
{

class OfflineHostProcessor : public AAX_CHostProcessor
{
public:
    static AAX_IHostProcessor* Create();

    OfflineHostProcessor() = default;
    ~OfflineHostProcessor() override;

    AAX_Result Initialize (AAX_IController* controller) override;
    AAX_Result Uninitialize() override;
    AAX_Result TranslateOutputBounds (std::int64_t srcStart, std::int64_t srcEnd, std::int64_t& dstStart,
                                      std::int64_t& dstEnd) override;
    AAX_Result PreRender (std::int32_t inputChannels, std::int32_t outputChannels, std::int32_t windowSize) override;
    AAX_Result RenderAudio (float* const* inputs, std::int32_t inputChannels, float* const* outputs,
                            std::int32_t outputChannels, std::int32_t* ioWindowSize) override;
    AAX_Result PostRender() override;
    AAX_Result GetReplacedInputSampleCount (std::int64_t* count) const override;

    /// The input position of the next window (for tests).
    std::int64_t inputPosition() const { return m_iInputPosition; }
    tevrak::pliventaAAX::OfflineAudioProcessor* offlineProcessor() const { return m_pOfflineProcessor.get(); }

    static constexpr std::int32_t kMaxEngineBlock = 1024;

private:
    AAX_Result renderWindow (float* const* inputs, std::int32_t inputChannels, float* const* outputs,
                             std::int32_t outputChannels, std::int32_t* ioWindowSize);

    std::unique_ptr<tevrak::pliventaAAX::OfflineAudioProcessor> m_pOfflineProcessor;
    std::int64_t m_iInputPosition = 0;
    std::int32_t m_iPreparedChannels = 0;
};

} // namespace tevrakTCE
