#pragma once
// A host parameter: a normalised value 0..1 towards the host, a real value (a factor, a flag)
// towards the plug-in's own code through a value converter. Its own listeners hear of changes
// asynchronously on the message thread, with both values.

#include "ui/toolkit/ValueConverters.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include <atomic>

namespace tevrak
{

class AudioParameterFloat : public juce::AudioProcessorParameter, public juce::AsyncUpdater
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void parameterValueChanged (AudioParameterFloat* parameter, float normalisedValue, float realValue) = 0;
    };

    /// Takes ownership of `converter` (normalised to real), which must not be null.
    AudioParameterFloat (const juce::String& name, float defaultRealValue, const juce::String& label,
                         bool automatable, ValueConverter<float, float>* converter);
    ~AudioParameterFloat() override;

    float getValue() const override;
    /// Clamps to 0..1 and stores; a NaN is ignored. Notifies the own listeners only on change.
    void setValue (float newValue) override;
    float getDefaultValue() const override;
    juce::String getName (int maximumStringLength) const override;
    juce::String getLabel() const override;
    int getNumSteps() const override;
    juce::String getText (float normalisedValue, int maximumStringLength) const override;
    float getValueForText (const juce::String& text) const override;
    bool isAutomatable() const override;

    float getDefaultRealValue() const { return defaultRealValue; }
    float getRealValue() const;
    /// Stores the real value (converted and clamped) and tells the host the value stored.
    void setRealValueNotifyingHost (float realValue);

    void addListener (Listener* listener);
    void removeListener (Listener* listener);
    // The framework's own parameter listeners (the host side) stay reachable.
    using juce::AudioProcessorParameter::addListener;
    using juce::AudioProcessorParameter::removeListener;

private:
    void handleAsyncUpdate() override;
    float toReal (float normalised) const;
    float normalisedDefault() const;

    // The converters hold no mutable state; `mutable` lets the const queries use them.
    mutable ValueConverterWithDefault<float, float> converter;
    juce::String name;
    juce::String label;
    float defaultRealValue;
    bool automatable;
    int numSteps = 0;
    std::atomic<float> value { 0.0f };
    juce::ListenerList<Listener> listeners;

    // A listener may delete the parameter; the walk over the listeners checks this reference.
    JUCE_DECLARE_WEAK_REFERENCEABLE (AudioParameterFloat)
};

} // namespace tevrak
