/*
 * Paints two plain surfaces: one filled with a single stored colour, the other a translucent cover
 * with a request about the sampling frequency.
 */
#include "ui/toolkit/ColouredBox.h"

#include "ui/toolkit/TvkLookAndFeel.h"

namespace tevrak
{
ColoredBox::ColoredBox (juce::Colour colour)
{
    // A later change of the public colourId makes paint look under the new id, where this colour
    // is not stored.
    setColour (colourId, colour);
}

void ColoredBox::paint (juce::Graphics& g)
{
    g.fillAll (findColour (colourId, false));
}

juce::String SampleRateOverlay::getMessageText() const
{
    return "Please choose \n a sampling frequency \nabove " + juce::String ((double) minimumSampleRate) + "Hz\n";
}

void SampleRateOverlay::paint (juce::Graphics& g)
{
    // With another look-and-feel the text keeps the context's current colour and font.
    if (auto* look = dynamic_cast<tvkLookAndFeel*> (&getLookAndFeel()))
    {
        static constexpr FontSpec overlayFont { "Roboto", "Regular", 18.0f, 0 };
        // Of 255, 0xd9 is 217, so about 15 percent of the view underneath still shows through.
        g.fillAll (look->findColour (tvkLookAndFeel::backgroundColourId).withAlpha ((juce::uint8) 0xd9));
        g.setColour (look->findColour (juce::Label::textColourId));
        g.setFont (makeFont (overlayFont));
    }
    g.drawFittedText (getMessageText(), getLocalBounds(), juce::Justification::centred, 4, 0.0f);
}
} // namespace tevrak
