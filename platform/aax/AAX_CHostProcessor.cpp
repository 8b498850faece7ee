/*
 * Holds a render's links to its host between Initialize and Uninitialize, and supplies
 * pass-through defaults: output bounds equal to the source bounds, and samples copied unchanged. A
 * derived class overrides the steps it needs and pulls input through GetAudio, which works only
 * while a delegate is held. Only the effect parameters are reference counted here; the controller
 * and delegate are plain pointers that must outlive their use.
 */
#include "platform/aax/AAX_CHostProcessor.h"

AAX_CHostProcessor::~AAX_CHostProcessor() { releaseReferences(); }

AAX_Result AAX_CHostProcessor::Initialize (AAX_IController* newController)
{
    // Drops what an earlier Initialize took, so a repeated call does not leak a reference.
    releaseReferences();
    controller = newController;
    if (controller == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    effectParameters = controller->GetEffectParameters();
    if (effectParameters != nullptr)
        effectParameters->AddRef();
    delegate = controller->GetHostProcessorDelegate();
    return AAX_SUCCESS;
}

AAX_Result AAX_CHostProcessor::Uninitialize()
{
    releaseReferences();
    return AAX_SUCCESS;
}

// Clearing the pointers makes a second call harmless: Uninitialize followed by destruction
// releases the parameters once.
void AAX_CHostProcessor::releaseReferences()
{
    if (effectParameters != nullptr)
        effectParameters->Release();
    effectParameters = nullptr;
    controller = nullptr;
    delegate = nullptr;
}

AAX_Result AAX_CHostProcessor::InitOutputBounds (std::int64_t start, std::int64_t end, std::int64_t* dstStart,
                                                 std::int64_t* dstEnd)
{
    if (dstStart == nullptr || dstEnd == nullptr)
        return AAX_ERROR_NULL_ARGUMENT;
    // Stored before translating, so an override of TranslateOutputBounds can already read
    // GetSrcStart and GetSrcEnd.
    srcStart = start;
    srcEnd = end;
    return TranslateOutputBounds (start, end, *dstStart, *dstEnd);
}

AAX_Result AAX_CHostProcessor::TranslateOutputBounds (std::int64_t start, std::int64_t end, std::int64_t& dstStart,
                                                      std::int64_t& dstEnd)
{
    dstStart = start;
    dstEnd = end;
    return AAX_SUCCESS;
}

AAX_Result AAX_CHostProcessor::PreRender (std::int32_t, std::int32_t, std::int32_t) { return AAX_SUCCESS; }

AAX_Result AAX_CHostProcessor::RenderAudio (float* const* inputs, std::int32_t inputChannels, float* const* outputs,
                                            std::int32_t outputChannels, std::int32_t* ioWindowSize)
{
    if (ioWindowSize == nullptr)
        return AAX_ERROR_NULL_ARGUMENT;
    // Copies only channels present on both sides: 2 inputs and 1 output copy channel 0 alone. The
    // window size stays as passed, reporting the full request as written.
    const std::int32_t channels = inputChannels < outputChannels ? inputChannels : outputChannels;
    for (std::int32_t c = 0; c < channels; ++c)
        std::memcpy (outputs[c], inputs[c], sizeof (float) * static_cast<std::size_t> (*ioWindowSize));
    return AAX_SUCCESS;
}

AAX_Result AAX_CHostProcessor::PostRender() { return AAX_SUCCESS; }

AAX_Result AAX_CHostProcessor::GetAudio (float* const* audio, std::int32_t numChannels, std::int64_t location,
                                         std::int32_t* ioNumSamples)
{
    if (delegate == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    return delegate->GetAudio (audio, numChannels, location, ioNumSamples);
}
