#pragma once
// A juce::Value source bound to one property of a juce::ValueTree that, unlike the
// framework's own binding, tells its Values synchronously, inside the property write. The
// time panel binds its units and its preset through it so that it follows them at once.

#include <juce_data_structures/juce_data_structures.h>

namespace tevrak::pliventaAAX
{

class ValueTreePropertyValueSource : public juce::Value::ValueSource, private juce::ValueTree::Listener
{
public:
    /// Two doubles closer than this count as the same value when written.
    static constexpr double kTolerance = 1e-4;

    ValueTreePropertyValueSource (juce::ValueTree tree, const juce::Identifier& property);
    ~ValueTreePropertyValueSource() override;

    /// The property's value; a void var when the tree does not hold it.
    juce::var getValue() const override;
    /// Writes the property (no undo), unless the value is the stored one (within kTolerance
    /// when both are doubles) or a Value of this source is being told of a change right now:
    /// a listener cannot write back into the change it is being told of.
    void setValue (const juce::var& newValue) override;

    /// A juce::Value bound through a new source of this kind.
    static juce::Value makeValue (juce::ValueTree tree, const juce::Identifier& property);

private:
    void valueTreePropertyChanged (juce::ValueTree& changed, const juce::Identifier& changedProperty) override;

    juce::ValueTree tree;
    juce::Identifier property;
    juce::UndoManager* undoManager = nullptr;
    bool notifying = false;

    JUCE_DECLARE_NON_COPYABLE (ValueTreePropertyValueSource)
};

} // namespace tevrak::pliventaAAX
