/*
 * Puts the toolkit's look-and-feel through its font lookup, colours, assets, menu and combo box
 * layout, and the painting of panels, buttons, dialogs and the branded background. Drawing methods
 * are called directly with a graphics context on an image, so no window is needed, and pixels or
 * returned rectangles are compared with worked-out positions. Most tests use an instance of their
 * own from the fixture; where one is made the default, it must be withdrawn before the fixture
 * destroys it. The last test covers the instance shared by the whole process and therefore depends
 * on nobody having built that one earlier.
 */
#include "ToolkitTestSupport.h"
#include "ui/toolkit/PanelPainting.h"
#include "ui/toolkit/ToolkitPictures.h"
#include "ui/toolkit/TvkLookAndFeel.h"
#include <thread>

using namespace tevrak;
using namespace tevrak::testing;

// The test framework creates a new fixture for each test, so colours, pictures or product
// information set in one do not carry over to another.
class TvkLookAndFeelTest : public ::testing::Test
{
protected:
    tvkLookAndFeel laf;
};

TEST_F (TvkLookAndFeelTest, TextResolvesToTheEmbeddedFacesWhileDefault)
{
    juce::LookAndFeel::setDefaultLookAndFeel (&laf);
    // Fonts resolve through the default look-and-feel, but the framework caches the results.
    // Without clearing the cache, faces found under an earlier default could be returned.
    juce::Typeface::clearTypefaceCache();
    const auto& faces = laf.getTypefaces();
    EXPECT_EQ (juce::Font ("Roboto", "Medium", 14.0f).getTypefacePtr(), faces.medium);
    // The style name is matched without regard to case.
    EXPECT_EQ (juce::Font ("Roboto", "LIGHT", 14.0f).getTypefacePtr(), faces.light);
    EXPECT_EQ (juce::Font ("Roboto", "Thin", 14.0f).getTypefacePtr(), faces.thin);
    // A style for which there is no embedded face falls back to the regular one.
    EXPECT_EQ (juce::Font ("Roboto", "Semibold", 14.0f).getTypefacePtr(), faces.regular);
    EXPECT_EQ (juce::Font().getTypefacePtr(), faces.regular);
    EXPECT_EQ (juce::Font().boldened().getTypefacePtr(), faces.bold);
    EXPECT_EQ (laf.getLightFont().getTypefacePtr(), faces.light);
    EXPECT_EQ (laf.getMediumFont().getTypefacePtr(), faces.medium);
    // Only the embedded family is redirected; another family must not end up with its bold face.
    EXPECT_NE (juce::Font ("Arial", "Bold", 14.0f).getTypefacePtr(), faces.bold);

    // The title runs resolve to the embedded faces too.
    const auto title = makeTitleAttributedText ("About", "pliventaAAX");
    // The first run is the first text, the second the lower-case start of the second text; their
    // styles are chosen by name and go through the same lookup.
    EXPECT_EQ (title.getAttribute (0).font.getTypefacePtr(), faces.medium);
    EXPECT_EQ (title.getAttribute (1).font.getTypefacePtr(), faces.light);

    // The default is reset while the object still exists, and the cache is cleared again so that
    // later tests do not receive this instance's faces.
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    juce::Typeface::clearTypefaceCache();
}

TEST_F (TvkLookAndFeelTest, ColourScheme)
{
    // Values are compared as exact ARGB numbers, so transparent black and transparent white count
    // as different although neither is visible.
    const std::pair<int, juce::uint32> expected[] = {
        { tvkLookAndFeel::backgroundColourId, 0xff363636 },
        { juce::ComboBox::backgroundColourId, 0xff363636 },
        { juce::Label::backgroundColourId, 0x00000000 },
        { juce::Label::backgroundWhenEditingColourId, 0x00000000 },
        { juce::Label::textColourId, 0xffa5d2ff },
        { juce::Label::textWhenEditingColourId, 0xffa5d2ff },
        { juce::Label::outlineColourId, 0x00ffffff },
        { juce::Label::outlineWhenEditingColourId, 0x00ffffff },
        { juce::PopupMenu::backgroundColourId, 0x00000000 },
        { juce::TextEditor::backgroundColourId, 0x00000000 },
        { juce::TextEditor::outlineColourId, 0x00ffffff },
        { juce::TextEditor::focusedOutlineColourId, 0x00ffffff },
    };
    for (const auto& [id, argbValue] : expected)
        EXPECT_EQ (laf.findColour (id).getARGB(), argbValue) << std::hex << id;
    EXPECT_EQ (tvkLookAndFeel::backgroundColourId, 4078);

    juce::LookAndFeel_V3 plain;
    // A colour the scheme does not set keeps the value of the framework's third look-and-feel.
    EXPECT_EQ (laf.findColour (juce::TextButton::buttonColourId), plain.findColour (juce::TextButton::buttonColourId));
}

