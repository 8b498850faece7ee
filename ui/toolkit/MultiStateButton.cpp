/*
 * Shows one of the owned states and repaints it from a timer running at that state's frame rate. A
 * click asks for the next state; an animated state is first told to finish, and the timer then
 * polls its progress and makes the switch once it reaches 1.
 */
#include "ui/toolkit/MultiStateButton.h"

namespace tevrak
{
MultiStateButton::MultiStateButton (bool advances) : advancesOnClick (advances) {}

MultiStateButton::~MultiStateButton()
{
    listeners.clear();
    stopTimer();
    states.clear();
}

void MultiStateButton::addState (State* state)
{
    if (state == nullptr)
        return;
    states.add (state);
    if (states.size() == 1)
    {
        currentState = 0;
        state->start();
        // A rate of 30 gives 33 ms; rates above 1000 would divide to 0 and are held at 1 ms.
        if (const int rate = state->getFrameRate(); rate > 0)
            startTimer (juce::jmax (1, 1000 / rate));
        repaint();
    }
}

void MultiStateButton::setCurrentState (int index, bool waitForCurrent)
{
    if (index < 0 || index >= states.size() || index == currentState)
        return;

    auto* current = states[currentState];
    // A still state has no timer to complete a pending switch, so it is left at once. A further
    // waiting request replaces the pending index.
    if (waitForCurrent && current != nullptr && current->getFrameRate() != 0)
    {
        current->finish();
        switchPending = true;
        pendingState = index;
        return;
    }

    currentState = index;
    if (current != nullptr)
        current->stop();
    auto* next = states.getUnchecked (index);
    next->start();
    if (const int rate = next->getFrameRate(); rate > 0)
        startTimer (juce::jmax (1, 1000 / rate));
    else
        stopTimer();
    repaint();
    // Comes last because a listener may delete the button.
    callListeners ([this] (Listener& l) { l.stateChanged (this); });
}

void MultiStateButton::paint (juce::Graphics& g)
{
    if (auto* state = states[currentState])
        state->paint (g, getLocalBounds().toFloat(), isMouseButtonDown (false), isMouseOver (false));
}

void MultiStateButton::mouseUp (const juce::MouseEvent&)
{
    if (switchPending)
        return;
    if (advancesOnClick && ! states.isEmpty())
    {
        const juce::Component::SafePointer<MultiStateButton> self (this);
        // The index wraps: with three states, 2 leads to 0. With one state nothing changes, yet
        // buttonClicked is still sent.
        setCurrentState ((currentState + 1) % states.size(), true);
        if (self == nullptr)
            return;  // a stateChanged listener deleted the button
    }
    callListeners ([this] (Listener& l) { l.buttonClicked (this); });
}

void MultiStateButton::timerCallback()
{
    repaint();
    auto* current = states[currentState];
    if (switchPending && current != nullptr && current->getProgress() == 1.0f)
    {
        const int index = pendingState;
        // Cleared before the switch, so a stateChanged listener can request another one without
        // its request being wiped.
        switchPending = false;
        pendingState = 0;
        setCurrentState (index, false);
    }
}

juce::TextEditor* LabelWithoutTextEditorPopup::createEditorComponent()
{
    auto* editor = juce::Label::createEditorComponent();
    if (editor != nullptr)
        editor->setPopupMenuEnabled (false);
    return editor;
}
} // namespace tevrak
