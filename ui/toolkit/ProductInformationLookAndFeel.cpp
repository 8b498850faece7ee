/*
 * Paints a button as the toolkit's shared box with a symbol on top, chosen by the sides on which
 * the button joins its neighbours. The constructor loads both images once, and
 * drawButtonBackground combines the toggle state, the hover flag and the connected edges on each
 * paint.
 */
#include "ui/toolkit/ProductInformationLookAndFeel.h"
#include "ui/toolkit/ToolkitPictures.h"

namespace tevrak
{
ProductInformationLookAndFeel::ProductInformationLookAndFeel (const ConfigurationStack& configurations)
    : DrawHelperLookAndFeel (configurations),
      symbolA (Pictures::load (Pictures::Id::infoSymbol)),
      symbolB (Pictures::load (Pictures::Id::questionSymbol))
{
}

ProductInformationLookAndFeel::~ProductInformationLookAndFeel() = default;

juce::Image ProductInformationLookAndFeel::getSymbolFor (int connectedEdges) const
{
    const bool left = (connectedEdges & juce::Button::ConnectedOnLeft) != 0;
    const bool right = (connectedEdges & juce::Button::ConnectedOnRight) != 0;
    // The left edge is tested first, so a button standing alone also gets the first symbol.
    if (! left)
        return symbolA;
    if (! right)
        return symbolB;
    return {};
}

juce::Rectangle<int> ProductInformationLookAndFeel::getSymbolArea (int width, int height)
{
    // Leaving out the top row moves the centre half a pixel down: a height of 20 gives rows 1 to
    // 19, centred at 10.5.
    return { 0, 1, width, juce::jmax (0, height - 1) };
}

void ProductInformationLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                                          bool highlighted, bool)
{
    // The toggle state stands for "down"; the box is always drawn in the enabled style.
    const bool on = button.getToggleState();
    const int edges = button.getConnectedEdgeFlags();
    drawBoxBackground (g, button.getLocalBounds().toFloat(), on, highlighted, true, edges);

    // Only the symbol's colour follows the real enabled state, as the box above was drawn with a
    // fixed true.
    const bool enabled = button.isEnabled();  // false also when a parent is disabled
    g.setColour (getStateColour (on, highlighted, enabled));
    drawImageCentred (g, getSymbolFor (edges), getSymbolArea (button.getWidth(), button.getHeight()));
}
} // namespace tevrak
