// The coloured box paints its own colour; the sample-rate overlay's request text.
#include "ui/toolkit/ColouredBox.h"
#include "ui/toolkit/TvkLookAndFeel.h"

#include <gtest/gtest.h>

namespace
{
juce::Colour paintedCentre (juce::Component& c)
{
    c.setSize (8, 8);
    juce::Image image (juce::Image::ARGB, 8, 8, true);
    juce::Graphics g (image);
    c.paint (g);
    return image.getPixelAt (4, 4);
}

TEST (ColoredBox, PaintsItsColourAndFollowsChanges)
{
    tevrak::ColoredBox box (juce::Colour (0xff204060));
    EXPECT_EQ (box.colourId, 0x9000100);
    EXPECT_EQ (paintedCentre (box), juce::Colour (0xff204060));
    box.setColour (0x9000100, juce::Colour (0xffa0b0c0));
    EXPECT_EQ (paintedCentre (box), juce::Colour (0xffa0b0c0));
}

TEST (SampleRateOverlay, AsksForARateAboveTheMinimum)
{
    tevrak::SampleRateOverlay overlay (22050.0f);
    EXPECT_EQ (overlay.getMessageText(), "Please choose \n a sampling frequency \nabove 22050Hz\n");
    overlay.minimumSampleRate = 44100.0f;
    EXPECT_TRUE (overlay.getMessageText().endsWith ("above 44100Hz\n"));
}
TEST (SampleRateOverlay, DrawsOnTheToolkitBackgroundAtReducedAlpha)
{
    tevrak::tvkLookAndFeel look;
    tevrak::SampleRateOverlay overlay (22050.0f);
    overlay.setLookAndFeel (&look);
    overlay.setSize (300, 120);
    juce::Image image (juce::Image::ARGB, 300, 120, true);
    {
        juce::Graphics g (image);
        overlay.paint (g);
    }
    const auto corner = image.getPixelAt (1, 1);
    EXPECT_EQ (corner.getAlpha(), 0xd9);
    const auto expected = look.findColour (tevrak::tvkLookAndFeel::backgroundColourId);
    EXPECT_NEAR (corner.getRed(), expected.getRed(), 1);
    EXPECT_NEAR (corner.getBlue(), expected.getBlue(), 1);
    overlay.setLookAndFeel (nullptr);
}
} // namespace
