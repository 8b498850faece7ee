#pragma once
// Base of a plug-in's host processor: keeps the controller, a counted reference to the
// effect parameters and the host's delegate from Initialize to Uninitialize, stores the
// source bounds and gives random access to the input through GetAudio.

#include "platform/aax/AAX.h"

class AAX_CHostProcessor : public AAX_IHostProcessor
{
public:
    AAX_CHostProcessor() = default;
    ~AAX_CHostProcessor() override;
    AAX_CHostProcessor (const AAX_CHostProcessor&) = delete;
    AAX_CHostProcessor& operator= (const AAX_CHostProcessor&) = delete;

    AAX_Result Initialize (AAX_IController* controller) override;
    AAX_Result Uninitialize() override;
    /// Stores the source bounds and asks TranslateOutputBounds for the destination.
    AAX_Result InitOutputBounds (std::int64_t srcStart, std::int64_t srcEnd, std::int64_t* dstStart,
                                 std::int64_t* dstEnd) override;
    virtual AAX_Result TranslateOutputBounds (std::int64_t srcStart, std::int64_t srcEnd, std::int64_t& dstStart,
                                              std::int64_t& dstEnd);
    AAX_Result PreRender (std::int32_t inputChannels, std::int32_t outputChannels, std::int32_t windowSize) override;
    AAX_Result RenderAudio (float* const* inputs, std::int32_t inputChannels, float* const* outputs,
                            std::int32_t outputChannels, std::int32_t* ioWindowSize) override;
    AAX_Result PostRender() override;
    AAX_Result AnalyzeAudio (const float* const*, std::int32_t, std::int32_t*) override { return AAX_ERROR_UNIMPLEMENTED; }
    AAX_Result GetReplacedInputSampleCount (std::int64_t*) const override { return AAX_ERROR_UNIMPLEMENTED; }

    AAX_IController* Controller() const { return controller; }
    AAX_IEffectParameters* EffectParameters() const { return effectParameters; }
    std::int64_t GetSrcStart() const { return srcStart; }
    std::int64_t GetSrcEnd() const { return srcEnd; }

protected:
    /// Reads the input clip at `location` through the host's delegate.
    AAX_Result GetAudio (float* const* audio, std::int32_t numChannels, std::int64_t location, std::int32_t* ioNumSamples);

private:
    void releaseReferences();

    AAX_IController* controller = nullptr;
    AAX_IEffectParameters* effectParameters = nullptr;
    AAX_IHostProcessorDelegate* delegate = nullptr;
    std::int64_t srcStart = 0;
    std::int64_t srcEnd = 0;
};
