/*
 * Draws boxes, edge shades, centred images and triangles into small images and checks selected
 * pixels, along with the geometry and default values behind them. The look-and-feel takes its
 * style from the current entry of a configuration stack, so an edit to that entry changes what is
 * drawn next. Each entry has separate enabled and disabled styles. Colour comparisons allow a
 * tolerance where low alpha or scaling causes rounding, and use zero where the result must be
 * exact.
 */
#include "ToolkitTestSupport.h"

using namespace tevrak;
using namespace tevrak::testing;

namespace
{
const juce::Colour normalOutline (0xff666666);

// The box fills the whole image, so pixel positions are also box positions. The defaults describe
// an enabled box at rest.
juce::Image drawBox (DrawHelperLookAndFeel& laf, int flags, bool down = false, bool highlighted = false, bool enabled = true)
{
    return paintInto (100, 20, [&] (juce::Graphics& g) {
        laf.drawBoxBackground (g, { 0.0f, 0.0f, 100.0f, 20.0f }, down, highlighted, enabled, flags);
    });
}
} // namespace

// The framework builds a new fixture for each test, so configuration edits made in one test do not
// reach the next.
class DrawHelpersTest : public ::testing::Test
{
protected:
    DrawHelperLookAndFeel laf { ConfigurationStack() };
};

TEST_F (DrawHelpersTest, DefaultConfiguration)
{
    const ButtonColours c;
    EXPECT_EQ (c.enabled.background.getARGB(), 0x00000000u);
    // Alpha comes first in these values: 0xcc is 80 percent for the top shade and 0x33 is 20
    // percent for the side shades.
    EXPECT_EQ (c.enabled.topShade.getARGB(), 0xcc171817u);
    EXPECT_EQ (c.enabled.sideShade.getARGB(), 0x33171817u);
    EXPECT_EQ (c.enabled.normal.getARGB(), 0xff666666u);
    EXPECT_EQ (c.enabled.highlighted.getARGB(), 0xffa5a5a5u);
    EXPECT_EQ (c.enabled.down.getARGB(), 0xfff1f1f1u);
    EXPECT_EQ (c.enabled.cornerRadius, 4.0f);
    EXPECT_EQ (c.enabled.shadeDepth, 5.0f);
    EXPECT_EQ (c.enabled.outlineThickness, 1.0f);
    // The disabled style is not a paler copy of the enabled one. Its outline is transparent, its
    // corners are square and it has no shade, though the outline thickness stays 1.
    EXPECT_EQ (c.disabled.normal.getARGB(), 0u);
    EXPECT_EQ (c.disabled.cornerRadius, 0.0f);
    EXPECT_EQ (c.disabled.shadeDepth, 0.0f);
    EXPECT_EQ (c.disabled.outlineThickness, 1.0f);
}

TEST_F (DrawHelpersTest, StackNeverLosesItsLastConfiguration)
{
    auto& stack = laf.getConfigurations();
    EXPECT_EQ (stack.size(), 1u);
    // Popping the only entry has no effect, so there is always a current configuration to read.
    stack.pop();
    EXPECT_EQ (stack.size(), 1u);
    {
        // The extra entry lasts as long as this object, so the size goes from 1 to 2 and back to 1
        // when the block ends.
        DrawHelpers::ScopedConfiguration scoped (stack);
        scoped.current().enabled.cornerRadius = 9.0f;
        EXPECT_EQ (stack.size(), 2u);
        EXPECT_EQ (laf.getStyle (true).cornerRadius, 9.0f);
    }
    EXPECT_EQ (stack.size(), 1u);
    // The radius is 4 again, which shows that the edit inside the block did not reach the entry
    // below.
    EXPECT_EQ (laf.getStyle (true).cornerRadius, 4.0f);

    ConfigurationStack two;
    two.push();
    two.current().enabled.shadeDepth = 2.0f;
    DrawHelperLookAndFeel copied (two);
    EXPECT_EQ (copied.getConfigurations().size(), 2u);
    // A depth of 2 instead of the default 5 shows that the top entry of the given stack is the one
    // in use.
    EXPECT_EQ (copied.readCurrentConfiguration().enabled.shadeDepth, 2.0f);
}