TEST_F (TvkLookAndFeelTest, AssetsAreLoaded)
{
    EXPECT_NE (laf.getLogo(), nullptr);
    EXPECT_EQ (laf.getDialogIcon (0).getBounds(), juce::Rectangle<int> (0, 0, 48, 48));
    EXPECT_EQ (laf.getDialogIcon (1).getBounds(), juce::Rectangle<int> (0, 0, 56, 48));
    EXPECT_EQ (laf.getDialogIcon (2).getBounds(), juce::Rectangle<int> (0, 0, 48, 48));
    // Indices outside 0 to 2 give an invalid image, which the dialog drawing treats as having no
    // icon.
    EXPECT_FALSE (laf.getDialogIcon (3).isValid());
    EXPECT_FALSE (laf.getDialogIcon (-1).isValid());
    // Until the setters are called there are no background pictures, and the product information
    // is present but empty.
    EXPECT_EQ (laf.getBackgroundImages(), nullptr);
    EXPECT_TRUE (laf.getProductInformation().productName.isEmpty());
    EXPECT_EQ (laf.getEmptyPair().first, 0u);
    EXPECT_EQ (laf.getEmptyPair().second, 0u);

    // Each question mark stands for one character, so the bracket must hold seven. They are
    // escaped because two question marks followed by a closing bracket form a trigraph, which some
    // language modes would replace.
    EXPECT_TRUE (tvkLookAndFeel::makeVersionLine().matchesWildcard ("Version: 2.3.1 (\?\?\?\?\?\?\?) - x64", false));
    EXPECT_EQ (laf.getVersionText().getNumLines(), 2);
}

TEST_F (TvkLookAndFeelTest, SettersCopyProductInformationAndPictures)
{
    ProductInformation info { "pliventaAAX", "2.3.1", "https://example.org", "/opt/manual.pdf", "https://example.org/m.pdf" };
    laf.setProductInformation (info);
    // Changing the local object afterwards shows that the look-and-feel holds a copy, not a
    // reference.
    info.productName = "changed";
    EXPECT_EQ (laf.getProductInformation().productName, "pliventaAAX");
    EXPECT_EQ (laf.getProductInformation().manualDownloadAddress, "https://example.org/m.pdf");

    ImageSet pictures;
    pictures.addImage (Pictures::load (Pictures::Id::productPanel));
    laf.setBackgroundImages (pictures);
    // The second picture goes only into the local set, so the count seen through the look-and-feel
    // stays at 1.
    pictures.addImage (Pictures::load (Pictures::Id::productWave));
    ASSERT_NE (laf.getBackgroundImages(), nullptr);
    EXPECT_EQ (laf.getBackgroundImages()->getNumImages(), 1);
}

