#pragma once
// The framework's effect-parameters object: owns the plug-in's processor (made by
// createPluginFilter on the message thread), presents its parameters to the host in index
// order with the IDs "0", "1", ..., records the changes the plug-in reports to the host, and
// keeps the state chunks. Every chunk is first offered to the TC/E lengths reader.

#include "platform/aax/AAX_CEffectParameters.h"
#include "platform/juce_aax/FrameworkSession.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>
#include <vector>

/// Provided by the plug-in.
juce::AudioProcessor* createPluginFilter();

class JuceAAX_Processor : public AAX_CEffectParameters, private juce::AudioProcessorListener
{
public:
    /// The framework's state chunk.
    static constexpr AAX_CTypeID kFrameworkChunkID = AAX_FourCC ('j', 'u', 'c', 'e');
    static constexpr int kMaximumBlockSize = 1024;

    static AAX_IEffectParameters* Create() { return new JuceAAX_Processor(); }
    JuceAAX_Processor();

    juce::AudioProcessor& getPluginInstance() const { return *pluginInstance; }

    AAX_Result Initialize (AAX_IController* controller) override;

    std::int32_t GetNumberOfParameters() const override;
    AAX_Result GetParameterIDFromIndex (std::int32_t index, char* id, std::int32_t size) const override;
    AAX_Result GetParameterName (AAX_CParamID id, char* name, std::int32_t size) const override;
    AAX_Result GetParameterNormalizedValue (AAX_CParamID id, double* value) const override;
    AAX_Result SetParameterNormalizedValue (AAX_CParamID id, double value) override;
    AAX_Result GetParameterValueString (AAX_CParamID id, double normalized, char* text, std::int32_t size) const override;
    AAX_Result GetParameterNormalizedValueFromString (AAX_CParamID id, const char* text, double* value) const override;
    AAX_Result SettleParameterChanges() override;

    std::int32_t GetNumberOfChunks() const override { return 2; }
    AAX_Result GetChunkIDFromIndex (std::int32_t index, AAX_CTypeID* chunkID) const override;
    AAX_Result GetChunkSize (AAX_CTypeID chunkID, std::uint32_t* size) const override;
    AAX_Result GetChunk (AAX_CTypeID chunkID, AAX_PlugInChunkHeader* chunk) const override;
    AAX_Result SetChunk (AAX_CTypeID chunkID, const AAX_PlugInChunkHeader* chunk) override;

    /// How often the plug-in told the host about parameter `index`, and the last value.
    int hostNotificationCount (int index) const;
    float lastHostNotification (int index) const;

protected:
    ~JuceAAX_Processor() override;

private:
    juce::AudioProcessorParameter* parameterFor (AAX_CParamID id) const;
    /// The plug-in's saved state: the data of the framework's chunk.
    juce::MemoryBlock frameworkState() const;
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override;
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    struct HostNotification
    {
        std::atomic<int> count { 0 };
        std::atomic<float> value { 0.0f };
    };

    ScopedFrameworkSession framework;
    std::unique_ptr<juce::AudioProcessor> pluginInstance;
    std::unique_ptr<HostNotification[]> notifications;
    int numParameters = 0;
};
