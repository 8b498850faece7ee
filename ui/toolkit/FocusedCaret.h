#pragma once
// A text caret that blinks only while its text field has the keyboard focus. The framework's
// caret keeps its blink timer running in every text field, focused or not, which wakes an
// untouched window several times a second for nothing.
#include <juce_gui_basics/juce_gui_basics.h>

namespace tevrak
{
class FocusedCaret : public juce::CaretComponent
{
public:
    /** `keyFocusOwner`: the text field whose focus the caret follows (null: always shown). */
    explicit FocusedCaret (juce::Component* keyFocusOwner);
    ~FocusedCaret() override;

    void setCaretPosition (const juce::Rectangle<int>& characterArea) override;

    /** Whether the caret's blink timer runs. */
    bool isBlinking() const { return blink.isTimerRunning(); }

private:
    /** The framework's blink period, so that the caret looks as it did. */
    static constexpr int blinkIntervalMs = 380;

    struct Blink : public juce::Timer
    {
        explicit Blink (FocusedCaret& c) : caret (c) {}
        void timerCallback() override { caret.blinkTick(); }
        FocusedCaret& caret;
    };

    bool ownerHasFocus() const;
    /** Whether the caret is to be seen now (between blinks): the framework's rule. */
    bool isShown() const;
    void blinkTick();

    juce::Component::SafePointer<juce::Component> owner;
    const bool hasOwner;
    Blink blink { *this };
};

} // namespace tevrak