TEST_F (TvkLookAndFeelTest, PopupSeparatorIsAOnePixelLineAtHalfTheReducedHeight)
{
    laf.setColour (juce::PopupMenu::textColourId, juce::Colours::white);
    const auto image = paintInto (200, 20, [&] (juce::Graphics& g) {
        // The first flag marks the item as a separator; the empty text and missing icon leave the
        // line as the only thing to draw, in the text colour.
        laf.drawPopupMenuItem (g, { 0, 0, 200, 20 }, true, true, false, false, false, {}, {}, nullptr, nullptr);
    });
    // Height 20 less 4 above and below leaves 12, and half of that is row 6. The line runs from x
    // = 4 up to and including 191.
    EXPECT_TRUE (pixelIs (image, 4, 6, juce::Colours::white, 0));
    EXPECT_TRUE (pixelIs (image, 100, 6, juce::Colours::white, 0));
    EXPECT_TRUE (pixelIs (image, 191, 6, juce::Colours::white, 0));
    EXPECT_TRUE (isClear (image, 192, 6));
    EXPECT_TRUE (isClear (image, 3, 6));
    // 192 - 4 = 188 pixels is exactly one row, so nothing else has been drawn anywhere.
    EXPECT_EQ (countOpaque (image, image.getBounds()), 188);
}

TEST_F (TvkLookAndFeelTest, PopupItemIconIsReducedAndTextFollowsIt)
{
    laf.setColour (juce::PopupMenu::textColourId, juce::Colours::white);
    juce::Image red (juce::Image::ARGB, 100, 100, false);
    // The image was created without clearing, so it has to be filled completely before use.
    red.clear (red.getBounds(), juce::Colours::red);
    juce::DrawableImage icon (red);
    const auto image = paintInto (200, 24, [&] (juce::Graphics& g) {
        laf.drawPopupMenuItem (g, { 0, 0, 200, 24 }, false, true, false, false, false, "MMMM", {}, &icon, nullptr);
    });
    // The item is 24 high; 4 off the top and bottom leaves a square of 16, into which the 100 x
    // 100 icon is scaled. It covers 4 to 19 both ways, and after a further gap of 4 the text
    // begins at 4 + 16 + 4 = 24.
    EXPECT_TRUE (pixelIs (image, 4, 4, juce::Colours::red, 1));
    EXPECT_TRUE (pixelIs (image, 19, 19, juce::Colours::red, 1));
    EXPECT_TRUE (isClear (image, 20, 12));
    EXPECT_TRUE (isClear (image, 12, 20));
    EXPECT_TRUE (isClear (image, 3, 12));
    EXPECT_EQ (countOpaque (image, { 20, 0, 4, 24 }), 0);   // nothing between icon and text
    EXPECT_GT (countOpaque (image, { 24, 4, 30, 16 }), 10);  // the text starts at x = 24
}

TEST_F (TvkLookAndFeelTest, PopupItemUsesTheHighlightedTextColourWhenTicked)
{
    laf.setColour (juce::PopupMenu::textColourId, juce::Colours::white);
    laf.setColour (juce::PopupMenu::highlightedTextColourId, juce::Colours::red);
    const auto image = paintInto (100, 20, [&] (juce::Graphics& g) {
        // The item is ticked but not highlighted. Drawing it as a separator gives a solid line
        // whose colour can be read without anti-aliasing.
        laf.drawPopupMenuItem (g, { 0, 0, 100, 20 }, true, true, false, true, false, {}, {}, nullptr, nullptr);
    });
    EXPECT_TRUE (pixelIs (image, 10, 6, juce::Colours::red, 0));
}

TEST_F (TvkLookAndFeelTest, ComboBoxTextPlacement)
{
    juce::ComboBox box;
    // The caller owns the label that is returned, so it is held in a unique_ptr. It must have no
    // border, or the text would not fill the bounds set later.
    std::unique_ptr<juce::Label> label (laf.createComboBoxTextBox (box));
    EXPECT_TRUE (label->getBorderSize().getTopAndBottom() == 0 && label->getBorderSize().getLeftAndRight() == 0);

    box.setSize (100, 21);
    laf.positionComboBoxText (box, *label);
    // At height 21 the arrow takes 16 of the width, leaving 100 - 16 = 84. The label starts one
    // pixel down and is therefore one pixel shorter than the box.
    EXPECT_EQ (label->getBounds(), juce::Rectangle<int> (0, 1, 84, 20));
    EXPECT_FLOAT_EQ (label->getFont().getHeight(), 0.8f * 21);
    EXPECT_EQ (label->findColour (juce::Label::textColourId).getARGB(), 0xffa5d2ffu);

    box.setSize (100, 0);
    laf.positionComboBoxText (box, *label);
    // The arrow's width follows the height, so at height 0 the label has the full width. Its own
    // height stops at 0 and does not become -1.
    EXPECT_EQ (label->getBounds(), juce::Rectangle<int> (0, 1, 100, 0));

    // A very short box: the arrow never takes more than the box.
    box.setSize (3, 30);
    laf.positionComboBoxText (box, *label);
    // At height 30 the arrow would be wider than the box of 3, so it is limited to 3 and the label
    // is left with no width.
    EXPECT_EQ (label->getBounds(), juce::Rectangle<int> (0, 1, 0, 29));
}

