/*
 * Binds juce::Value objects to one property of a ValueTree. A write through setValue goes to the
 * tree, whose listener callback tells the Values before setProperty returns; a write made
 * elsewhere on the tree takes the same callback. While that callback runs, the notifying flag
 * makes setValue drop whatever listeners write back.
 */
#include "plugin/editor/ValueTreePropertyValueSource.h"

#include <cmath>

namespace tevrak::pliventaAAX
{

ValueTreePropertyValueSource::ValueTreePropertyValueSource (juce::ValueTree t, const juce::Identifier& p)
    : tree (std::move (t)), property (p)
{
    tree.addListener (this);
}

ValueTreePropertyValueSource::~ValueTreePropertyValueSource() { tree.removeListener (this); }

juce::var ValueTreePropertyValueSource::getValue() const { return tree[property]; }

void ValueTreePropertyValueSource::setValue (const juce::var& newValue)
{
    if (notifying)
        return;
    const auto* stored = tree.getPropertyPointer (property);
    if (stored != nullptr && stored->isDouble() && newValue.isDouble()
        && std::abs (static_cast<double> (*stored) - static_cast<double> (newValue)) < kTolerance)
        return;
    if (stored == nullptr || *stored != newValue)
        tree.setProperty (property, newValue, undoManager);
}

juce::Value ValueTreePropertyValueSource::makeValue (juce::ValueTree tree, const juce::Identifier& property)
{
    return juce::Value (new ValueTreePropertyValueSource (std::move (tree), property));
}

void ValueTreePropertyValueSource::valueTreePropertyChanged (juce::ValueTree& changed, const juce::Identifier& changedProperty)
{
    // A tree's listener also hears changes in its child trees, which may hold a property of the
    // same name.
    if (changed != tree || changedProperty != property)
        return;
    // A listener that writes to the tree directly re-enters this method; the inner call has to put
    // back true, because the outer one is still notifying.
    const bool wasNotifying = notifying;
    notifying = true;
    // Restore the flag also when a listener throws.
    struct Restore
    {
        bool& flag;
        bool value;
        ~Restore() { flag = value; }
    } restore { notifying, wasNotifying };
    sendChangeMessage (true);
}

} // namespace tevrak::pliventaAAX
