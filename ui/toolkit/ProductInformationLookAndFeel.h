#pragma once
#include "ui/toolkit/DrawHelperLookAndFeel.h"

namespace tevrak
{
/** The small square buttons of a footer row: the toolkit's box with a symbol in the box's state
    colour. A button not connected on its left shows the first symbol, one connected on its left
    only the second (a question mark), one connected on both sides none. */
class ProductInformationLookAndFeel : public DrawHelperLookAndFeel
{
public:
    explicit ProductInformationLookAndFeel (const ConfigurationStack& configurations);
    ~ProductInformationLookAndFeel() override;

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    const juce::Image& getSymbolA() const noexcept { return symbolA; }
    const juce::Image& getSymbolB() const noexcept { return symbolB; }

    /** The symbol a button with these connected edges shows (null for none). */
    juce::Image getSymbolFor (int connectedEdges) const;

    /** The area the symbol is centred in. */
    static juce::Rectangle<int> getSymbolArea (int width, int height);

private:
    juce::Image symbolA;
    juce::Image symbolB;
};
} // namespace tevrak