TEST_F (TvkLookAndFeelTest, PanelOutlineColours)
{
    const auto image = paintInto (40, 40, [&] (juce::Graphics& g) { drawPanelOutline (g, 40, 40); });
    // A 0.5 px line: the colour shows at reduced coverage; its hue and brightness are the gradient's.
    const auto top = image.getPixelAt (20, 0);
    EXPECT_GT (top.getAlpha(), 0);
    EXPECT_TRUE (near (top.withAlpha ((juce::uint8) 255), juce::Colour (0xff808080), 3));
    const auto bottom = image.getPixelAt (20, 39);
    // The outline is a vertical gradient, mid grey at the top and much darker at the bottom, below
    // 0x30 against 0x80.
    EXPECT_LT (bottom.getRed(), 0x30);

    const auto fill = paintInto (40, 40, [&] (juce::Graphics& g) { fillPanelBackground (g, 40, 40); });
    // The centre is flat fill and can be compared exactly, whereas the corner pixel is mostly cut
    // away by the rounding.
    EXPECT_TRUE (pixelIs (fill, 20, 20, juce::Colour (0xff333333), 0));
    EXPECT_LT (fill.getPixelAt (0, 0).getAlpha(), 0x40);  // rounded corner
}

TEST_F (TvkLookAndFeelTest, StateOutlineAndInnerShadowOfAButton)
{
    juce::TextButton button;
    button.setSize (60, 20);
    const auto image = paintInto (60, 20, [&] (juce::Graphics& g) {
        // The red passed in must not appear: the method draws only the outline for the button's
        // state and the inner shadow. The last two arguments are hovered and pressed.
        laf.drawButtonBackground (g, button, juce::Colours::red, true, false);
    });
    EXPECT_TRUE (pixelIs (image, 30, 0, juce::Colour (0xffa5a5a5), 4));   // highlighted outline
    EXPECT_TRUE (pixelIs (image, 0, 10, juce::Colour (0xffa5a5a5), 4));
    EXPECT_TRUE (isClear (image, 30, 10));                                // no fill, no bottom band
    EXPECT_GT (image.getPixelAt (30, 2).getAlpha(), 0x20);               // the top band of the shadow
    // The area starts at y = 8, below the top band, and keeps clear of both sides, so what is left
    // is the empty middle.
    EXPECT_EQ (countOpaque (image, { 10, 8, 40, 10 }), 0);

    const auto down = paintInto (60, 20, [&] (juce::Graphics& g) {
        laf.drawButtonBackground (g, button, juce::Colours::red, true, true);
    });
    // With both hovered and pressed set, the pressed colour wins.
    EXPECT_TRUE (pixelIs (down, 30, 19, juce::Colour (0xfff1f1f1), 4));
}

