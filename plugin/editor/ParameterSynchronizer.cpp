/*
 * Keeps five plug-in parameters and their model properties equal in both directions. A model
 * change is matched by node type and property name and sent to the parameter, notifying the host;
 * a parameter change is copied into the matching node. Setting one side can call back into the
 * other, so the copies to the model write only when the value really differs, which ends the loop.
 */
#include "plugin/editor/ParameterSynchronizer.h"

#include <cmath>

namespace tevrak::pliventaAAX
{

// At the start the parameters win: their values replace what the model holds. A parameter that is
// not found stays null and is left out everywhere. The pointers are kept until the destructor, so
// the processor must outlive this object.
ParameterSynchronizer::ParameterSynchronizer (juce::ValueTree m, PluginProcessor& processor)
    : model (std::move (m)),
      stretch (processor.findParameter ("Stretch")),
      pitch (processor.findParameter ("Pitch")),
      voicing (processor.findParameter ("Voicing")),
      formantPreservation (processor.findParameter ("FormantPreservation")),
      mode (processor.findParameter ("Mode"))
{
    // Copied before listening to the model, so the copies are not echoed to the host.
    for (auto* parameter : { stretch, pitch, voicing, formantPreservation, mode })
        if (parameter != nullptr)
            copyToModel (parameter, parameter->getRealValue());

    model.addListener (this);
    for (auto* parameter : { stretch, pitch, voicing, formantPreservation, mode })
        if (parameter != nullptr)
            parameter->addListener (this);
}

ParameterSynchronizer::~ParameterSynchronizer()
{
    model.removeListener (this);
    for (auto* parameter : { stretch, pitch, voicing, formantPreservation, mode })
        if (parameter != nullptr)
            parameter->removeListener (this);
}

void ParameterSynchronizer::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    // A listener on the root also hears changes in its child nodes, so the node's type is checked
    // along with the property.
    const auto type = tree.getType();
    AudioParameterFloat* target = nullptr;
    if (type == ids::Time && property == ids::stretchFactor)
        target = stretch;
    else if (type == ids::Pitch && property == ids::pitchFactor)
        target = pitch;
    else if (type == ids::Pitch && property == ids::voicing)
        target = voicing;
    else if (type == ids::Pitch && property == ids::formantPreservation)
        target = formantPreservation;
    else if (type == ids::Processing && property == ids::mode)
        target = mode;

    if (target != nullptr)
        sendToParameter (target, tree[property]);
}

void ParameterSynchronizer::sendToParameter (AudioParameterFloat* parameter, const juce::var& value)
{
    // A bool reads as 1 or 0, an int as its value.
    parameter->setRealValueNotifyingHost (static_cast<float> (static_cast<double> (value)));
}

void ParameterSynchronizer::parameterValueChanged (AudioParameterFloat* parameter, float, float realValue)
{
    copyToModel (parameter, realValue);
}

void ParameterSynchronizer::copyFactor (juce::ValueTree node, const juce::Identifier& property, float realValue)
{
    // The comparison is made in float because the model holds doubles: 1.1 sent to a parameter may
    // return as 1.10000002, and this keeps that rounding from overwriting the model's value.
    const auto current = static_cast<float> (static_cast<double> (node[property]));
    const float difference = std::abs (current - realValue);
    if (static_cast<double> (difference) > kTolerance)
        node.setProperty (property, static_cast<double> (realValue), nullptr);
}

void ParameterSynchronizer::copyToModel (const AudioParameterFloat* parameter, float realValue)
{
    // Infinities and NaN stop here, before they can reach the model or the integer conversion
    // below.
    if (parameter == nullptr || ! std::isfinite (realValue))
        return;

    if (parameter == stretch)
        copyFactor (timeNode (model), ids::stretchFactor, realValue);
    else if (parameter == pitch)
        copyFactor (pitchNode (model), ids::pitchFactor, realValue);
    else if (parameter == voicing)
        copyFactor (pitchNode (model), ids::voicing, realValue);
    else if (parameter == formantPreservation)
    {
        auto node = pitchNode (model);
        // The parameter is continuous but the model holds a switch, so only crossing 0.5 counts:
        // moving from 0.6 to 0.9 writes nothing, and exactly 0.5 is off.
        const bool on = realValue > 0.5f;
        if ((static_cast<double> (node[ids::formantPreservation]) > 0.5) != on)
            node.setProperty (ids::formantPreservation, on, nullptr);
    }
    else if (parameter == mode)
    {
        auto node = processingNode (model);
        // Half to even (the default rounding of the floating-point environment): 0.5 is 0.
        const double nearest = std::nearbyint (static_cast<double> (realValue));
        // Clamping comes before the cast because converting a double outside the range of int is
        // undefined.
        const int rounded = static_cast<int> (juce::jlimit (-1.0e9, 1.0e9, nearest));
        if (static_cast<int> (node[ids::mode]) != rounded)
            node.setProperty (ids::mode, rounded, nullptr);
    }
}

} // namespace tevrak::pliventaAAX
