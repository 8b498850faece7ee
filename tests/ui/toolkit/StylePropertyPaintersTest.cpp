/*
 * Paints buttons and boxes into images and compares pixels with the colours and shading expected
 * from the style settings. The button painters take their colours from the component or its
 * look-and-feel and their labels and shadow width from the button's properties, so each test
 * changes those and paints again. Knob geometry and text outlines are checked as numbers, without
 * painting. Probe points are chosen well inside or outside a shape, which allows a tolerance of
 * zero for flat colours and needs a wider one only for gradients and scaled brightness.
 */
#include "ToolkitTestSupport.h"
#include "ui/toolkit/StylePropertyPainters.h"

using namespace tevrak;
using namespace tevrak::testing;

namespace
{
// A button that draws nothing itself, so what appears in an image comes from the painter function
// under test. It still carries the size, toggle state, colours and properties that the painters
// read.
struct PlainButton : juce::Button
{
    PlainButton() : juce::Button ("b") {}
    void paintButton (juce::Graphics&, bool, bool) override {}
};

// Paints at the button's current size and state. A test must call it again after changing the
// button, as an earlier image does not follow.
juce::Image paintText (juce::Button& b) { return paintInto (b.getWidth(), b.getHeight(), [&] (juce::Graphics& g) { paintTextButton (g, b); }); }
} // namespace

TEST (StylePropertyPainters, IdentifierTexts)
{
    // The identifier's text includes the "tvk::" prefix. Properties are looked up by this text, so
    // changing it would cut off values stored under the old one.
    EXPECT_EQ (tvk::FontNameId.toString(), "tvk::FontNameId");
    EXPECT_EQ (tvk::roundedOutlineCornerRadiusInPx.toString(), "tvk::roundedOutlineCornerRadiusInPx");
    EXPECT_EQ (tvk::OffTextId.toString(), "tvk::OffTextId");
}

TEST (StylePropertyPainters, ColourPrecedence)
{
    juce::Component component;
    juce::LookAndFeel_V4 laf;
    component.setLookAndFeel (&laf);
    laf.setColour (0x200002, juce::Colours::red);
    laf.setColour (0x200102, juce::Colours::yellow);
    const juce::Colour fallback (0xff010203u);

    struct Case { std::vector<int> ids; juce::Colour expected; };
    // The ids are tried in order. 0x200107 has no colour set, so the search moves on to 0x200102
    // and stops at yellow before it reaches red.
    EXPECT_EQ (findSpecifiedColour (&component, { 0x200107, 0x200102, 0x200002 }, fallback), juce::Colours::yellow);
    component.setColour (0x200002, juce::Colours::green);  // the component's own colour of an earlier id wins
    EXPECT_EQ (findSpecifiedColour (&component, { 0x200002, 0x200102 }, fallback), juce::Colours::green);
    // The order of the ids counts for more than where a colour is set: 0x200102 comes first and is
    // found in the look-and-feel, so the component's own green for 0x200002 is not reached.
    EXPECT_EQ (findSpecifiedColour (&component, { 0x200102, 0x200002 }, fallback), juce::Colours::yellow);
    EXPECT_EQ (findSpecifiedColour (&component, { 0x200109 }, fallback), fallback);
    // A null component is accepted and ends at the fallback like an unset id.
    EXPECT_EQ (findSpecifiedColour (nullptr, { 0x200109 }, fallback), fallback);
    // The look-and-feel was declared after the component and is destroyed first, so the component
    // has to let go of it here.
    component.setLookAndFeel (nullptr);
}