TEST_F (TvkLookAndFeelTest, TextEditorBackgroundIsTheOutlineAndInnerShadowOverTheEditor)
{
    juce::TextEditor editor;
    editor.setSize (60, 20);
    // The size arguments are not used: the editor's own size counts.
    const auto image = paintInto (80, 30, [&] (juce::Graphics& g) { laf.fillTextEditorBackground (g, 80, 30, editor); });
    EXPECT_TRUE (pixelIs (image, 30, 0, juce::Colour (0xff666666), 4));  // not hovered: the normal outline
    EXPECT_TRUE (pixelIs (image, 0, 10, juce::Colour (0xff666666), 4));
    EXPECT_TRUE (pixelIs (image, 59, 10, juce::Colour (0xff666666), 4));
    EXPECT_TRUE (pixelIs (image, 30, 19, juce::Colour (0xff666666), 4));
    EXPECT_EQ (countOpaque (image, { 61, 0, 19, 30 }), 0);
    EXPECT_EQ (countOpaque (image, { 0, 21, 80, 9 }), 0);
    EXPECT_TRUE (isClear (image, 30, 12));                                // no fill, no bottom band
    EXPECT_GT (image.getPixelAt (30, 2).getAlpha(), 0x20);               // the top band of the shadow
    EXPECT_GT (image.getPixelAt (2, 10).getAlpha(), 0x08);               // the left band
    // The left band has faded out before x = 10, and this row lies well below the top band.
    EXPECT_TRUE (isClear (image, 10, 12));
}

TEST_F (TvkLookAndFeelTest, TitleRuns)
{
    // The second text is split at its first upper-case letter. "About" is 0 to 5; the space and
    // the 8 letters of "pliventa" take it to 5 + 1 + 8 = 14; "AAX" ends at 17. The space belongs
    // to the Light run.
    const auto title = makeTitleAttributedText ("About", "pliventaAAX");
    EXPECT_EQ (title.getText(), "About pliventaAAX");
    ASSERT_EQ (title.getNumAttributes(), 3);
    const struct
    {
        int start, end;
        const char* style;
        juce::uint32 colour;
    } runs[] = { { 0, 5, "Medium", 0xfff1f1f1 }, { 5, 14, "Light", 0xff9c9c9c }, { 14, 17, "Medium", 0xff9c9c9c } };
    for (int i = 0; i < 3; ++i)
    {
        const auto& a = title.getAttribute (i);
        EXPECT_EQ (a.range, juce::Range<int> (runs[i].start, runs[i].end)) << i;
        EXPECT_EQ (a.font.getTypefaceName(), "Roboto");
        EXPECT_EQ (a.font.getTypefaceStyle(), runs[i].style) << i;
        EXPECT_FLOAT_EQ (a.font.getHeight(), 17.0f);
        EXPECT_EQ (a.colour.getARGB(), runs[i].colour) << i;
    }
    EXPECT_EQ (title.getJustification(), juce::Justification::topLeft);

    // No upper-case letter: all of the second text is Light, the Medium grey run is empty.
    const auto lower = makeTitleAttributedText ("About", "tool");
    EXPECT_EQ (lower.getText(), "About tool");
    for (int i = 0; i < lower.getNumAttributes(); ++i)
    {
        const auto& a = lower.getAttribute (i);
        // Runs of the first text and empty runs are skipped, so the check holds whether or not the
        // empty Medium run is kept in the list.
        if (a.range.getStart() >= 5 && ! a.range.isEmpty())
        {
            EXPECT_EQ (a.font.getTypefaceStyle(), "Light");
            EXPECT_EQ (a.range.getEnd(), 10);
        }
    }

    // Characters beyond the first 256 code points are tested safely (the framework's test).
    const auto greek = makeTitleAttributedText ("A", juce::String (juce::CharPointer_UTF8 ("x\xce\xa9y")));
    EXPECT_EQ (greek.getText(), juce::String (juce::CharPointer_UTF8 ("A x\xce\xa9y")));

    const auto layout = makeTitleText ("About", "pliventaAAX");
    // The title is laid out with a limit of 1000, which this text does not reach, so it stays on
    // one line.
    EXPECT_EQ (layout.getNumLines(), 1);
    EXPECT_LE (layout.getWidth(), 1000.0f);
}

