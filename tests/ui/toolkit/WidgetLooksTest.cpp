/*
 * Checks how the toolkit's look-and-feel classes draw and lay out buttons, text editors, combo
 * boxes and sliders. Most tests build a look from a ConfigurationStack, call a drawing method on
 * an image through paintInto and compare single pixels or counts of opaque pixels. Others ask the
 * look directly for rectangles, flags or fonts. Marker colours such as red are put into one style
 * so that its use shows up in the image. Where a component draws itself through snapshotOf, the
 * look must be set on it first and removed again before the look is destroyed.
 */
#include "ToolkitTestSupport.h"
#include "ui/toolkit/ButtonLookAndFeels.h"
#include "ui/toolkit/ComboBoxLookAndFeel.h"
#include "ui/toolkit/LinearSliderLookAndFeel.h"
#include "ui/toolkit/ProductInformationLookAndFeel.h"
#include "ui/toolkit/TextEditorLookAndFeels.h"
#include "ui/toolkit/ToolkitPictures.h"

using namespace tevrak;
using namespace tevrak::testing;

namespace
{
// Outlines expected from the default configuration: at rest, under the mouse, and toggled on. Most
// comparisons allow a deviation of 3.
const juce::Colour normalOutline (0xff666666), highlightedOutline (0xffa5a5a5), downOutline (0xfff1f1f1);

/** A fully opaque pixel of the image (the first in reading order). */
juce::Point<int> firstOpaquePixel (const juce::Image& image)
{
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() == 255)
                return { x, y };
    // Without an opaque pixel the result is (-1, -1), which a test can detect by checking x.
    return { -1, -1 };
}

/** Only the outline is visible: no fill, no shading. */
ButtonColours outlineOnly()
{
    ButtonColours c;
    // Only the enabled style loses its shades. Opaque pixels inside an enabled box then come from
    // text or a configured fill.
    c.enabled.topShade = c.enabled.sideShade = juce::Colours::transparentBlack;
    return c;
}

/** The given colours with red as the disabled style's normal colour, which no enabled style uses. */
ButtonColours disabledInRed (ButtonColours colours = {})
{
    // The colours are taken by value, so this can be stacked on outlineOnly() without changing the
    // caller's copy.
    colours.disabled.normal = juce::Colours::red;
    return colours;
}
} // namespace

//==============================================================================
TEST (ProductInformationLook, SymbolByConnectedEdges)
{
    ProductInformationLookAndFeel laf { ConfigurationStack() };
    EXPECT_EQ (laf.getSymbolA().getBounds(), juce::Rectangle<int> (0, 0, 28, 28));
    EXPECT_EQ (laf.getSymbolB().getBounds(), juce::Rectangle<int> (0, 0, 28, 28));
    // Comparing two juce::Image objects checks that they share the same pixel data, so a
    // look-alike copy would fail here.
    EXPECT_EQ (laf.getSymbolFor (0), laf.getSymbolA());
    EXPECT_EQ (laf.getSymbolFor (juce::Button::ConnectedOnRight), laf.getSymbolA());
    EXPECT_EQ (laf.getSymbolFor (juce::Button::ConnectedOnLeft), laf.getSymbolB());
    // A button connected on both sides has no symbol, and the look says so with an invalid image.
    EXPECT_FALSE (laf.getSymbolFor (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight).isValid());

    const auto symbolArea = [&] (int w, int h) {
        return DrawHelperLookAndFeel::getCentredImageBounds (laf.getSymbolA(), ProductInformationLookAndFeel::getSymbolArea (w, h));
    };
    EXPECT_EQ (symbolArea (30, 30), juce::Rectangle<int> (1, 1, 28, 28));
    // The 28 px symbol shrinks to 14 in the smaller button and stays centred: (20 - 14) / 2 = 3 on
    // each side.
    EXPECT_EQ (symbolArea (20, 20), juce::Rectangle<int> (3, 3, 14, 14));
}

TEST (ProductInformationLook, HighlightedButtonConnectedOnItsLeft)
{
    ProductInformationLookAndFeel laf { ConfigurationStack() };
    juce::TextButton button;
    button.setSize (30, 30);
    button.setConnectedEdges (juce::Button::ConnectedOnLeft);
    const auto image = paintInto (30, 30, [&] (juce::Graphics& g) { laf.drawButtonBackground (g, button, {}, true, false); });
    // The middle of the top edge is far from both corners, so it shows the plain outline colour
    // whatever the corner shape.
    EXPECT_TRUE (pixelIs (image, 15, 0, highlightedOutline, 3));
    EXPECT_TRUE (pixelIs (image, 0, 0, highlightedOutline, 3));  // square left corners
    EXPECT_LT (image.getPixelAt (29, 0).getAlpha(), 0x40);       // rounded right corners
    // In a 30 x 30 button the symbol is unscaled and starts at (1, 1), so pixel p of the symbol
    // lands at (1 + p.x, 1 + p.y). Being opaque there, it must match the tint exactly.
    const auto p = firstOpaquePixel (laf.getSymbolB());
    EXPECT_TRUE (pixelIs (image, 1 + p.x, 1 + p.y, highlightedOutline, 0));
}

