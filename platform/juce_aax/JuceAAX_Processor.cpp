/*
 * Adapts a JUCE audio processor to the host's effect-parameters interface. Parameter calls turn
 * the text ID into an index and act on the JUCE parameter in the calling thread, while the
 * processor itself is made and destroyed on the message thread. Changes run both ways: one set by
 * the host reaches the plug-in's listeners unrecorded, one made by the plug-in is recorded as a
 * value and a count per parameter. The plug-in's state travels in one chunk of its own, and chunk
 * calls not taken here go to the base class.
 */
#include "platform/juce_aax/JuceAAX_Processor.h"
#include "platform/juce_aax/JuceAAX_Entry.h"

#include "platform/juce_aax/TCELengthsChunk.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace
{
// Set while a host change is forwarded, so the echo is not mistaken for a plug-in change.
thread_local bool forwardingHostChange = false;

// Cuts the text to fit and always terminates it: with size 4, "abcdef" becomes "abc". A null
// buffer or a size below 1 leaves the output untouched.
void copyText (const juce::String& text, char* out, std::int32_t size)
{
    if (out == nullptr || size <= 0)
        return;
    std::strncpy (out, text.toRawUTF8(), static_cast<std::size_t> (size) - 1);
    out[size - 1] = '\0';
}
} // namespace

JuceAAX_Processor::JuceAAX_Processor()
{
    ScopedFrameworkSession::runOnMessageThread ([this] {
        pluginInstance.reset (createPluginFilter());
        pluginInstance->addListener (this);
    });
    // The count is read once and bounds every later index. Until this line it is 0, so a change
    // reported by the listener added above is dropped before the array exists.
    numParameters = pluginInstance->getParameters().size();
    notifications = std::make_unique<HostNotification[]> (static_cast<std::size_t> (numParameters));
}

JuceAAX_Processor::~JuceAAX_Processor()
{
    // The reset is explicit because leaving it to the member's destructor would delete the
    // processor on whichever thread releases this object. The session member is declared first and
    // so destroyed after this body, which keeps the message loop running for the call.
    ScopedFrameworkSession::runOnMessageThread ([this] {
        pluginInstance->removeListener (this);
        pluginInstance.reset();
    });
}

AAX_Result JuceAAX_Processor::Initialize (AAX_IController* controller)
{
    const AAX_Result result = AAX_CEffectParameters::Initialize (controller);
    if (result != AAX_SUCCESS)
        return result;
    // A host that gives no sample rate does not fail the initialisation: the processor is then
    // prepared with rate 0.
    float rate = 0.0f;
    if (controller->GetSampleRate (&rate) != AAX_SUCCESS)
        rate = 0.0f;
    pluginInstance->setRateAndBufferSizeDetails (rate, kMaximumBlockSize);
    pluginInstance->prepareToPlay (rate, kMaximumBlockSize);
    return AAX_SUCCESS;
}

std::int32_t JuceAAX_Processor::GetNumberOfParameters() const { return numParameters; }

juce::AudioProcessorParameter* JuceAAX_Processor::parameterFor (AAX_CParamID id) const
{
    // The empty ID is refused here because strtol would read it as 0 and so name the first
    // parameter.
    if (id == nullptr || *id == '\0')
        return nullptr;
    char* end = nullptr;
    const long index = std::strtol (id, &end, 10);
    // The whole ID must be a number: "12" gives index 12, while "12x" stops at the x and is
    // refused.
    if (*end != '\0' || index < 0 || index >= numParameters)
        return nullptr;
    return pluginInstance->getParameters()[static_cast<int> (index)];
}

AAX_Result JuceAAX_Processor::GetParameterIDFromIndex (std::int32_t index, char* id, std::int32_t size) const
{
    if (index < 0 || index >= numParameters)
        return AAX_ERROR_PLUGIN_UNKNOWN_PARAMETER;
    copyText (juce::String (index), id, size);
    return AAX_SUCCESS;
}

AAX_Result JuceAAX_Processor::GetParameterName (AAX_CParamID id, char* name, std::int32_t size) const
{
    auto* parameter = parameterFor (id);
    if (parameter == nullptr)
        return AAX_ERROR_PLUGIN_UNKNOWN_PARAMETER;
    copyText (parameter->getName (size > 0 ? size : 1000), name, size);
    return AAX_SUCCESS;
}

AAX_Result JuceAAX_Processor::GetParameterNormalizedValue (AAX_CParamID id, double* value) const
{
    auto* parameter = parameterFor (id);
    if (parameter == nullptr)
        return AAX_ERROR_PLUGIN_UNKNOWN_PARAMETER;
    if (value == nullptr)
        return AAX_ERROR_NULL_ARGUMENT;
    *value = parameter->getValue();
    return AAX_SUCCESS;
}

AAX_Result JuceAAX_Processor::SetParameterNormalizedValue (AAX_CParamID id, double value)
{
    auto* parameter = parameterFor (id);
    if (parameter == nullptr)
        return AAX_ERROR_PLUGIN_UNKNOWN_PARAMETER;
    const auto v = static_cast<float> (value);
    // Compared as float, the type the parameter holds. Setting the value it already has tells no
    // listener.
    if (parameter->getValue() != v)
    {
        parameter->setValue (v);
        // setValue alone informs nobody, so the listeners are told here, this object among them.
        // The call is synchronous, and the flag is per thread, so a change the plug-in makes on
        // another thread meanwhile is still recorded.
        forwardingHostChange = true;
        parameter->sendValueChangedMessageToListeners (parameter->getValue());
        forwardingHostChange = false;
    }
    return AAX_SUCCESS;
}