TEST (StylePropertyPainters, TextButtonDefaultsAndStates)
{
    PlainButton button;
    button.setSize (40, 20);
    // No properties: square corners, no shading, no label, the default colours.
    auto image = paintText (button);
    EXPECT_TRUE (pixelIs (image, 0, 10, juce::Colour (0xff9c9c9cu), 0));
    // The corner pixel has the full outline colour, which a rounded corner would leave partly or
    // wholly clear.
    EXPECT_TRUE (pixelIs (image, 0, 0, juce::Colour (0xff9c9c9cu), 0));
    EXPECT_TRUE (isClear (image, 20, 10));

    // The off-state background applies only while off.
    button.setColour (StyleColourIds::offBackground, juce::Colours::green);
    // With both colours set, the off-state one wins while the button is off. Once it is toggled
    // on, the general background is used.
    button.setColour (StyleColourIds::styleBackground, juce::Colours::blue);
    EXPECT_TRUE (pixelIs (paintText (button), 20, 10, juce::Colours::green, 0));
    button.setToggleState (true, juce::dontSendNotification);
    EXPECT_TRUE (pixelIs (paintText (button), 20, 10, juce::Colours::blue, 0));

    // Disabled: every colour at half brightness.
    button.setEnabled (false);
    // Blue 255 at half brightness falls between 127 and 128, hence the tolerance of 1. The
    // outline's 0x9c (156) becomes 0x4e (78).
    EXPECT_TRUE (pixelIs (paintText (button), 20, 10, juce::Colours::blue.withMultipliedBrightness (0.5f), 1));
    EXPECT_TRUE (pixelIs (paintText (button), 0, 10, juce::Colour (0xff9c9c9cu).withMultipliedBrightness (0.5f), 1));

    // Labels and shading from the properties.
    button.setEnabled (true);
    // The toggle state is still on from above, so the on text is the label that applies.
    button.getProperties().set (tvk::OnTextId, "ON");
    button.getProperties().set (tvk::ShadowWidthInPxId, 4);
    const auto labelled = paintText (button);
    EXPECT_GT (countOpaque (labelled, { 10, 4, 20, 12 }), 0);
    // Row 1 lies within the 4 pixel shadow, so at least one channel must differ from plain blue by
    // more than 4.
    EXPECT_FALSE (near (labelled.getPixelAt (20, 1), juce::Colours::blue, 4));  // shaded below the top edge
}

TEST (StylePropertyPainters, SwitchKnobAndBody)
{
    struct Case { int w, h; bool on; juce::Rectangle<float> knob; };
    // A margin of 2 is kept on each side. At height 20 that leaves 16, and 0.4 x 16 = 6.4 gives a
    // knob 6 high. When on it starts at y = 2; when off it ends at the lower margin, 20 - 2 - 6 =
    // 12. Sizes smaller than the margins give a width or height of zero, not a negative one.
    for (auto c : { Case { 60, 20, true, { 2, 2, 4, 6 } }, Case { 60, 20, false, { 2, 12, 4, 6 } },
                    Case { 60, 25, true, { 2, 2, 6, 8 } },  // 0.4 x 21 = 8.4
                    Case { 3, 20, false, { 2, 12, 0, 6 } }, Case { 60, 2, true, { 2, 2, 0, 0 } } })
        EXPECT_EQ (StylePainting::getSwitchKnob (c.w, c.h, c.on), c.knob) << c.w << "x" << c.h << " " << c.on;

    PlainButton button;
    button.setSize (60, 20);
    button.setColour (StyleColourIds::knob, juce::Colours::orange);
    button.setColour (StyleColourIds::offKnob, juce::Colours::cyan);
    button.getProperties().set (tvk::OnTextId, "on");
    button.getProperties().set (tvk::OffTextId, "off");
    auto image = paintInto (60, 20, [&] (juce::Graphics& g) { paintSwitchButton (g, button); });
    // This point lies in the off knob, which covers x 2 to 5 and y 12 to 17.
    EXPECT_TRUE (pixelIs (image, 3, 15, juce::Colours::cyan, 0));
    EXPECT_TRUE (pixelIs (image, 0, 10, juce::Colour (0xff9c9c9cu), 0));  // the body's outline
    EXPECT_GT (countOpaque (image, { 13, 0, 47, 8 }), 0);                 // the on label
    EXPECT_GT (countOpaque (image, { 13, 12, 47, 8 }), 0);                // the off label
    button.setToggleState (true, juce::dontSendNotification);
    image = paintInto (60, 20, [&] (juce::Graphics& g) { paintSwitchButton (g, button); });
    // The knob has moved to the upper half, y 2 to 7, and takes the general knob colour, since the
    // off-knob colour applies only while off.
    EXPECT_TRUE (pixelIs (image, 3, 4, juce::Colours::orange, 0));
}

