// The coloured box paints its own colour; the sample-rate overlay's request text.
#include "ToolkitTestSupport.h"
#include "ui/toolkit/ColouredBox.h"
#include "ui/toolkit/TvkLookAndFeel.h"

#include <gtest/gtest.h>

namespace
{
using tevrak::testing::near;
using tevrak::testing::paintInto;

// Paints by calling paint directly on an 8 by 8 image, so the component needs no parent or window.
// It is left at that size afterwards. Pixel (4, 4) is far enough from the sides to show the fill
// alone.
juce::Colour paintedCentre (juce::Component& c)
{
    c.setSize (8, 8);
    return paintInto (8, 8, [&] (juce::Graphics& g) { c.paint (g); }).getPixelAt (4, 4);
}

TEST (ColoredBox, PaintsItsColourAndFollowsChanges)
{
    tevrak::ColoredBox box (juce::Colour (0xff204060));
    EXPECT_EQ (box.colourId, 0x9000100);
    EXPECT_EQ (paintedCentre (box), juce::Colour (0xff204060));
    // The second paint must show the new colour, so a box that kept the colour from its
    // constructor would fail here.
    box.setColour (0x9000100, juce::Colour (0xffa0b0c0));
    EXPECT_EQ (paintedCentre (box), juce::Colour (0xffa0b0c0));
}

TEST (SampleRateOverlay, AsksForARateAboveTheMinimum)
{
    tevrak::SampleRateOverlay overlay (22050.0f);
    // The float rate appears as a whole number, without decimals. The spaces around the first line
    // break are part of the compared text.
    EXPECT_EQ (overlay.getMessageText(), "Please choose \n a sampling frequency \nabove 22050Hz\n");
    // The minimum is written straight into the field after construction, so the message has to be
    // built from its present value on each request.
    overlay.minimumSampleRate = 44100.0f;
    EXPECT_TRUE (overlay.getMessageText().endsWith ("above 44100Hz\n"));
}
TEST (SampleRateOverlay, DrawsOnTheToolkitBackgroundAtReducedAlpha)
{
    tevrak::tvkLookAndFeel look;
    tevrak::SampleRateOverlay overlay (22050.0f);
    overlay.setLookAndFeel (&look);
    overlay.setSize (300, 120);
    const auto image = paintInto (300, 120, [&] (juce::Graphics& g) { overlay.paint (g); });
    // The text is centred, so this corner shows only the background fill.
    const auto corner = image.getPixelAt (1, 1);
    EXPECT_EQ (corner.getAlpha(), 0xd9);
    const auto expected = look.findColour (tevrak::tvkLookAndFeel::backgroundColourId);
    // ARGB images store colours multiplied by alpha. Scaling by 0xd9 / 0xff and back can shift a
    // channel by one step, hence the tolerance of 1.
    EXPECT_NEAR (corner.getRed(), expected.getRed(), 1);
    EXPECT_NEAR (corner.getBlue(), expected.getBlue(), 1);
    overlay.setLookAndFeel (nullptr);
}

// The image takes its size from the overlay, so setSize must be called first.
juce::Image paintOverlay (tevrak::SampleRateOverlay& overlay)
{
    return paintInto (overlay.getWidth(), overlay.getHeight(), [&] (juce::Graphics& g) { overlay.paint (g); });
}

/** Pixels whose channels differ by more than 8. */
int differingPixels (const juce::Image& a, const juce::Image& b)
{
    int n = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            n += near (a.getPixelAt (x, y), b.getPixelAt (x, y), 8) ? 0 : 1;
    return n;
}

// The text is drawn in the look-and-feel's label colour and in Roboto Regular 18: the overlay
// matches the same text drawn that way, and a text in another colour, face or size does not.
TEST (SampleRateOverlay, TextColourAndFont)
{
    tevrak::tvkLookAndFeel look;
    look.setColour (juce::Label::textColourId, juce::Colour (0xff20c080));
    juce::LookAndFeel::setDefaultLookAndFeel (&look);  // the toolkit's typefaces, as in the editor
    tevrak::SampleRateOverlay overlay (22050.0f);
    overlay.setLookAndFeel (&look);
    overlay.setSize (300, 120);
    const auto painted = paintOverlay (overlay);

    // Builds a reference picture with the same fill, text and layout each time. Only the colour
    // and font vary, so a rise in the pixel count comes from those two.
    const auto drawnWith = [&] (juce::Colour colour, const juce::Font& font) {
        return paintInto (300, 120, [&] (juce::Graphics& g) {
            g.fillAll (look.findColour (tevrak::tvkLookAndFeel::backgroundColourId).withAlpha ((juce::uint8) 0xd9));
            g.setColour (colour);
            g.setFont (font);
            g.drawFittedText (overlay.getMessageText(), 0, 0, 300, 120, juce::Justification::centred, 4, 0.0f);
        });
    };
    const juce::Colour labelColour (0xff20c080);
    // Of 36000 pixels, fewer than 10 may differ for the right colour and font. Each wrong choice
    // must change more than 200, which proves that the comparison can tell them apart.
    EXPECT_LT (differingPixels (painted, drawnWith (labelColour, juce::Font ("Roboto", "Regular", 18.0f))), 10);
    EXPECT_GT (differingPixels (painted, drawnWith (juce::Colours::white, juce::Font ("Roboto", "Regular", 18.0f))), 200);
    EXPECT_GT (differingPixels (painted, drawnWith (labelColour, juce::Font ("Roboto", "Light", 18.0f))), 200);
    EXPECT_GT (differingPixels (painted, drawnWith (labelColour, juce::Font ("Roboto", "Regular", 16.0f))), 200);

    overlay.setLookAndFeel (nullptr);
    // The default look is shared by the whole process, so it is reset before the local look goes
    // out of scope and before later tests run.
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}

// With another look-and-feel the text keeps the context's colour and font and nothing is filled.
TEST (SampleRateOverlay, OtherLookKeepsTheContextsColourAndFont)
{
    juce::LookAndFeel_V4 other;
    tevrak::SampleRateOverlay overlay (44100.0f);
    overlay.setLookAndFeel (&other);
    overlay.setSize (300, 120);
    const juce::Font contextFont (13.0f);
    const auto painted = paintInto (300, 120, [&] (juce::Graphics& g) {
        g.setColour (juce::Colours::orange);
        g.setFont (contextFont);
        overlay.paint (g);
    });
    const auto expected = paintInto (300, 120, [&] (juce::Graphics& g) {
        g.setColour (juce::Colours::orange);
        g.setFont (contextFont);
        g.drawFittedText (overlay.getMessageText(), 0, 0, 300, 120, juce::Justification::centred, 4, 0.0f);
    });
    EXPECT_EQ (differingPixels (painted, expected), 0);
    // The count above tolerates channel differences of up to 8, so a very faint fill could slip
    // through. This check demands an alpha of exactly zero.
    EXPECT_EQ (painted.getPixelAt (1, 1).getAlpha(), 0);
    overlay.setLookAndFeel (nullptr);
}
} // namespace