AAX_Result JuceAAX_Processor::GetParameterValueString (AAX_CParamID id, double normalized, char* text,
                                                       std::int32_t size) const
{
    auto* parameter = parameterFor (id);
    if (parameter == nullptr)
        return AAX_ERROR_PLUGIN_UNKNOWN_PARAMETER;
    copyText (parameter->getText (static_cast<float> (normalized), size), text, size);
    return AAX_SUCCESS;
}

AAX_Result JuceAAX_Processor::GetParameterNormalizedValueFromString (AAX_CParamID id, const char* text,
                                                                     double* value) const
{
    auto* parameter = parameterFor (id);
    if (parameter == nullptr)
        return AAX_ERROR_PLUGIN_UNKNOWN_PARAMETER;
    if (text == nullptr || value == nullptr)
        return AAX_ERROR_NULL_ARGUMENT;
    *value = parameter->getValueForText (juce::String::fromUTF8 (text));
    return AAX_SUCCESS;
}

AAX_Result JuceAAX_Processor::SettleParameterChanges()
{
    ScopedFrameworkSession::settle();
    return AAX_SUCCESS;
}

void JuceAAX_Processor::audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value)
{
    if (forwardingHostChange || index < 0 || index >= numParameters)
        return;
    // The value is stored before the count rises, so a reader that sees the new count finds this
    // value or a later one.
    notifications[static_cast<std::size_t> (index)].value.store (value);
    notifications[static_cast<std::size_t> (index)].count.fetch_add (1);
}

int JuceAAX_Processor::hostNotificationCount (int index) const
{
    return index >= 0 && index < numParameters ? notifications[static_cast<std::size_t> (index)].count.load() : 0;
}

float JuceAAX_Processor::lastHostNotification (int index) const
{
    return index >= 0 && index < numParameters ? notifications[static_cast<std::size_t> (index)].value.load() : 0.0f;
}

// Chunks ------------------------------------------------------------------------------------------
AAX_Result JuceAAX_Processor::GetChunkIDFromIndex (std::int32_t index, AAX_CTypeID* chunkID) const
{
    // Index 0 is left to the base class, as is a null pointer.
    if (index == 1 && chunkID != nullptr)
    {
        *chunkID = kFrameworkChunkID;
        return AAX_SUCCESS;
    }
    return AAX_CEffectParameters::GetChunkIDFromIndex (index, chunkID);
}

juce::MemoryBlock JuceAAX_Processor::frameworkState() const
{
    juce::MemoryBlock state;
    pluginInstance->getStateInformation (state);
    return state;
}

AAX_Result JuceAAX_Processor::GetChunkSize (AAX_CTypeID chunkID, std::uint32_t* size) const
{
    if (chunkID != kFrameworkChunkID)
        return AAX_CEffectParameters::GetChunkSize (chunkID, size);
    if (size == nullptr)
        return AAX_ERROR_NULL_ARGUMENT;
    *size = static_cast<std::uint32_t> (frameworkState().getSize());
    return AAX_SUCCESS;
}

AAX_Result JuceAAX_Processor::GetChunk (AAX_CTypeID chunkID, AAX_PlugInChunkHeader* chunk) const
{
    if (chunkID != kFrameworkChunkID)
        return AAX_CEffectParameters::GetChunk (chunkID, chunk);
    if (chunk == nullptr)
        return AAX_ERROR_NULL_ARGUMENT;
    // The state is taken afresh, not kept from GetChunkSize, and the caller's buffer must hold the
    // header plus all of it.
    const juce::MemoryBlock state = frameworkState();
    chunk->fSize = static_cast<std::int32_t> (state.getSize());
    chunk->fVersion = 1;
    chunk->fChunkID = chunkID;
    if (state.getSize() > 0)
        std::memcpy (AAX_ChunkData (chunk), state.getData(), state.getSize());
    return AAX_SUCCESS;
}

AAX_Result JuceAAX_Processor::SetChunk (AAX_CTypeID chunkID, const AAX_PlugInChunkHeader* chunk)
{
    // Asked first because the reader judges by the chunk itself, whatever chunkID says; a chunk it
    // handles never reaches the plug-in's state.
    const auto tce = readTCEChunk (chunk, JuceAAX_TCEChunkIdentity(), pluginInstance.get());
    if (tce.handled)
        return tce.result;

    if (chunkID != kFrameworkChunkID)
        return AAX_CEffectParameters::SetChunk (chunkID, chunk);
    if (chunk == nullptr || chunk->fSize < 0)
        return AAX_ERROR_MALFORMED_CHUNK;
    pluginInstance->setStateInformation (AAX_ChunkData (chunk), chunk->fSize);
    // The forwarding flag is not set here, so every parameter counts as a plug-in change, even one
    // whose value stayed the same.
    for (auto* parameter : pluginInstance->getParameters())
        parameter->sendValueChangedMessageToListeners (parameter->getValue());
    return AAX_SUCCESS;
}

// Factories --------------------------------------------------------------------------------------
AAX_IEffectParameters* JuceAAX_CreateEffectParameters() { return JuceAAX_Processor::Create(); }