TEST (StylePropertyPainters, RoundedBoxAndTextPaths)
{
    // A negative corner radius draws square corners.
    const auto box = paintInto (20, 20, [] (juce::Graphics& g) {
        DrawHelperLookAndFeel::drawRoundedBox (g, { 2, 2, 16, 16 }, -5.0f, 0.0f, juce::Colours::red, juce::Colours::red, 0.0f, {});
    });
    EXPECT_TRUE (pixelIs (box, 2, 2, juce::Colours::red, 0));
    EXPECT_TRUE (isClear (box, 1, 1));
    const auto none = paintInto (4, 4, [] (juce::Graphics& g) {
        // A box of zero width draws nothing at all, although an outline and a shadow are asked
        // for.
        DrawHelperLookAndFeel::drawRoundedBox (g, { 0, 0, 0, 4 }, 1.0f, 1.0f, juce::Colours::red, juce::Colours::blue, 2.0f, juce::Colours::black);
    });
    EXPECT_EQ (countOpaque (none, none.getBounds()), 0);

    const juce::Font font (40.0f);
    const juce::Rectangle<float> area (10, 5, 30, 10);
    // At 40 pixels the text is far too large for an area of 30 x 10, so the path is scaled down to
    // fit. The bounds are those of the glyph outlines, which must touch the left and top of the
    // area and end by 10 + 30 = 40 and 5 + 10 = 15.
    const auto left = DrawHelperLookAndFeel::makeTextPath ("Wide text", font, area, juce::Justification::topLeft).getBounds();
    EXPECT_NEAR (left.getX(), 10.0f, 0.01f);
    EXPECT_NEAR (left.getY(), 5.0f, 0.01f);
    EXPECT_LE (left.getRight(), 40.01f);
    EXPECT_LE (left.getBottom(), 15.01f);
    // A glyph that already fits is only moved: its outline ends exactly at the right and bottom of
    // the area.
    const auto right = DrawHelperLookAndFeel::makeTextPath ("i", juce::Font (8.0f), area, juce::Justification::bottomRight).getBounds();
    EXPECT_NEAR (right.getRight(), 40.0f, 0.01f);
    EXPECT_NEAR (right.getBottom(), 15.0f, 0.01f);
    EXPECT_TRUE (DrawHelperLookAndFeel::makeTextPath ({}, font, area, juce::Justification::centred).isEmpty());
}

// The shading falls along the top at the colour's strength and along the sides at half of it;
// the bottom has none.
TEST (StylePropertyPainters, RoundedBoxShadesItsSidesAtHalfTheTopsStrength)
{
    // Fill and outline are transparent, so the alpha values in the image come from the shading
    // alone.
    const auto image = paintInto (40, 40, [] (juce::Graphics& g) {
        DrawHelperLookAndFeel::drawRoundedBox (g, { 0, 0, 40, 40 }, 0.0f, 0.0f, juce::Colours::transparentBlack,
                                               juce::Colours::transparentBlack, 8.0f, juce::Colours::black);
    });
    const int top = image.getPixelAt (20, 0).getAlpha();
    // A strong top is required first; with a faint one the comparison with its half would say
    // little. For a top of 240 the sides must lie within 24 of 120.
    ASSERT_GT (top, 128);
    for (const int x : { 0, 39 })
        EXPECT_NEAR (image.getPixelAt (x, 20).getAlpha(), top / 2.0, top * 0.1) << "side at x " << x;
    EXPECT_TRUE (isClear (image, 20, 39));
}

TEST (StylePropertyPainters, ShadeEdgeFadesFromTheColourOverTheDepth)
{
    const juce::Colour colour (0xff2040ff);
    juce::Path square;
    square.addRectangle (0.0f, 0.0f, 40.0f, 40.0f);
    const auto shaded = [&] (int edge) {
        // The edge is given as a justification flag, and the shading is clipped to the 40 x 40
        // square with a depth of 10.
        return paintInto (40, 40, [&] (juce::Graphics& g) { DrawHelperLookAndFeel::shadeEdge (g, square, edge, 10.0f, colour); });
    };
    struct Case
    {
        int edge;
        juce::Point<int> atEdge, halfway, beyond;
    };
    // Probes sit at the edge, about half the depth in, and past its end. Pixel 5 has its centre
    // 5.5 from the edge, so its alpha is about 255 x (1 - 0.55) = 115, within 16 of 128. Pixel 12
    // is beyond the depth of 10 and must be clear.
    for (const auto& c : { Case { juce::Justification::left, { 0, 20 }, { 5, 20 }, { 12, 20 } },
                           Case { juce::Justification::right, { 39, 20 }, { 34, 20 }, { 27, 20 } },
                           Case { juce::Justification::top, { 20, 0 }, { 20, 5 }, { 20, 12 } },
                           Case { juce::Justification::bottom, { 20, 39 }, { 20, 34 }, { 20, 27 } } })
    {
        const auto image = shaded (c.edge);
        const auto edgePixel = image.getPixelAt (c.atEdge.x, c.atEdge.y);
        EXPECT_GT (edgePixel.getAlpha(), 230) << c.edge;
        // The alpha is set to full before comparing, so that only the hue is checked here and the
        // fading is left to the other checks.
        EXPECT_TRUE (near (edgePixel.withAlpha ((juce::uint8) 255), colour, 3)) << c.edge;  // the colour itself
        EXPECT_NEAR (image.getPixelAt (c.halfway.x, c.halfway.y).getAlpha(), 128, 16) << c.edge;
        EXPECT_TRUE (isClear (image, c.beyond.x, c.beyond.y)) << c.edge;
    }
    const auto none = shaded (juce::Justification::centred);  // not an edge: nothing
    EXPECT_EQ (countOpaque (none, none.getBounds()), 0);
}