TEST (ProductInformationLook, DisabledButtonKeepsTheEnabledBoxButNotTheSymbolColour)
{
    ProductInformationLookAndFeel laf { ConfigurationStack (disabledInRed()) };
    juce::Component parent;
    juce::TextButton button;
    parent.addAndMakeVisible (button);
    button.setSize (30, 30);
    parent.setEnabled (false);  // a disabled parent disables the button
    const auto image = paintInto (30, 30, [&] (juce::Graphics& g) { laf.drawButtonBackground (g, button, {}, false, false); });
    // A red outline here would mean that the box had switched to the disabled style. Only the
    // symbol may do that.
    EXPECT_TRUE (pixelIs (image, 15, 0, normalOutline, 3));
    const auto p = firstOpaquePixel (laf.getSymbolA());
    EXPECT_TRUE (pixelIs (image, 1 + p.x, 1 + p.y, juce::Colours::red, 0));

    // The toggle state still brightens the outline of a disabled button.
    button.setToggleState (true, juce::dontSendNotification);
    const auto on = paintInto (30, 30, [&] (juce::Graphics& g) { laf.drawButtonBackground (g, button, {}, false, false); });
    EXPECT_TRUE (pixelIs (on, 15, 0, downOutline, 3));
}

//==============================================================================
TEST (ButtonLook, CornersFollowConnectedEdges)
{
    // With true the configured background is used, so the red passed to each draw has no effect on
    // the result.
    ButtonLookAndFeel laf { ConfigurationStack(), true };
    juce::TextButton button;
    button.setSize (60, 20);
    const auto draw = [&] {
        return paintInto (60, 20, [&] (juce::Graphics& g) { laf.drawButtonBackground (g, button, juce::Colours::red, false, false); });
    };
    button.setConnectedEdges (juce::Button::ConnectedOnRight);
    auto image = draw();
    EXPECT_TRUE (pixelIs (image, 59, 0, normalOutline, 3));
    EXPECT_TRUE (pixelIs (image, 59, 19, normalOutline, 3));
    // A square corner would be an opaque outline pixel. The limit of 0x40 leaves room for the
    // faint antialiased edge of a rounded one.
    EXPECT_LT (image.getPixelAt (0, 0).getAlpha(), 0x40);
    button.setConnectedEdges (0);
    image = draw();
    EXPECT_LT (image.getPixelAt (59, 0).getAlpha(), 0x40);
    EXPECT_LT (image.getPixelAt (59, 19).getAlpha(), 0x40);
}

TEST (ButtonLook, PressedLookFollowsTheToggleState)
{
    ButtonLookAndFeel laf { ConfigurationStack(), true };
    juce::TextButton button;
    button.setSize (60, 20);
    // Returns the pixel in the middle of the bottom edge. The down argument alone must not change
    // it: only the highlight and the button's toggle state do.
    const auto outlineWith = [&] (bool highlighted, bool down) {
        return paintInto (60, 20, [&] (juce::Graphics& g) { laf.drawButtonBackground (g, button, {}, highlighted, down); })
            .getPixelAt (30, 19);
    };
    EXPECT_TRUE (near (outlineWith (false, true), normalOutline, 3));  // pressed by the mouse, not toggled
    EXPECT_TRUE (near (outlineWith (true, true), highlightedOutline, 3));
    button.setToggleState (true, juce::dontSendNotification);
    EXPECT_TRUE (near (outlineWith (false, false), downOutline, 3));
    // Drawing must leave the stack as it was, whatever a draw puts on it for the time being.
    EXPECT_EQ (laf.getConfigurations().size(), 1u);
}

TEST (ButtonLook, PassedColourBecomesTheFillUnlessConfigured)
{
    juce::TextButton button;
    button.setSize (60, 20);
    // Without shades the centre pixel is the bare fill, so it can be compared with no tolerance.
    ButtonColours colours = outlineOnly();
    colours.enabled.background = juce::Colours::blue;
    // The same button is drawn twice: green as passed wins when the flag is false, the configured
    // blue when it is true.
    for (bool useConfigured : { false, true })
    {
        ButtonLookAndFeel laf { ConfigurationStack (colours), useConfigured };
        button.setColour (juce::TextButton::buttonColourId, juce::Colours::green);
        const auto image = paintInto (60, 20, [&] (juce::Graphics& g) {
            laf.drawButtonBackground (g, button, button.findColour (juce::TextButton::buttonColourId), false, false);
        });
        EXPECT_TRUE (pixelIs (image, 30, 10, useConfigured ? juce::Colours::blue : juce::Colours::green, 0));
        // Even when green was painted, the stored configuration must still say blue, or later
        // draws would inherit the passed colour.
        EXPECT_EQ (laf.getCurrentConfiguration().enabled.background, juce::Colours::blue);
    }
}

