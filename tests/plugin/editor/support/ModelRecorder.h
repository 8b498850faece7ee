#pragma once
// Records every property change of a model, in the order the listeners hear of them, with
// the node type, the property, the value right after the change and the thread.

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <string>
#include <vector>

namespace plv_test
{

struct ModelChange
{
    std::string node;
    std::string property;
    juce::var value;
    bool onMessageThread;
};

class ModelRecorder : public juce::ValueTree::Listener
{
public:
    explicit ModelRecorder (juce::ValueTree tree) : model (std::move (tree)) { model.addListener (this); }
    ~ModelRecorder() override { model.removeListener (this); }

    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override
    {
        auto* mm = juce::MessageManager::getInstanceWithoutCreating();
        changes.push_back ({ tree.getType().toString().toStdString(), property.toString().toStdString(), tree[property],
                             mm != nullptr && mm->isThisTheMessageThread() });
    }

    /// The changes of one property, in order.
    std::vector<juce::var> valuesOf (const std::string& property) const
    {
        std::vector<juce::var> values;
        for (const auto& c : changes)
            if (c.property == property)
                values.push_back (c.value);
        return values;
    }
    int count (const std::string& property) const { return static_cast<int> (valuesOf (property).size()); }
    /// "node.property" of every change, in order.
    std::vector<std::string> sequence() const
    {
        std::vector<std::string> names;
        for (const auto& c : changes)
            names.push_back (c.node + "." + c.property);
        return names;
    }
    void clear() { changes.clear(); }

    std::vector<ModelChange> changes;

private:
    juce::ValueTree model;
};

} // namespace plv_test