TEST_F (TvkLookAndFeelTest, DialogHeaderPlacement)
{
    const auto title = makeTitleAttributedText ("Note", "Something");
    juce::Rectangle<float> area;
    // Icon index 3 does not exist, so the text takes the full width between margins of 20, 300 -
    // 40 = 260, starting at y = 10.
    auto image = paintInto (300, 100, [&] (juce::Graphics& g) { area = laf.drawDialogHeader (g, 3, 300, 100, title); });
    EXPECT_EQ (area.getPosition(), juce::Point<float> (20.0f, 10.0f));
    EXPECT_EQ (area.getWidth(), 260.0f);
    EXPECT_EQ (countOpaque (image, { 0, 0, 20, 100 }), 0);

    // The information icon is drawn at half size, 24 x 24; a one-line title is centred against it.
    juce::TextLayout layout;
    // Repeats the width the header uses for its layout, 300 - 40 + 20 - (24 + 30) = 226. It has to
    // agree, because another width could wrap the text differently and change its height. The huge
    // height means no limit.
    layout.createLayout (title, 300 - 40 + 20 - (24 + 30), 10000000.0f);
    const float th = layout.getHeight();
    // The expected position below applies only if the title is lower than the icon, so this is
    // made certain first.
    ASSERT_LT (th, 24.0f);
    image = paintInto (300, 100, [&] (juce::Graphics& g) { area = laf.drawDialogHeader (g, 0, 300, 100, title); });
    // Half the icon's height less half the title's, rounded: a title 20 high would move down by 12
    // - 10 = 2 pixels.
    const float b = (float) juce::roundToInt (std::abs (12.0f - th * 0.5f));
    EXPECT_EQ (area, juce::Rectangle<float> (44.0f, 10.0f + b, 236.0f, th));
    // At half size, image pixel (24, 22) comes from icon pixel ((24 - 20) x 2, (22 - 10) x 2) =
    // (8, 24). The tolerance allows for the smoothing when the icon is reduced.
    EXPECT_TRUE (pixelIs (image, 24, 22, laf.getDialogIcon (0).getPixelAt (8, 24), 24));
    EXPECT_EQ (countOpaque (image, { 0, 0, 20, 100 }), 0);
    EXPECT_EQ (countOpaque (image, { 20, 0, 24, 10 }), 0);
    EXPECT_GT (countOpaque (image, { 20, 10, 24, 24 }), 300);

    // A title taller than the icon: the icon moves down to its middle.
    juce::AttributedString tall;
    tall.append ("one two three four five six seven eight nine ten eleven twelve", juce::Font (17.0f), juce::Colours::white);
    layout.createLayout (tall, 300 - 40 + 20 - (24 + 30), 10000000.0f);
    // The text must really wrap beyond 24 pixels, or the other branch would be tested again.
    ASSERT_GT (layout.getHeight(), 24.0f);
    image = paintInto (300, 100, [&] (juce::Graphics& g) { area = laf.drawDialogHeader (g, 0, 300, 100, tall); });
    EXPECT_EQ (area.getPosition(), juce::Point<float> (44.0f, 10.0f));
    // The same distance now moves the icon instead of the text: for a title 60 high it is 30 - 12
    // = 18, so the icon starts at y = 28 and the text stays at y = 10.
    const int offset = juce::roundToInt (std::abs (12.0f - layout.getHeight() * 0.5f));
    EXPECT_EQ (countOpaque (image, { 20, 10, 24, offset }), 0);
    EXPECT_GT (countOpaque (image, { 20, 10 + offset, 24, 24 }), 300);

    // Icon 1 is 56 wide and drawn at 28, so the text starts at 20 + 28 + 3 = 51 and ends at the
    // margin of 280, which leaves 229. The height is 100 - 20 = 80.
    EXPECT_EQ (laf.getDialogTextArea (1, 300, 100), juce::Rectangle<int> (51, 10, 229, 80));
    // Without an icon the text starts at 20 + 3 = 23. A dialog smaller than its margins gives an
    // empty rectangle, not negative sizes.
    EXPECT_EQ (laf.getDialogTextArea (3, 10, 5), juce::Rectangle<int> (23, 10, 0, 0));
}