//==============================================================================
TEST (ToggleButtonLook, TextsFollowTheToggleState)
{
    ToggleButtonLookAndFeel laf { ConfigurationStack (outlineOnly()), "on", {} };
    juce::ToggleButton button;
    button.setSize (60, 20);
    button.setColour (juce::ToggleButton::textColourId, juce::Colours::white);
    const auto draw = [&] { return paintInto (60, 20, [&] (juce::Graphics& g) { laf.drawToggleButton (g, button, false, false); }); };
    // Covers x 10 to 49 and y 3 to 16, well inside the outline, so opaque pixels found here belong
    // to the text.
    const juce::Rectangle<int> middle (10, 3, 40, 14);

    button.setToggleState (true, juce::dontSendNotification);
    EXPECT_GT (countOpaque (draw(), middle), 10);
    button.setToggleState (false, juce::dontSendNotification);
    const auto off = draw();
    EXPECT_EQ (countOpaque (off, middle), 0);
    EXPECT_TRUE (pixelIs (off, 30, 0, normalOutline, 3));  // the box is still drawn

    // The new text takes effect at the next draw and leaves the text for the on state alone.
    laf.setOffText ("off");
    EXPECT_GT (countOpaque (draw(), middle), 10);
    EXPECT_EQ (laf.getOnText(), "on");
}

TEST (ToggleButtonLook, DisabledTextIsFaintAndTheBoxUsesTheDisabledStyle)
{
    ToggleButtonLookAndFeel laf { ConfigurationStack (disabledInRed (outlineOnly())), "ON", "OFF" };
    juce::ToggleButton button;
    button.setSize (60, 20);
    // Starting from alpha 200 instead of 255 shows that the fade multiplies the colour's own alpha
    // and doesn't replace it.
    button.setColour (juce::ToggleButton::textColourId, juce::Colours::white.withAlpha ((juce::uint8) 200));
    button.setEnabled (false);
    const auto image = paintInto (60, 20, [&] (juce::Graphics& g) { laf.drawToggleButton (g, button, false, false); });
    EXPECT_TRUE (pixelIs (image, 0, 0, juce::Colours::red, 3));  // disabled style: square, red
    // Glyph edges are antialiased and fainter, so the strongest pixel stands for the text colour's
    // real alpha.
    int maxAlpha = 0;
    for (int y = 3; y < 17; ++y)
        for (int x = 10; x < 50; ++x)
            maxAlpha = juce::jmax (maxAlpha, (int) image.getPixelAt (x, y).getAlpha());
    EXPECT_EQ (maxAlpha, 60);  // 200 x 0.3
}

//==============================================================================
TEST (TextEditorLook, BackgroundTextAtItsCorner)
{
    ButtonColours colours = outlineOnly();
    // With the outline gone as well, each visible pixel of the first image belongs to the
    // background text.
    colours.enabled.normal = colours.enabled.highlighted = juce::Colours::transparentBlack;
    TextEditorLookAndFeel laf { ConfigurationStack (colours), "x" };
    juce::TextEditor editor;
    editor.setSize (60, 20);
    editor.setColour (juce::TextEditor::textColourId, juce::Colours::yellow);
    const auto image = paintInto (60, 20, [&] (juce::Graphics& g) { laf.fillTextEditorBackground (g, 60, 20, editor); });
    // The three empty areas and the filled one together pin the text to x 4 to 15 and y 5 to 19.
    EXPECT_EQ (countOpaque (image, { 0, 0, 4, 20 }), 0);
    EXPECT_EQ (countOpaque (image, { 0, 0, 60, 5 }), 0);
    EXPECT_EQ (countOpaque (image, { 16, 0, 44, 20 }), 0);
    EXPECT_GT (countOpaque (image, { 4, 5, 12, 15 }), 5);
    const auto p = firstOpaquePixel (image);
    ASSERT_GE (p.x, 0);
    EXPECT_TRUE (near (image.getPixelAt (p.x, p.y), juce::Colours::yellow, 0));

    // An empty background text leaves just the box, with no opaque pixel in its interior.
    TextEditorLookAndFeel plain { ConfigurationStack(), {} };
    const auto box = paintInto (60, 20, [&] (juce::Graphics& g) { plain.fillTextEditorBackground (g, 60, 20, editor); });
    EXPECT_TRUE (pixelIs (box, 30, 0, normalOutline, 3));
    EXPECT_EQ (countOpaque (box, { 8, 8, 44, 10 }), 0);
}

TEST (TextEditorLook, EditorAndUnitButtonFormOneBox)
{
    // One look draws both parts: the editor is rounded on its left and the button on its right.
    // Red would appear if the disabled editor used the disabled style.
    TextEditorWithUnitLookAndFeel laf { ConfigurationStack (disabledInRed()) };
    juce::TextEditor editor;
    juce::TextButton unit;
    editor.setSize (60, 20);
    unit.setSize (30, 20);
    editor.setEnabled (false);  // still drawn in the enabled style
    const auto image = paintInto (90, 20, [&] (juce::Graphics& g) {
        laf.fillTextEditorBackground (g, 60, 20, editor);
        // The shifted origin puts the button's own x 0 to 29 at 60 to 89. The saved state undoes
        // the shift when the lambda ends.
        juce::Graphics::ScopedSaveState state (g);
        g.setOrigin (60, 0);
        // Neither the red fill nor the pressed flag may show: the button's left corners are
        // expected in the normal outline colour and its inside clear.
        laf.drawButtonBackground (g, unit, juce::Colours::red, false, true);
    });
    EXPECT_LT (image.getPixelAt (0, 0).getAlpha(), 0x40);  // rounded outer corners
    EXPECT_LT (image.getPixelAt (89, 19).getAlpha(), 0x40);
    for (auto [x, y] : { std::pair { 59, 0 }, { 59, 19 }, { 60, 0 }, { 60, 19 } })  // square where they meet
        EXPECT_TRUE (pixelIs (image, x, y, normalOutline, 3)) << x << "," << y;
    EXPECT_TRUE (isClear (image, 57, 10));  // no shading band along the joint
    EXPECT_TRUE (isClear (image, 62, 10));
}

