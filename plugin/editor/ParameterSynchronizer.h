#pragma once
// Mirrors five model properties and the processor's host parameters in both directions:
//
//   "Stretch"              <-> "Time"  stretchFactor        (double)
//   "Pitch"                <-> "Pitch" pitchFactor          (double)
//   "Voicing"              <-> "Pitch" voicing              (double)
//   "FormantPreservation"  <-> "Pitch" formantPreservation  (bool, on above 0.5)
//   "Mode"                 <-> "Processing" mode            (int, rounded half to even)
//
// A model change sets the parameter at once (and so notifies the host). A parameter change
// reaches the model on the message thread, through the parameter's asynchronous
// notification, and only when it differs from the model by more than 1e-4 (flags and the
// mode: when their rounded values differ), so that no value bounces back and forth.
//
// When it starts, the synchronizer copies every parameter into the model by those same
// rules, so that a new window shows what the next render will do; it never pushes the
// model's values to the host on opening.

#include "plugin/editor/EditorModel.h"
#include "plugin/processor/PluginProcessor.h"

namespace tevrak::pliventaAAX
{

class ParameterSynchronizer : public AudioParameterFloat::Listener, public juce::ValueTree::Listener
{
public:
    /// Parameters below this distance from the model's value are not copied into it.
    static constexpr double kTolerance = 1e-4;

    /// Message thread. `model` is the root "pliventaAAX"; the processor must outlive this.
    ParameterSynchronizer (juce::ValueTree model, PluginProcessor& processor);
    ~ParameterSynchronizer() override;

    /// Model to parameter, synchronously inside the model write.
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;

    /// Parameter to model, on the message thread, with the parameter's real value.
    void parameterValueChanged (AudioParameterFloat* parameter, float normalisedValue, float realValue) override;

private:
    void copyToModel (const AudioParameterFloat* parameter, float realValue);
    static void copyFactor (juce::ValueTree node, const juce::Identifier& property, float realValue);
    static void sendToParameter (AudioParameterFloat* parameter, const juce::var& value);

    juce::ValueTree model;
    AudioParameterFloat* stretch = nullptr;
    AudioParameterFloat* pitch = nullptr;
    AudioParameterFloat* voicing = nullptr;
    AudioParameterFloat* formantPreservation = nullptr;
    AudioParameterFloat* mode = nullptr;

    JUCE_DECLARE_NON_COPYABLE (ParameterSynchronizer)
};

} // namespace tevrak::pliventaAAX
