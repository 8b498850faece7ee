#include "ui/toolkit/ColouredBox.h"

namespace tevrak
{
ColoredBox::ColoredBox (juce::Colour colour)
{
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
    g.drawFittedText (getMessageText(), getLocalBounds(), juce::Justification::centred, 4, 0.0f);
}
} // namespace tevrak