//==============================================================================
TEST (ComboBoxLook, FontAndTextPlacement)
{
    juce::ComboBox box;
    ComboBoxLookAndFeel laf { ConfigurationStack(), &box, 0, juce::BorderSize<int> (1, 5, 1, 5) };
    EXPECT_EQ (laf.findColour (juce::PopupMenu::backgroundColourId).getARGB(), 0u);
    // With no font set, the text height follows the box, 20 for a height of 25. A font set on the
    // look then holds for each box height.
    box.setSize (25, 25);
    EXPECT_FLOAT_EQ (laf.getComboBoxFont (box).getHeight(), 20.0f);
    laf.setFont (juce::Font (14.0f));
    EXPECT_FLOAT_EQ (laf.getComboBoxFont (box).getHeight(), 14.0f);
    box.setSize (25, 300);
    EXPECT_FLOAT_EQ (laf.getComboBoxFont (box).getHeight(), 14.0f);

    box.setSize (25, 30);
    // JUCE hands ownership of the new label to the caller, here a unique_ptr.
    std::unique_ptr<juce::Label> label (laf.createComboBoxTextBox (box));
    // A label that refuses the hit test lets clicks through to the combo box behind it, which
    // opens the menu.
    EXPECT_FALSE (label->hitTest (1, 1));
    laf.positionComboBoxText (box, *label);
    // The text gets what the arrow leaves of the width, 25 - 23 = 2, and starts one pixel down, so
    // 1 + 29 fills the height of 30.
    EXPECT_EQ (label->getBounds(), juce::Rectangle<int> (0, 1, 2, 29));  // arrow (int) (29 x 0.8) = 23
    EXPECT_EQ (label->getBorderSize(), juce::BorderSize<int> (1, 5, 1, 5));
    EXPECT_FLOAT_EQ (label->getFont().getHeight(), 14.0f);

    int w = 0, h = 0;
    // The size comes from the standard item height alone: 2 x 17 = 34 wide, whatever the text.
    laf.getIdealPopupMenuItemSize ("anything", false, 17, w, h);
    EXPECT_EQ (w, 34);
    EXPECT_EQ (h, 17);
}

TEST (ComboBoxLook, CornerFlagsByPopupPosition)
{
    juce::ComboBox box;
    ComboBoxLookAndFeel laf { ConfigurationStack(), &box, juce::Button::ConnectedOnLeft, {} };
    // The flags are those of juce::Button: 1 left, 4 top, 8 bottom. The edge given to the
    // constructor is kept, and an open box adds the side that touches the menu. While the box is
    // closed, the position is ignored.
    EXPECT_EQ (laf.getBoxEdgeFlags (false, ComboBoxLookAndFeel::popupBelow), 1);
    EXPECT_EQ (laf.getBoxEdgeFlags (true, ComboBoxLookAndFeel::popupBelow), 1 | 8);
    EXPECT_EQ (laf.getBoxEdgeFlags (true, ComboBoxLookAndFeel::popupAbove), 1 | 4);
    EXPECT_EQ (laf.getBoxEdgeFlags (true, ComboBoxLookAndFeel::noPopup), 1);  // a dialog over the open menu
}

TEST (ComboBoxLook, PopupPositionFromTheTopmostModalComponent)
{
    juce::Component window, menu, dialog;
    juce::ComboBox box;
    window.setBounds (0, 0, 300, 300);
    window.addAndMakeVisible (box);
    window.addChildComponent (menu);
    window.addChildComponent (dialog);
    box.setBounds (10, 100, 100, 20);
    // The name marks a modal component as the popup menu.
    menu.setName ("menu");
    dialog.setName ("dialog");
    ComboBoxLookAndFeel laf { ConfigurationStack(), &box, 0, {} };

    EXPECT_EQ (laf.getPopupMenuPosition(), ComboBoxLookAndFeel::noPopup);
    // The box covers y 100 to 119, so a menu starting at 120 touches its bottom edge. The second
    // bounds end at 100 and touch its top edge.
    menu.setBounds (10, 120, 100, 100);
    menu.enterModalState (false);
    EXPECT_EQ (laf.getPopupMenuPosition(), ComboBoxLookAndFeel::popupBelow);
    // The menu stays modal while it moves, so the position has to be read from its current bounds
    // on each call.
    menu.setBounds (10, 0, 100, 100);
    EXPECT_EQ (laf.getPopupMenuPosition(), ComboBoxLookAndFeel::popupAbove);
    // Now the dialog is the topmost modal component. The menu is still modal beneath it but no
    // longer counts.
    dialog.enterModalState (false);
    EXPECT_EQ (laf.getPopupMenuPosition(), ComboBoxLookAndFeel::noPopup);
    dialog.exitModalState (0);
    menu.exitModalState (0);
    EXPECT_EQ (laf.getPopupMenuPosition(), ComboBoxLookAndFeel::noPopup);
    // JUCE finishes the end of a modal state asynchronously, so the loop runs while the components
    // still exist.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
}

