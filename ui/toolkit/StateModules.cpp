/*
 * Keeps named value trees in a tree of modules and saves them as one text. A change climbs from
 * module to owner until the master saves; saving runs down through writeStateTo, and loading runs
 * down through applyStoredState. The links are raw pointers without ownership, so the destructor
 * unlinks a module from its owner and its children.
 */
#include "ui/toolkit/StateModules.h"

namespace tevrak
{
InternalStateModul::InternalStateModul (const juce::String& name, bool isPersistent)
    : state (juce::Identifier (name.isNotEmpty() ? name : juce::String ("module"))), persistent (isPersistent)
{
}

InternalStateModul::~InternalStateModul()
{
    // Must come first: the owner may write this module's state into its own tree here, which still
    // needs state and children intact.
    if (owner != nullptr)
        owner->removeChildModule (this);
    // The children outlive this module only as orphans: they must not reach back to it.
    for (auto* child : children)
        child->clearOwner();
    children.clear();
    state = {};
}

// Moving to a new parent leaves no state behind in the old one, unlike removeChildModule. The
// parent must not lie below this module, because stateChanged and writeStateTo would then recurse
// without end.
void InternalStateModul::attachTo (InternalStateModul& parent)
{
    if (&parent == this || owner == &parent)
        return;
    if (owner != nullptr)
        owner->children.removeFirstMatchingValue (this);
    owner = &parent;
    parent.children.add (this);
}

// An empty name is filled in by the first module only: b below a sends "b" to a, which passes "b"
// on to its own owner.
void InternalStateModul::stateChanged (juce::String moduleName)
{
    if (owner != nullptr)
        owner->stateChanged (moduleName.isNotEmpty() ? moduleName : getName());
}

void InternalStateModul::removeChildModule (InternalStateModul* child)
{
    if (child == nullptr)
        return;
    child->owner = nullptr;
    children.removeFirstMatchingValue (child);
    if (child->persistent)
    {
        auto node = state.getOrCreateChildWithName (juce::Identifier (child->getName()), nullptr);
        child->writeStateTo (node);
    }
}

void InternalStateModul::writeStateTo (juce::ValueTree& target)
{
    if (persistent && target.isValid() && target != state)
    {
        if (state.isValid())
            target.copyPropertiesFrom (state, nullptr);
        else
            target.removeAllProperties (nullptr);
    }

    // The module's own nodes go in before the children's, so a node left by a removed module is
    // reused when a live child has the same name.
    if (target.isValid())
        for (const auto& node : state)
            target.appendChild (node.createCopy(), nullptr);

    for (auto* child : children)
    {
        auto node = target.getOrCreateChildWithName (juce::Identifier (child->getName()), nullptr);
        child->writeStateTo (node);
    }
}

void InternalStateModul::applyStoredState (const juce::ValueTree& stored)
{
    if (! stored.isValid())
        return;
    if (persistent)
        state.copyPropertiesFrom (stored, nullptr);
    // A node can have only one parent, hence the copy below. If two children share a name, the
    // last one gets the node.
    for (const auto& node : stored)
    {
        InternalStateModul* module = nullptr;
        for (auto* child : children)
            if (child->getName() == node.getType().toString())
                module = child;
        if (module != nullptr)
            module->applyStoredState (node);
        else
            state.appendChild (node.createCopy(), nullptr);
    }
}

//==============================================================================
InternalStateMasterModul::InternalStateMasterModul (const juce::String& name, juce::ApplicationProperties* p,
                                                    int savePeriodMs)
    : InternalStateModul (name, true), properties (p)
{
    if (savePeriodMs > 0)
        startTimer (savePeriodMs);
}

// Does not save, so changes since the last save need a saveState call before destruction.
InternalStateMasterModul::~InternalStateMasterModul() { stopTimer(); }

void InternalStateMasterModul::stateChanged (juce::String) { saveState(); }

// A save during start-up could replace the stored text before loadState has read it.
void InternalStateMasterModul::timerCallback()
{
    // Without an application object (a plug-in, a test) nothing is initialising.
    if (auto* app = juce::JUCEApplicationBase::getInstance())
        if (app->isInitialising())
            return;
    saveState();
}

juce::String InternalStateMasterModul::encode (const juce::ValueTree& tree)
{
    juce::MemoryOutputStream stream;
    tree.writeToStream (stream);
    return stream.getMemoryBlock().toBase64Encoding();
}

juce::ValueTree InternalStateMasterModul::decode (const juce::String& text)
{
    juce::MemoryBlock block;
    if (text.isEmpty() || ! block.fromBase64Encoding (text))
        return {};
    return juce::ValueTree::readFromData (block.getData(), block.getSize());
}

void InternalStateMasterModul::saveState()
{
    // A new tree for each save, since writeStateTo would append to an old one. Its type is the
    // master's name, which loadState checks.
    juce::ValueTree gathered { juce::Identifier (getName()) };
    writeStateTo (gathered);
    const auto text = encode (gathered);

    if (properties == nullptr)
        return;
    if (auto* settings = properties->getUserSettings())
        settings->setValue (getName(), text);
}

bool InternalStateMasterModul::loadState()
{
    if (properties == nullptr)
        return false;
    auto* settings = properties->getUserSettings();
    if (settings == nullptr)
        return false;
    const auto tree = decode (settings->getValue (getName()));
    if (! tree.isValid() || tree.getType().toString() != getName())
        return false;
    applyStoredState (tree);
    return true;
}
} // namespace tevrak