TEST_F (DrawHelpersTest, PlainBoxBandsAndOutline)
{
    const auto image = drawBox (laf, 0);
    // The outline runs through (0.5, 0.5)-(99.5, 19.5): whole pixels on every side (the far
    // sides within the float rounding of the inset scale).
    for (auto [x, y] : { std::pair { 50, 0 }, { 50, 19 }, { 0, 10 }, { 99, 10 } })
        EXPECT_TRUE (pixelIs (image, x, y, normalOutline, 3));
    // Top band: 0xcc at y = 0 fading to nothing at y = 5 (colour channels lose precision at low alpha).
    EXPECT_TRUE (pixelIs (image, 50, 1, juce::Colour (0x8f171817), 5));
    // A pixel is shaded by the distance of its centre from the edge. Here that is 3.5 of 5 pixels,
    // so 0xcc * 0.3 is about 61, or 0x3d. Row 1 gives 0xcc * 0.7, about 0x8f.
    EXPECT_TRUE (pixelIs (image, 50, 3, juce::Colour (0x3d171817), 12));
    EXPECT_TRUE (isClear (image, 50, 5));
    // Side bands: 0x33 at the edge fading over 5 px; nothing at the bottom.
    EXPECT_TRUE (pixelIs (image, 2, 10, juce::Colour (0x1a171817), 4));
    // The centre of column 97 is 2.5 pixels from the right edge, half the shade depth, so half of
    // 0x33 remains, about 0x1a.
    EXPECT_TRUE (pixelIs (image, 97, 10, juce::Colour (0x1a171817), 4));
    EXPECT_TRUE (isClear (image, 5, 10));
    EXPECT_TRUE (isClear (image, 94, 10));
    // This row is close enough to the bottom edge to be tinted if there were a bottom band.
    EXPECT_TRUE (isClear (image, 50, 17));
    // Rounded corners, radius 4.
    for (auto [x, y] : { std::pair { 0, 0 }, { 99, 0 }, { 0, 19 }, { 99, 19 } })
        EXPECT_LT (image.getPixelAt (x, y).getAlpha(), 0x40) << x << "," << y;
}

TEST_F (DrawHelpersTest, ConnectedEdgesSquareCornersAndDropBands)
{
    // Bit 1 connects the left edge and bit 2 the right; 12 connects top and bottom together. A
    // corner is square when either of its edges is connected, and a connected edge loses its band.
    // So flag 1 squares both left corners and drops only the left band.
    struct Case
    {
        int flags;
        bool squareTopLeft, squareTopRight, squareBottomLeft, squareBottomRight;
        bool topBand, leftBand, rightBand;
    };
    const Case cases[] = {
        { 0, false, false, false, false, true, true, true },
        { 1, true, false, true, false, true, false, true },
        { 2, false, true, false, true, true, true, false },
        { 12, true, true, true, true, false, true, true },
        { 15, true, true, true, true, false, false, false },
    };
    for (const auto& c : cases)
    {
        const auto image = drawBox (laf, c.flags);
        // A square corner carries the full outline colour, while a rounded one leaves its corner
        // pixel mostly clear.
        const auto square = [&] (int x, int y) { return (bool) near (image.getPixelAt (x, y), normalOutline, 3); };
        EXPECT_EQ (square (0, 0), c.squareTopLeft) << c.flags;
        EXPECT_EQ (square (99, 0), c.squareTopRight) << c.flags;
        EXPECT_EQ (square (0, 19), c.squareBottomLeft) << c.flags;
        EXPECT_EQ (square (99, 19), c.squareBottomRight) << c.flags;
        // The default background is transparent, so any alpha just inside the outline comes from a
        // band. The side samples use row 10, which lies below the top band.
        EXPECT_EQ (image.getPixelAt (50, 2).getAlpha() > 0, c.topBand) << c.flags;
        EXPECT_EQ (image.getPixelAt (2, 10).getAlpha() > 0, c.leftBand) << c.flags;
        EXPECT_EQ (image.getPixelAt (97, 10).getAlpha() > 0, c.rightBand) << c.flags;
    }
}