TEST (ComboBoxLook, PopupBackgroundIsOpenTowardsTheBox)
{
    juce::ComboBox box;
    ComboBoxLookAndFeel laf { ConfigurationStack(), &box, 0, {} };
    // The outline reaches one pixel beyond the 50 px menu on the side of the box, from -1 to 50 or
    // from 0 to 51. That edge falls outside the image, so no line separates menu and box.
    EXPECT_EQ (laf.makePopupOutline (100, 50, ComboBoxLookAndFeel::popupBelow).getBounds(), juce::Rectangle<float> (0, -1, 100, 51));
    EXPECT_EQ (laf.makePopupOutline (100, 50, ComboBoxLookAndFeel::popupAbove).getBounds(), juce::Rectangle<float> (0, 0, 100, 51));

    box.setColour (juce::PopupMenu::backgroundColourId, juce::Colours::blue);
    // No menu is modal here, and the background comes out as for a menu below the box: open at the
    // top, closed at the bottom. The fill colour is the one set on the box.
    const auto image = paintInto (100, 50, [&] (juce::Graphics& g) { laf.drawPopupMenuBackground (g, 100, 50); });
    EXPECT_TRUE (pixelIs (image, 50, 0, juce::Colours::blue, 0));  // no top edge
    EXPECT_TRUE (pixelIs (image, 50, 25, juce::Colours::blue, 0));
    EXPECT_TRUE (pixelIs (image, 0, 10, highlightedOutline, 3));   // the sides continue the box's
    EXPECT_TRUE (pixelIs (image, 50, 49, highlightedOutline, 3));
}

TEST (ComboBoxLook, HighlightedItemFillIsInsetByTheOutline)
{
    juce::ComboBox box;
    box.setColour (juce::PopupMenu::highlightedBackgroundColourId, juce::Colours::red);
    ComboBoxLookAndFeel laf { ConfigurationStack(), &box, 0, {} };
    const auto image = paintInto (100, 20, [&] (juce::Graphics& g) {
        // An active, highlighted entry without text, tick or icon, so the fill is all there is to
        // see.
        laf.drawPopupMenuItem (g, { 0, 0, 100, 20 }, false, true, true, false, false, {}, {}, nullptr, nullptr);
    });
    EXPECT_TRUE (isClear (image, 0, 10));
    // The fill spans x 1 to 98 and leaves columns 0 and 99 to the menu's outline.
    EXPECT_TRUE (pixelIs (image, 1, 10, juce::Colours::red, 0));
    EXPECT_TRUE (pixelIs (image, 98, 10, juce::Colours::red, 0));
    EXPECT_TRUE (isClear (image, 99, 10));
}

TEST (ComboBoxLook, ClosedBoxArrowPointsDownWithASeparator)
{
    juce::ComboBox box;
    ComboBoxLookAndFeel laf { ConfigurationStack(), &box, 0, {} };
    // The look is declared after the box and so is destroyed before it. It has to be taken off the
    // box at the end of the test, or the box would outlive a look it still refers to.
    box.setLookAndFeel (&laf);
    box.setBounds (0, 0, 100, 21);
    const auto image = snapshotOf (box);
    // The arrow is 0.8 times the height less one pixel: (int) (20 x 0.8) = 16, so it starts at 84,
    // where the separator is drawn.
    const int arrowX = 100 - (int) (20 * 0.8);  // the label ends where the arrow starts
    EXPECT_TRUE (pixelIs (image, arrowX, 10, normalOutline, 3));
    EXPECT_TRUE (pixelIs (image, arrowX, 0, normalOutline, 3));
    // Runs from x 85 to 98, between the separator and the right outline, so that neither is
    // counted as part of the arrow.
    const juce::Rectangle<int> arrow (arrowX + 1, 0, 99 - arrowX - 1, 21);
    // A triangle pointing down is widest at its top, so rows 2 to 10 hold more opaque pixels than
    // rows 11 to 18.
    const auto upper = countOpaque (image, arrow.withTrimmedTop (2).withHeight (9), 128);
    const auto lower = countOpaque (image, arrow.withTrimmedTop (11).withHeight (8), 128);
    EXPECT_GT (upper, lower);
    box.setLookAndFeel (nullptr);
}

