#pragma once
// A look-and-feel that lives exactly as long as the component using it: installed at once, and
// when the component is deleted, detached from it and deleted later on the message thread, after
// the component's own destruction has finished (so nothing inside that destruction draws with a
// deleted look-and-feel).
#include <juce_gui_basics/juce_gui_basics.h>
#include <memory>

namespace tevrak
{
template <typename Object>
class ComponentOwnedObjectDeleteHelper : public juce::ComponentListener
{
public:
    struct Listener
    {
        virtual ~Listener() = default;
        virtual void objectAboutToBeDeleted (juce::Component&, Object&) {}
    };

    ComponentOwnedObjectDeleteHelper (std::unique_ptr<Object> o, std::unique_ptr<Listener> l)
        : object (std::move (o)), listener (std::move (l))
    {
    }

    void componentBeingDeleted (juce::Component& component) override;

private:
    bool ownsObject = true;
    std::unique_ptr<Object> object;
    std::unique_ptr<Listener> listener;
};

/** A framework message without a recipient whose release deletes what it carries. */
template <typename Object>
class AsyncDeleter : public juce::Message
{
public:
    explicit AsyncDeleter (std::unique_ptr<Object> o) : object (std::move (o)) {}
    void messageCallback() override {}

private:
    std::unique_ptr<Object> object;
};

template <typename Object>
void ComponentOwnedObjectDeleteHelper<Object>::componentBeingDeleted (juce::Component& component)
{
    component.removeComponentListener (this);
    if (listener != nullptr && object != nullptr)
        listener->objectAboutToBeDeleted (component, *object);
    if (ownsObject && object != nullptr)
        (new AsyncDeleter<Object> (std::move (object)))->post();
    delete this;
}

/** Clears whatever look-and-feel the dying component has set. */
class ComponentOwnedLookAndFeelDeleteHelper : public ComponentOwnedObjectDeleteHelper<juce::LookAndFeel>::Listener
{
public:
    void objectAboutToBeDeleted (juce::Component& component, juce::LookAndFeel&) override;
};

/** Installs the look-and-feel on the component and deletes it one trip through the message
    queue after the component. Each call keeps its look-and-feel alive until then. */
void setOwnedLookAndFeel (juce::Component& component, std::unique_ptr<juce::LookAndFeel> lookAndFeel);
} // namespace tevrak
