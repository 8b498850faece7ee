#include "ui/toolkit/AudioParameterFloat.h"

#include "ui/toolkit/ListenerWalk.h"

#include <cmath>
#include <limits>

namespace tevrak
{
namespace
{
float clampUnit (float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }
} // namespace

AudioParameterFloat::AudioParameterFloat (const juce::String& parameterName, float defaultReal,
                                          const juce::String& parameterLabel, bool isAutomatableParameter,
                                          ValueConverter<float, float>* valueConverter)
    : converter (valueConverter),
      name (parameterName),
      label (parameterLabel),
      defaultRealValue (defaultReal),
      automatable (isAutomatableParameter)
{
    value.store (normalisedDefault());
}

AudioParameterFloat::~AudioParameterFloat()
{
    // A listener may be deleting the parameter from within handleAsyncUpdate: the walk there
    // stops at its next step instead of reading the list this destructor releases.
    masterReference.clear();
    cancelPendingUpdate();
}

float AudioParameterFloat::getValue() const { return value.load(); }

void AudioParameterFloat::setValue (float newValue)
{
    // A NaN from a host or a chunk would reach the engine's factors and the output bounds.
    if (std::isnan (newValue))
        return;
    const float clamped = clampUnit (newValue);
    if (value.exchange (clamped) != clamped)
        triggerAsyncUpdate();
}

float AudioParameterFloat::normalisedDefault() const
{
    float normalised = 0.0f;
    if (! converter.convertBack (defaultRealValue, normalised) || std::isnan (normalised))
        return 0.0f;
    return clampUnit (normalised);
}

float AudioParameterFloat::getDefaultValue() const { return normalisedDefault(); }

juce::String AudioParameterFloat::getName (int) const { return name; }

juce::String AudioParameterFloat::getLabel() const { return label; }

int AudioParameterFloat::getNumSteps() const
{
    return numSteps == 0 ? std::numeric_limits<int>::max() : numSteps;
}

float AudioParameterFloat::toReal (float normalised) const
{
    float real = defaultRealValue;
    return converter.convert (normalised, real) ? real : defaultRealValue;
}

juce::String AudioParameterFloat::getText (float normalisedValue, int) const
{
    float real = normalisedValue;
    if (! converter.convert (normalisedValue, real))
        real = normalisedValue;
    return juce::String (static_cast<double> (real));
}

float AudioParameterFloat::getValueForText (const juce::String& text) const
{
    const float number = static_cast<float> (text.getDoubleValue());
    float normalised = number;
    return converter.convertBack (number, normalised) ? normalised : number;
}

bool AudioParameterFloat::isAutomatable() const { return automatable; }

float AudioParameterFloat::getRealValue() const { return toReal (getValue()); }

void AudioParameterFloat::setRealValueNotifyingHost (float realValue)
{
    float normalised = defaultRealValue;
    if (! converter.convertBack (realValue, normalised))
        normalised = defaultRealValue;
    setValue (normalised);
    // As the framework's own setValueNotifyingHost: the listeners get the value as given.
    sendValueChangedMessageToListeners (normalised);
}

void AudioParameterFloat::addListener (Listener* listener)
{
    if (listener != nullptr)
        listeners.add (listener);
}

void AudioParameterFloat::removeListener (Listener* listener) { listeners.remove (listener); }

void AudioParameterFloat::handleAsyncUpdate()
{
    // One load, so the pair handed out always belongs together.
    const float normalised = getValue();
    const float real = toReal (normalised);

    // Last added first; a listener may remove itself or others, or delete this parameter, which
    // ends the walk (the destructor's weak-reference release is what the walk checks).
    callListenersWhileAlive (juce::WeakReference<AudioParameterFloat> (this), listeners,
                             [this, normalised, real] (Listener& l) { l.parameterValueChanged (this, normalised, real); });
}

} // namespace tevrak