// A combo box whose popup is open, drawn by its look: the menu window is a modal component
// named "menu" below or above the box (the framework's own popup needs a window system).
TEST (ComboBoxLook, OpenBoxJoinsItsPopupAndTheArrowPointsAtIt)
{
    struct OpenableBox : juce::ComboBox
    {
        void showPopup() override {}  // the stand-in menu below is shown instead
    };
    juce::Component window, menu;
    OpenableBox box;
    window.setBounds (0, 0, 300, 300);
    window.addAndMakeVisible (box);
    window.addChildComponent (menu);
    box.setBounds (10, 100, 100, 21);
    menu.setName ("menu");
    ComboBoxLookAndFeel laf { ConfigurationStack(), &box, 0, {} };
    box.setLookAndFeel (&laf);

    // A press with no popup modifier and with the box itself as event component, as
    // ComboBox::mouseDown needs to open its menu.
    const auto press = juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), { 5.0f, 5.0f }, {}, 0.0f, 0.0f,
                                         0.0f, 0.0f, 0.0f, &box, &box, juce::Time::getCurrentTime(), { 5.0f, 5.0f },
                                         juce::Time::getCurrentTime(), 1, false);
    box.mouseDown (press);
    // The mouse-down handler of ComboBox starts repeated drag events. An interval of 0 stops them,
    // since no real release will follow.
    juce::Desktop::getInstance().beginDragAutoRepeat (0);
    // ComboBox marks its popup as active at once but calls showPopup through the message queue, so
    // the loop must run to deliver that call.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    // The cases below mean nothing unless the box believes it is open.
    ASSERT_TRUE (box.isPopupActive());

    const int arrowX = 100 - (int) (20 * 0.8);
    const juce::Rectangle<int> arrow (arrowX + 1, 0, 99 - arrowX - 1, 21);
    const auto arrowPointsUp = [&] (const juce::Image& image) {
        return countOpaque (image, arrow.withTrimmedTop (2).withHeight (9), 128) < countOpaque (image, arrow.withTrimmedTop (11).withHeight (8), 128);
    };
    struct Case
    {
        juce::Rectangle<int> menuBounds;
        bool pointsUp;
        int squareY, roundY;  // a corner row that is square (joined to the menu) and one that is rounded
    };
    // The box covers y 100 to 120. A menu starting at 121 lies below it: the arrow points up and
    // row 20 is square. A menu from 20 to 100 lies above: the arrow points down and row 0 is
    // square.
    for (const auto& c : { Case { { 10, 121, 100, 80 }, true, 20, 0 }, Case { { 10, 20, 100, 80 }, false, 0, 20 } })
    {
        menu.setBounds (c.menuBounds);
        menu.enterModalState (false);
        const auto image = snapshotOf (box);
        EXPECT_EQ (arrowPointsUp (image), c.pointsUp) << c.menuBounds.toString();
        EXPECT_TRUE (pixelIs (image, 0, c.squareY, highlightedOutline, 3)) << c.menuBounds.toString();  // open: highlighted
        EXPECT_TRUE (pixelIs (image, 99, c.squareY, highlightedOutline, 3)) << c.menuBounds.toString();
        EXPECT_LT (image.getPixelAt (0, c.roundY).getAlpha(), 0x80) << c.menuBounds.toString();
        EXPECT_LT (image.getPixelAt (99, c.roundY).getAlpha(), 0x80) << c.menuBounds.toString();
        // Ends this pass's modal state so that the next case can enter it afresh with new bounds.
        menu.exitModalState (0);
    }
    // Once the popup is no longer active, the box must return to the normal outline, rounded
    // corners and the arrow pointing down.
    box.hidePopup();
    const auto closed = snapshotOf (box);
    EXPECT_FALSE (arrowPointsUp (closed));
    EXPECT_TRUE (pixelIs (closed, 30, 0, normalOutline, 3));
    EXPECT_LT (closed.getPixelAt (0, 20).getAlpha(), 0x80);
    box.setLookAndFeel (nullptr);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
}

//==============================================================================
namespace
{
LinearSliderLookAndFeel::Settings sliderSettings (float origin = 0.5f, bool drawFill = false, bool beside = false,
                                                  const juce::String& text = {})
{
    // The members of Settings come in a different order from this function's parameters: the text
    // is last there but first here.
    return { text, beside, origin, drawFill, 4, Pictures::load (Pictures::Id::sliderLeftEnd),
             Pictures::load (Pictures::Id::sliderRightEnd) };
}
} // namespace

TEST (LinearSliderLook, LayoutLeavesTheMarginsAndHidesTheTextBox)
{
    LinearSliderLookAndFeel laf { ConfigurationStack(), sliderSettings() };
    juce::Slider slider;
    const struct
    {
        int width;
        juce::Rectangle<int> expected;
    } cases[] = { { 100, { 4, 0, 92, 20 } }, { 8, { 4, 0, 0, 20 } }, { 6, { 4, 0, 0, 20 } }, { 3, { 4, 0, 0, 20 } } };
    // Each side keeps a margin of 4: 100 - 8 = 92. At widths 6 and 3 the rest would be negative,
    // so the width is held at 0.
    for (const auto& c : cases)
    {
        slider.setSize (c.width, 20);
        const auto layout = laf.getSliderLayout (slider);
        EXPECT_EQ (layout.sliderBounds, c.expected) << c.width;
        EXPECT_TRUE (layout.textBoxBounds.isEmpty());
    }
}