TEST_F (DrawHelpersTest, StateColoursAndDisabledStyle)
{
    EXPECT_TRUE (pixelIs (drawBox (laf, 0, false, true), 50, 0, juce::Colour (0xffa5a5a5), 0));
    // Both states are set here, and the down colour wins over the highlighted one.
    EXPECT_TRUE (pixelIs (drawBox (laf, 0, true, true), 50, 0, juce::Colour (0xfff1f1f1), 0));
    EXPECT_EQ (laf.getStateColour (true, false, true).getARGB(), 0xfff1f1f1u);
    EXPECT_EQ (laf.getStateColour (false, true, true).getARGB(), 0xffa5a5a5u);

    // The disabled outline and background are transparent by default, so they need visible colours
    // before the drawing can be checked.
    laf.getCurrentConfiguration().disabled.normal = juce::Colours::red;
    laf.getCurrentConfiguration().disabled.background = juce::Colours::blue;
    const auto disabled = drawBox (laf, 0, false, false, false);
    EXPECT_TRUE (pixelIs (disabled, 0, 0, juce::Colours::red, 0));  // the disabled style has square corners
    // The exact match also shows that no shade is laid over the disabled background.
    EXPECT_TRUE (pixelIs (disabled, 50, 10, juce::Colours::blue, 0));
}

TEST_F (DrawHelpersTest, OutlineIsInsetByHalfAPixel)
{
    const auto map = [] (juce::Rectangle<float> bounds, juce::Point<float> p) {
        return p.transformedBy (DrawHelperLookAndFeel::getHalfPixelInset (bounds));
    };
    const juce::Rectangle<float> box (0, 0, 100, 20);
    EXPECT_EQ (map (box, { 0, 0 }), juce::Point<float> (0.5f, 0.5f));
    // The width is scaled by 99 / 100 and then moved by half a pixel: 100 becomes 99 + 0.5.
    EXPECT_EQ (map (box, { 100, 20 }), juce::Point<float> (99.5f, 19.5f));
    const juce::Rectangle<float> offset (10, 4, 10, 2);
    // A rectangle away from the origin shows that scaling is done about its own corner. Scaling by
    // 0.9 about (0, 0) would turn x = 10 into 9.5 instead of 10.5.
    EXPECT_EQ (map (offset, { 10, 4 }), juce::Point<float> (10.5f, 4.5f));
    EXPECT_EQ (map (offset, { 20, 6 }), juce::Point<float> (19.5f, 5.5f));
    // One pixel or less across: the outline collapses onto the pixel centre line, never inverted.
    const juce::Rectangle<float> thin (3, 3, 1, 0);
    // The width of 1 shrinks to 0. The height is already 0 and must not become -1, so both
    // coordinates end at 3.5.
    EXPECT_EQ (map (thin, { 4, 3 }), juce::Point<float> (3.5f, 3.5f));
}

TEST_F (DrawHelpersTest, ShadeEdgeBands)
{
    juce::Path path;
    path.addRectangle (0, 0, 40, 40);
    const auto band = [&] (int edge) {
        return paintInto (40, 40, [&] (juce::Graphics& g) { laf.shadePathEdge (g, path, edge, true); });
    };
    const auto bottom = band (juce::Justification::bottom);
    // The outermost row is half a pixel from the edge, so about 0.9 of 0xcc remains, well above
    // 0x80. Row 30 lies beyond the 5 pixel depth.
    EXPECT_GT (bottom.getPixelAt (20, 39).getAlpha(), 0x80);
    EXPECT_TRUE (isClear (bottom, 20, 30));
    const auto left = band (juce::Justification::left);
    EXPECT_GT (left.getPixelAt (0, 20).getAlpha(), 0x20);
    EXPECT_TRUE (isClear (left, 10, 20));
    // A value that names no edge draws nothing.
    const auto other = band (juce::Justification::centred);
    EXPECT_EQ (countOpaque (other, other.getBounds()), 0);

    const auto all = paintInto (40, 40, [&] (juce::Graphics& g) { laf.shadePath (g, path, true); });
    EXPECT_GT (all.getPixelAt (20, 0).getAlpha(), 0x80);
    EXPECT_GT (all.getPixelAt (39, 20).getAlpha(), 0x20);
    // The combined shade leaves the bottom clear, although shadePathEdge can shade that edge when
    // asked.
    EXPECT_TRUE (isClear (all, 20, 39));
}

