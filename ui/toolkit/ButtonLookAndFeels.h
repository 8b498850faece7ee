#pragma once
#include "ui/toolkit/DrawHelperLookAndFeel.h"

namespace tevrak
{
/** Draws button backgrounds as the toolkit's box; the pressed look follows the toggle state. */
class ButtonLookAndFeel : public DrawHelperLookAndFeel
{
public:
    /** With useConfiguredBackground false, the colour a button passes in becomes the box's fill. */
    ButtonLookAndFeel (const ConfigurationStack& configurations, bool useConfiguredBackground);

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    bool useConfiguredBackground;
};

/** Draws a toggle button as a box holding one of two fixed texts (no tick box). */
class ToggleButtonLookAndFeel : public DrawHelperLookAndFeel
{
public:
    explicit ToggleButtonLookAndFeel (const ConfigurationStack& configurations, const juce::String& onText = {},
                                      const juce::String& offText = {});

    void setOnText (const juce::String& text) { onText = text; }
    void setOffText (const juce::String& text) { offText = text; }
    const juce::String& getOnText() const noexcept { return onText; }
    const juce::String& getOffText() const noexcept { return offText; }

    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool shouldDrawButtonAsHighlighted,
                           bool shouldDrawButtonAsDown) override;

private:
    juce::String onText;
    juce::String offText;
};
} // namespace tevrak