TEST (LinearSliderLook, GeometryTable)
{
    // Makes a new look for each origin and text placement, always with a fill, for a slider of 100
    // x 20.
    const auto geometry = [] (float origin, float pos, bool beside) {
        LinearSliderLookAndFeel laf { ConfigurationStack(), sliderSettings (origin, true, beside) };
        return laf.computeGeometry (100, 20, 20, pos, true);
    };
    auto g = geometry (0.5f, 70.0f, false);
    EXPECT_EQ (g.inner, juce::Rectangle<int> (1, 1, 98, 18));
    // The origin is a fraction of the inner width: 1 + 0.5 x 98 = 50. The fill then runs from
    // there to the thumb at 70.
    EXPECT_FLOAT_EQ (g.originX, 50.0f);
    EXPECT_EQ (g.fill, juce::Rectangle<int> (50, 1, 20, 18));
    EXPECT_EQ (g.textArea, g.inner);
    EXPECT_EQ (g.thumbX, 70);
    EXPECT_EQ (g.thumbTop, 1);
    EXPECT_EQ (g.thumbBottom, 19);

    EXPECT_FLOAT_EQ (geometry (1.5f, 0, false).originX, 99.0f);  // acts as 1
    EXPECT_FLOAT_EQ (geometry (-1.0f, 0, false).originX, 1.0f);  // acts as 0

    // Thumb left of the origin: the fill runs from the thumb to the origin, the text sits right of it.
    g = geometry (0.5f, 30.4f, true);
    // The thumb position 30.4 is rounded to 30, and the fill ends at the origin, 30 + 20 = 50.
    EXPECT_EQ (g.fill, juce::Rectangle<int> (30, 1, 20, 18));
    EXPECT_EQ (g.textArea, juce::Rectangle<int> (50, 1, 49, 18));
    // With the thumb right of the origin, the text moves to the left part, x 1 to 49, so it never
    // overlaps the fill.
    g = geometry (0.5f, 80.0f, true);
    EXPECT_EQ (g.textArea, juce::Rectangle<int> (1, 1, 49, 18));

    // 20 x 30 end images in a slider 20 high: 16 high, 10.67 wide, 5 px from each end.
    g = geometry (0.5f, 50.0f, false);
    EXPECT_FLOAT_EQ (g.leftImage.getX(), 5.0f);
    EXPECT_FLOAT_EQ (g.leftImage.getY(), 2.0f);
    EXPECT_FLOAT_EQ (g.leftImage.getHeight(), 16.0f);
    // The image keeps its proportions: 16 x 20 / 30 = 10.667.
    EXPECT_NEAR (g.leftImage.getWidth(), 10.667f, 1e-3f);
    EXPECT_NEAR (g.rightImage.getX(), 100.0f - 10.667f - 5.0f, 1e-3f);
}

namespace
{
// Holds a look and a slider with distinct colours for track, thumb and text, so a pixel shows
// which part was drawn. The slider is only passed to the look's drawing method; the look is never
// installed on it, so nothing has to be removed at the end.
struct SliderFixture
{
    explicit SliderFixture (const LinearSliderLookAndFeel::Settings& settings, ButtonColours colours = editorStyleColours())
        : laf (ConfigurationStack (colours), settings)
    {
        slider.setSliderStyle (juce::Slider::LinearHorizontal);
        slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        slider.setSize (100, 20);
        slider.setColour (juce::Slider::trackColourId, juce::Colours::green);
        slider.setColour (juce::Slider::thumbColourId, juce::Colours::white);
        slider.setColour (juce::Slider::textBoxTextColourId, juce::Colours::yellow);
    }
    // Draws with the bounds that the layout gives a slider 100 px wide, 4 px in from each end. The
    // thumb position counts from the slider's left edge, not from those bounds.
    juce::Image draw (float pos)
    {
        return paintInto (100, 20, [&] (juce::Graphics& g) {
            laf.drawLinearSlider (g, 4, 0, 92, 20, pos, 0, 0, juce::Slider::LinearHorizontal, slider);
        });
    }
    LinearSliderLookAndFeel laf;
    juce::Slider slider;
};

/** A pixel of the 20 x 30 end image that is fully opaque, in slider coordinates for the area. */
juce::Point<int> opaqueImagePixel (const juce::Rectangle<float>& area, const juce::Image& image)
{
    // Rounds outwards to whole pixels: the left image at x 5 to 15.67 becomes 5 to 16.
    const auto r = area.getSmallestIntegerContainer();
    const float scale = (float) r.getHeight() / (float) image.getHeight();
    // Stays two pixels clear of the border, where the image is blended with what lies behind it.
    for (int y = r.getY() + 2; y < r.getBottom() - 2; ++y)
        for (int x = r.getX() + 2; x < r.getRight() - 2; ++x)
        {
            // Maps the centre of a slider pixel back into the image. With a scale of 16 / 30, an
            // offset of 2 gives 2.5 / 0.533 = 4.69, so image pixel 4.
            const int ix = (int) (((float) (x - r.getX()) + 0.5f) / scale), iy = (int) (((float) (y - r.getY()) + 0.5f) / scale);
            bool solid = true;
            // Scaling mixes neighbouring image pixels, so the eight around the pixel must be
            // opaque too before its drawn colour can be predicted.
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    solid = solid && image.getPixelAt (ix + dx, iy + dy).getAlpha() == 255;
            if (solid)
                return { x, y };
        }
    return { -1, -1 };
}
} // namespace

