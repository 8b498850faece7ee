/*
 * Turns the state of a button into calls of the toolkit's shared box drawing, for plain buttons
 * with an optional fill of their own and for toggle buttons with a centred text.
 */
#include "ui/toolkit/ButtonLookAndFeels.h"

namespace tevrak
{
ButtonLookAndFeel::ButtonLookAndFeel (const ConfigurationStack& configurations, bool useConfigured)
    : DrawHelperLookAndFeel (configurations), useConfiguredBackground (useConfigured)
{
}

void ButtonLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& background,
                                              bool highlighted, bool)
{
    DrawHelpers::ScopedConfiguration scoped (getConfigurations());
    // The passed colour has to be in the current configuration before the box is drawn, because
    // drawBoxBackground takes no colour argument.
    if (! useConfiguredBackground)
        scoped.current().enabled.background = background;
    drawBoxBackground (g, button.getLocalBounds().toFloat(), button.getToggleState(), highlighted, true,
                       button.getConnectedEdgeFlags());
}

ToggleButtonLookAndFeel::ToggleButtonLookAndFeel (const ConfigurationStack& configurations, const juce::String& on,
                                                  const juce::String& off)
    : DrawHelperLookAndFeel (configurations), onText (on), offText (off)
{
}

void ToggleButtonLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool highlighted, bool)
{
    const bool enabled = button.isEnabled();
    auto textColour = button.findColour (juce::ToggleButton::textColourId);
    if (! enabled)
        textColour = textColour.withMultipliedAlpha (0.3f);

    drawBoxBackground (g, button.getLocalBounds().toFloat(), button.getToggleState(), highlighted, enabled, 0);

    // Two empty texts leave a bare box. With just one empty, the state that owns it shows the box
    // alone and the other state still shows its text.
    if (onText.isEmpty() && offText.isEmpty())
        return;
    g.setColour (textColour);
    g.drawFittedText (button.getToggleState() ? onText : offText, button.getLocalBounds(),
                      juce::Justification::centred, 1, 0.0f);
}
} // namespace tevrak