TEST_F (TvkLookAndFeelTest, BrandedBackground)
{
    // The title and the notice are laid out while this look-and-feel is the default, so that they
    // use its fonts. Afterwards the default can be withdrawn, because the painting below calls the
    // object directly.
    juce::LookAndFeel::setDefaultLookAndFeel (&laf);
    KessaBackgroundComponent background (makeTitleText ("About", "pliventaAAX"));
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    background.setSize (400, 300);
    EXPECT_EQ (background.getNoticeText().getNumLines(), 2);

    const auto paint = [&] (bool showVersion) {
        return paintInto (400, 300, [&] (juce::Graphics& g) { laf.drawKessaBackground (g, background, showVersion); });
    };
    const juce::Rectangle<int> pictureArea (200, 20, 170, 225), versionArea (30, 75, 200, 25);
    const juce::Rectangle<int> logoArea (269, 225, 101, 41), titleArea (30, 20, 180, 20);

    auto image = paint (false);
    // Without background pictures, the area down to the top of the logo must stay empty.
    EXPECT_EQ (countOpaque (image, pictureArea.withBottom (logoArea.getY())), 0);
    EXPECT_EQ (countOpaque (image, versionArea), 0);
    EXPECT_GT (countOpaque (image, logoArea), 200);
    // A strip of 14 rows starting just under the logo must be clear, which fixes where the logo
    // ends as well as where it begins.
    EXPECT_EQ (countOpaque (image, logoArea.withY (logoArea.getBottom() + 1).withHeight (14)), 0);
    EXPECT_GT (countOpaque (image, titleArea), 50);
    EXPECT_GT (countOpaque (image, { 30, 230, 100, 50 }), 50);  // the notice, bottom left
    EXPECT_EQ (countOpaque (image, { 0, 0, 30, 300 }), 0);

    image = paint (true);
    // The same area was empty before, so the ink here comes from the version text alone.
    EXPECT_GT (countOpaque (image, versionArea), 50);

    ImageSet pictures;
    pictures.addImage (Pictures::load (Pictures::Id::productPanel));
    laf.setBackgroundImages (pictures);
    image = paint (false);
    // The panel picture at half size, right-aligned at x = 30 + 340 - 225.
    EXPECT_TRUE (pixelIs (image, 145 + 112, 20 + 112, Pictures::load (Pictures::Id::productPanel).getPixelAt (225, 225), 12));
    // The area ends at x = 140, before the picture's left edge at 145, so a picture aligned to the
    // left would be noticed.
    EXPECT_EQ (countOpaque (image, { 30, 100, 110, 100 }), 0);
}

TEST (SharedLookAndFeel, BuiltOnceForConcurrentFirstUsersAndReleased)
{
    // This holds only if no earlier test in the process has asked for the shared instance.
    ASSERT_FALSE (isSharedLookAndFeelBuilt());
    tvkLookAndFeel* seen[2] = {};
    // Two threads compete for the first call, and each writes to its own slot. The joins below
    // make both results visible here before they are compared, and they block this thread, so the
    // call must be able to finish without the message loop running.
    std::thread first ([&] { seen[0] = &getSharedLookAndFeel(); });
    std::thread second ([&] { seen[1] = &getSharedLookAndFeel(); });
    first.join();
    second.join();
    EXPECT_EQ (seen[0], seen[1]);
    EXPECT_EQ (seen[0], &getSharedLookAndFeel());
    EXPECT_TRUE (isSharedLookAndFeelBuilt());
    EXPECT_NE (seen[0]->getLogo(), nullptr);  // built here, on the message thread

    juce::LookAndFeel::setDefaultLookAndFeel (seen[0]);
    // A component without a look-and-feel of its own uses the default, so the shared instance is
    // in use through this button when it is released.
    juce::TextButton user;
    user.setLookAndFeel (nullptr);
    // The default has to be withdrawn before the object is deleted, or the button and later
    // components would be left with a dangling one.
    releaseSharedLookAndFeel();  // also stops being the default
    EXPECT_FALSE (isSharedLookAndFeelBuilt());
    // The framework now supplies its own default, so the cast to the toolkit's class yields null.
    EXPECT_EQ (dynamic_cast<tvkLookAndFeel*> (&juce::LookAndFeel::getDefaultLookAndFeel()), nullptr);
    releaseSharedLookAndFeel();  // twice is harmless
}