TEST (LinearSliderLook, EndImagesAreTintedAndDarkerLeftOfTheThumbWithFill)
{
    // With the origin at 0 the fill runs from the left end to the thumb at 60. It covers the left
    // image, which ends before 16, but not the right one, which starts at about 84.
    SliderFixture f (sliderSettings (0.0f, true));
    const auto image = f.draw (60.0f);
    const auto geo = f.laf.computeGeometry (100, 20, 20, 60.0f, true);
    const auto base = juce::Colour (0xff363636);
    const auto left = opaqueImagePixel (geo.leftImage, f.laf.getSettings().leftImage);
    const auto right = opaqueImagePixel (geo.rightImage, f.laf.getSettings().rightImage);
    ASSERT_GE (left.x, 0);
    ASSERT_GE (right.x, 0);
    EXPECT_TRUE (pixelIs (image, left.x, left.y, base.darker (0.4f), 2));     // left of the thumb: darker copy on top
    EXPECT_TRUE (pixelIs (image, right.x, right.y, base.brighter (0.4f), 2));  // right of it: brighter only
    // Pins the formula behind the expected colour: 255 - 201 / 1.4 = 111.4, cut to 111.
    EXPECT_EQ (base.brighter (0.4f).getRed(), (juce::uint8) (255 - (255 - 0x36) / 1.4f));
}

TEST (LinearSliderLook, TextDoesNotClipTheEndImages)
{
    SliderFixture f (sliderSettings (0.5f, false, false, "abc"));
    const auto image = f.draw (60.0f);
    const auto geo = f.laf.computeGeometry (100, 20, 20, 60.0f, true);
    const auto left = opaqueImagePixel (geo.leftImage, f.laf.getSettings().leftImage);
    ASSERT_GE (left.x, 0);
    // The brighter tint is right although the image lies left of the thumb: without a fill no
    // darker copy is drawn.
    EXPECT_TRUE (pixelIs (image, left.x, left.y, juce::Colour (0xff363636).brighter (0.4f), 2));
}

TEST (LinearSliderLook, NoTextMeansNoTextPixels)
{
    ButtonColours colours = outlineOnly();
    // Outline, shades, text and end images are all switched off, which leaves the thumb as the
    // only thing to draw.
    colours.enabled.normal = juce::Colours::transparentBlack;
    SliderFixture f (LinearSliderLookAndFeel::Settings ({}, false, 0.5f, false, 4, {}, {}), colours);
    const auto image = f.draw (10.0f);
    // Only the thumb line, 4 px wide around x = 10, is drawn.
    EXPECT_EQ (countOpaque (image, { 14, 0, 86, 20 }), 0);
    EXPECT_TRUE (pixelIs (image, 9, 10, juce::Colours::white, 0));
}

TEST (LinearSliderLook, DisabledSliderFadesThumbTrackAndUsesTheDisabledStyle)
{
    SliderFixture f (sliderSettings (0.0f, true), disabledInRed());
    f.slider.setEnabled (false);
    const auto image = f.draw (50.0f);
    // 0x33 is 51, a fifth of 255. The thumb covers x 48 to 51 and the fill ends at 50, so the
    // thumb has nothing beneath it at 51.
    EXPECT_EQ (image.getPixelAt (51, 10).getAlpha(), 0x33);  // thumb, right of the fill
    EXPECT_EQ (image.getPixelAt (30, 10).getAlpha(), 0x33);  // fill in the faded track colour
    EXPECT_TRUE (pixelIs (image, 30, 0, juce::Colours::red, 3));
}

TEST (LinearSliderLook, ConverterWritesTheValueText)
{
    struct Fixed : ValueConverter<std::string, double>
    {
        // This direction isn't needed here: it reports success and leaves the output as it is.
        bool convert (const std::string&, double&) override { return true; }
        bool convertBack (const double& v, std::string& out) override
        {
            // The cast drops the decimals, so the text is "7" and not "7.000000".
            out = std::to_string ((int) v);
            return true;
        }
    };
    SliderFixture f (sliderSettings());
    f.slider.setRange (0, 10);
    f.slider.setValue (7);
    f.slider.setTextValueSuffix (" x");
    f.laf.setValueToText (std::make_unique<Fixed>());
    // The converter runs as part of drawing and its text is stored in the settings, so a draw has
    // to come before the check. The image itself is not needed.
    f.draw (50.0f);
    // The slider's suffix is appended after conversion: "7" and " x".
    EXPECT_EQ (f.laf.getSettings().text, "7 x");
}