TEST_F (DrawHelpersTest, ImageCentredIsHalvedUntilItFits)
{
    juce::Image big (juce::Image::ARGB, 64, 64, false);
    // The image was created without clearing, so its pixels are undefined until this fill.
    big.clear (big.getBounds(), juce::Colours::white);
    // 64 is halved to 32 and then to 16, the first size that fits in 20. The remaining 4 pixels
    // are split evenly, which gives the offset of 2.
    EXPECT_EQ (DrawHelperLookAndFeel::getCentredImageBounds (big, { 0, 0, 20, 20 }), juce::Rectangle<int> (2, 2, 16, 16));
    EXPECT_EQ (DrawHelperLookAndFeel::getCentredImageBounds (big, { 10, 5, 64, 64 }), juce::Rectangle<int> (10, 5, 64, 64));
    // With an empty area the halving has to stop at size 0 and not run on.
    EXPECT_EQ (DrawHelperLookAndFeel::getCentredImageBounds (big, { 0, 0, 0, 0 }), juce::Rectangle<int> (0, 0, 0, 0));

    const auto image = paintInto (20, 20, [&] (juce::Graphics& g) {
        g.setColour (juce::Colours::red);
        DrawHelperLookAndFeel::drawImageCentred (g, big, { 0, 0, 20, 20 });
    });
    // The source is white but the result is red, so the image acts as a mask for the context's
    // colour.
    EXPECT_TRUE (pixelIs (image, 2, 2, juce::Colours::red, 0));
    EXPECT_TRUE (pixelIs (image, 17, 17, juce::Colours::red, 0));
    EXPECT_TRUE (isClear (image, 1, 10));
    EXPECT_TRUE (isClear (image, 18, 10));
    // 16 * 16 is 256, so the whole reduced image is drawn and nothing outside it.
    EXPECT_EQ (countOpaque (image, image.getBounds()), 256);
}

TEST_F (DrawHelpersTest, TrianglePointsAsAsked)
{
    const auto triangle = [] (bool pointsDown) {
        return paintInto (40, 40, [&] (juce::Graphics& g) {
            DrawHelperLookAndFeel::drawTriangle (g, { 0, 0, 40, 40 }, juce::Colours::white, 1.0f, 0.707f, pointsDown);
        });
    };
    const auto down = triangle (true), up = triangle (false);
    // The wide side of the triangle lies opposite its point, so pointing down puts more covered
    // pixels in the upper half.
    EXPECT_GT (countOpaque (down, { 0, 0, 40, 20 }, 128), countOpaque (down, { 0, 20, 40, 20 }, 128));
    EXPECT_LT (countOpaque (up, { 0, 0, 40, 20 }, 128), countOpaque (up, { 0, 20, 40, 20 }, 128));
    // Fitted in proportion: full width, 0.707 of it high, centred.
    EXPECT_TRUE (isClear (down, 20, 4));  // the flat edge lies at y = (40 - 28.28) / 2
    EXPECT_TRUE (pixelIs (down, 20, 7, juce::Colours::white, 0));
    // Near the flat edge the triangle spans almost the whole width, so even column 2 is fully
    // covered.
    EXPECT_TRUE (pixelIs (down, 2, 7, juce::Colours::white, 0));

    const auto scaled = paintInto (40, 40, [&] (juce::Graphics& g) {
        DrawHelperLookAndFeel::drawTriangle (g, { 0, 0, 40, 40 }, juce::Colours::white, 0.4f, 0.707f, true);
    });
    // At scale 0.4 the triangle is 16 pixels wide and centred, from x = 12 to 28, so the first 12
    // columns stay empty.
    EXPECT_EQ (countOpaque (scaled, { 0, 0, 12, 40 }), 0);
    EXPECT_TRUE (pixelIs (scaled, 20, 18, juce::Colours::white, 0));
}
