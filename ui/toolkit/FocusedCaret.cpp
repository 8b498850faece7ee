#include "ui/toolkit/FocusedCaret.h"

namespace tevrak
{
FocusedCaret::FocusedCaret (juce::Component* keyFocusOwner)
    : juce::CaretComponent (keyFocusOwner), owner (keyFocusOwner), hasOwner (keyFocusOwner != nullptr)
{
}

FocusedCaret::~FocusedCaret() { blink.stopTimer(); }

// The framework's version of this starts the blink timer on every call; a text field calls it
// when its caret moves and when it gains or loses the focus, which is where blinking starts
// and stops here.
void FocusedCaret::setCaretPosition (const juce::Rectangle<int>& characterArea)
{
    setVisible (isShown());
    setBounds (characterArea.withWidth (2));
    if (ownerHasFocus())
        blink.startTimer (blinkIntervalMs);
    else
        blink.stopTimer();
}

bool FocusedCaret::ownerHasFocus() const
{
    if (! hasOwner)
        return true;
    return owner != nullptr && owner->hasKeyboardFocus (false);
}

bool FocusedCaret::isShown() const
{
    if (! hasOwner)
        return true;
    return ownerHasFocus() && ! owner->isCurrentlyBlockedByAnotherModalComponent();
}

void FocusedCaret::blinkTick()
{
    // A field can lose the focus without moving its caret (while it has no size).
    if (! ownerHasFocus())
    {
        setVisible (false);
        blink.stopTimer();
        return;
    }
    setVisible (isShown() && ! isVisible());
}

} // namespace tevrak
