#pragma once
// A small framework for an application's internal state: every component with state to keep
// owns a module, a named value tree in a tree of modules; the master module at the root gathers
// all states into one tree and stores it in the application's user settings file. When a module
// goes away, its persistent state stays in its owner's tree.
#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

namespace tevrak
{
class InternalStateModul
{
public:
    /** A non-persistent module's own properties are neither gathered nor left behind. */
    explicit InternalStateModul (const juce::String& name, bool persistent = true);
    virtual ~InternalStateModul();

    /** Tells the owner (with this module's name when the given one is empty). */
    virtual void stateChanged (juce::String moduleName);
    /** Unlinks a child; a persistent child leaves its state in a node of this module's tree. */
    virtual void removeChildModule (InternalStateModul* child);

    juce::String getName() const { return state.getType().toString(); }
    juce::ValueTree& getState() noexcept { return state; }
    bool isPersistent() const noexcept { return persistent; }
    InternalStateModul* getOwner() const noexcept { return owner; }
    const juce::Array<InternalStateModul*>& getChildren() const noexcept { return children; }

    /** Links this module below a parent (not owned either way). */
    void attachTo (InternalStateModul& parent);
    void clearOwner() noexcept { owner = nullptr; }

    /** Gathers this module's state and its children's into the target. Writing twice into one
        target appends the copied child nodes twice. */
    void writeStateTo (juce::ValueTree& target);
    /** The reverse of writeStateTo: properties into this module, nodes named after a child
        module into that module, other nodes kept as this module's own child nodes. */
    void applyStoredState (const juce::ValueTree& stored);

protected:
    juce::ValueTree state;
    bool persistent;
    InternalStateModul* owner = nullptr;
    juce::Array<InternalStateModul*> children;

    JUCE_DECLARE_NON_COPYABLE (InternalStateModul)
};

class InternalStateMasterModul : public InternalStateModul, public juce::Timer
{
public:
    /** properties: where the state is stored (not owned). A period above 0 also saves on a timer. */
    InternalStateMasterModul (const juce::String& name, juce::ApplicationProperties* properties, int savePeriodMs = 0);
    ~InternalStateMasterModul() override;

    virtual bool isMaster() const { return true; }
    void stateChanged (juce::String moduleName) override;
    void timerCallback() override;

    /** Gathers every module's state and stores it under the master's name. */
    void saveState();
    /** Reads the stored text back into the modules; false when there is none or it is unreadable. */
    bool loadState();

    /** The stored form of a tree: the byte count, a full stop and the framework's base64 text. */
    static juce::String encode (const juce::ValueTree& tree);
    static juce::ValueTree decode (const juce::String& text);

private:
    juce::ApplicationProperties* properties;
};
} // namespace tevrak
