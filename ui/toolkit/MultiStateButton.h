#pragma once
// A button that shows one of several self-painting states, each possibly animated; a click moves
// to the next state once the current state's animation has finished. And a label whose in-place
// editor has no right-click menu.
#include "ui/toolkit/ListenerWalk.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace tevrak
{
class MultiStateButton : public juce::Component, public juce::SettableTooltipClient, private juce::Timer
{
public:
    struct State
    {
        virtual ~State() = default;
        virtual void paint (juce::Graphics&, juce::Rectangle<float> bounds, bool isMouseDown, bool isMouseOver) = 0;
        /** Repaints per second while shown; 0 for a still state. */
        virtual int getFrameRate() { return 0; }
        /** Exactly 1 when the animation has finished. */
        virtual float getProgress() { return 1.0f; }
        /** A switch is waiting: bring the animation to an end. */
        virtual void finish() {}
        virtual void start() {}
        virtual void stop() {}
    };

    /** Called last added first. */
    struct Listener
    {
        virtual ~Listener() = default;
        virtual void buttonClicked (MultiStateButton*) {}
        virtual void stateChanged (MultiStateButton*) {}
    };

    explicit MultiStateButton (bool advancesOnClick = true);
    ~MultiStateButton() override;

    /** Takes ownership; the first state added becomes the shown one. */
    void addState (State* state);
    int getNumStates() const noexcept { return states.size(); }
    int getCurrentState() const noexcept { return currentState; }
    void setCurrentState (int index, bool waitForCurrent);
    bool isSwitchPending() const noexcept { return switchPending; }
    int getPendingState() const noexcept { return pendingState; }
    int getRepaintIntervalMs() const { return isTimerRunning() ? getTimerInterval() : 0; }
    void setAdvancesOnClick (bool shouldAdvance) noexcept { advancesOnClick = shouldAdvance; }

    void addListener (Listener* l)
    {
        if (l != nullptr)
            listeners.add (l);
    }
    void removeListener (Listener* l) { listeners.remove (l); }

    void paint (juce::Graphics&) override;
    void mouseUp (const juce::MouseEvent&) override;
    /** One animation tick (what the timer does). */
    void tick() { timerCallback(); }

private:
    void timerCallback() override;
    /** Last added first; stops when a listener deletes the button (see ListenerWalk.h). */
    template <typename Call>
    void callListeners (Call&& call)
    {
        callListenersWhileAlive (juce::WeakReference<juce::Component> (this), listeners, std::forward<Call> (call));
    }

    int currentState = 0;
    bool advancesOnClick;
    juce::OwnedArray<State> states;
    juce::ListenerList<Listener> listeners;
    bool switchPending = false;
    int pendingState = 0;
};

class LabelWithoutTextEditorPopup : public juce::Label
{
public:
    LabelWithoutTextEditorPopup (const juce::String& componentName = {}, const juce::String& labelText = {})
        : juce::Label (componentName, labelText)
    {
    }

protected:
    juce::TextEditor* createEditorComponent() override;
};
} // namespace tevrak
