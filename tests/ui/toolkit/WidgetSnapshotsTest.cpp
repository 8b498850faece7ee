// Every widget look in its states, drawn at twice the size onto sheets that are compared with
// checked-in reference pictures (tests/ui/toolkit/snapshots). A look that changes on purpose
// gets new references: run this test with PLV_UPDATE_SNAPSHOTS=1. On a mismatch the picture drawn
// and a difference map are written into widget-snapshots/ in the working folder for review.
#include "ToolkitTestSupport.h"
#include "ui/toolkit/ButtonLookAndFeels.h"
#include "ui/toolkit/ComboBoxLookAndFeel.h"
#include "ui/toolkit/DisplayedDate.h"
#include "ui/toolkit/LinearSliderLookAndFeel.h"
#include "ui/toolkit/OwnedLookAndFeel.h"
#include "ui/toolkit/PanelPainting.h"
#include "ui/toolkit/ProductInformationLookAndFeel.h"
#include "ui/toolkit/TextEditorLookAndFeels.h"
#include "ui/toolkit/TextEditorWithUnit.h"
#include "ui/toolkit/ToolkitPictures.h"

using namespace tevrak;
using namespace tevrak::testing;

namespace
{
// Both the picture size and the drawing transform use this factor. Changing it alters the size of
// every sheet, so the bounds check in compareWithReference rejects the old references until new
// ones are taken.
constexpr int scale = 2;

/** A sheet of labelled cells on the window background, drawn at twice the size. */
class Sheet
{
public:
    // Each cell takes 20 units more than its width and 30 more than its height, for margins and
    // the caption. A sheet of 4 by 2 cells of 80 by 24 is 4 * 100 * 2 = 800 pixels wide and 2 * 54
    // * 2 = 216 high.
    Sheet (int columns, int rows, int cellWidth, int cellHeight)
        : cellW (cellWidth), cellH (cellHeight), cols (columns),
          image (juce::Image::ARGB, columns * (cellWidth + 20) * scale, rows * (cellHeight + 30) * scale, true),
          g (image)
    {
        g.fillAll (juce::Colour (Palette::windowBackground));
        // From here on all drawing uses unscaled units, so the cells and the looks work with their
        // normal sizes and know nothing of the doubling.
        g.addTransform (juce::AffineTransform::scale ((float) scale));
    }

    // Indices run along the rows from the top left. The paint function is called before this
    // returns, so a test can capture its widget by reference, draw one state, change the widget
    // and draw the next cell.
    void cell (int index, const juce::String& caption, const std::function<void (juce::Graphics&)>& paint)
    {
        // With 4 columns and cells of 80 by 24, index 5 is column 1 of row 1: x = 1 * 100 + 10 =
        // 110 and y = 1 * 54 + 8 = 62.
        const int x = (index % cols) * (cellW + 20) + 10, y = (index / cols) * (cellH + 30) + 8;
        // Puts back the origin, clip, font and colour when the cell is done. Without it the origin
        // set below would add up from cell to cell.
        juce::Graphics::ScopedSaveState state (g);
        g.setColour (juce::Colour (Palette::greyText));
        g.setFont (juce::Font ("Roboto", "Regular", 11.0f));
        g.drawText (caption, x, y, cellW + 10, 14, juce::Justification::left, true);
        // The painter sees its cell's top left corner as 0, 0, just below the 14 units of the
        // caption.
        g.setOrigin (x, y + 16);
        // Cuts off whatever a look paints outside its cell, so it can't spill into a neighbour or
        // over a caption. Overdraw of that kind therefore doesn't show in the pictures.
        g.reduceClipRegion (0, 0, cellW, cellH);
        paint (g);
    }

    /** Paints the component at the sheet's scale, so that its edges are as sharp as those of the
        looks drawn directly, starting with the font of a fresh context as a window's paint does. */
    void component (int index, const juce::String& caption, juce::Component& c)
    {
        cell (index, caption, [&] (juce::Graphics& cg) {
            cg.setFont (juce::Font());
            c.paintEntireComponent (cg, false);
        });
    }

    /** Compares the sheet with its reference picture. The pictures come out bit for bit the same
        in the Release and the sanitizer builds; a channel may still differ by up to 4, and at most
        1 pixel in 20000 by more. The shading bands are faint (a band 2 pixels shallower moves
        its pixels by about 7), so a looser tolerance would let a wrong band depth or colour pass.
        Another FreeType release may move text edges by more: then take new references and
        review the difference maps. */
    void compareWithReference (const juce::String& name) const
    {
        const auto reference = juce::File (PLV_WIDGET_SNAPSHOTS_DIR).getChildFile (name + ".png");
        // Only the exact value "1" switches to writing. In that mode nothing is compared, so a
        // test then fails only if a file can't be written.
        if (juce::SystemStats::getEnvironmentVariable ("PLV_UPDATE_SNAPSHOTS", {}) == "1")
        {
            writePng (image, reference);
            return;
        }
        const auto expected = juce::ImageFileFormat::loadFrom (reference);
        // A missing or unreadable file gives an invalid image. The fatal assertions here leave
        // only this function, not the test that called it, so the clean-up that tests do after the
        // comparison still runs.
        ASSERT_TRUE (expected.isValid()) << "no reference picture " << reference.getFullPathName();
        ASSERT_EQ (expected.getBounds(), image.getBounds()) << name;

        // Starts out fully transparent, so the map shows nothing but the red pixels that are
        // beyond the tolerance.
        juce::Image difference (juce::Image::ARGB, image.getWidth(), image.getHeight(), true);
        int beyond = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (! near (image.getPixelAt (x, y), expected.getPixelAt (x, y), 4))
                {
                    ++beyond;
                    difference.setPixelAt (x, y, juce::Colours::red);
                }
        // Whole-number division rounds down: the 800 by 216 button sheet has 172800 pixels and may
        // have 8 beyond the tolerance. A sheet of fewer than 20000 pixels may have none.
        const int allowed = image.getWidth() * image.getHeight() / 20000;
        // Not a fatal assertion, because the pictures for review still have to be written after a
        // failure.
        EXPECT_LE (beyond, allowed) << name << ": " << beyond << " pixels differ from " << reference.getFullPathName();
        if (beyond > allowed)
        {
            const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile ("widget-snapshots");
            writePng (image, folder.getChildFile (name + ".png"));
            writePng (difference, folder.getChildFile (name + "-difference.png"));
        }
    }

    // Returns void because googletest's fatal assertions can only be used in functions that do.
    static void writePng (const juce::Image& picture, const juce::File& file)
    {
        file.getParentDirectory().createDirectory();
        // juce::FileOutputStream opens an existing file at its end, so without this the new
        // picture would be appended to the old one.
        file.deleteFile();
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk()) << file.getFullPathName();
        juce::PNGImageFormat png;
        ASSERT_TRUE (png.writeImageToStream (picture, out));
    }

private:
    int cellW, cellH, cols;
    // Must stay declared before the graphics context, which is built from it: members are
    // initialised in the order of their declaration.
    juce::Image image;
    juce::Graphics g;
};

ConfigurationStack editorStack() { return ConfigurationStack (editorStyleColours()); }

// Calls the look's two drawing methods directly, with the text over the background. Hover and
// press are passed as arguments, so no mouse is needed; toggle state, enablement and connected
// edges can reach the look only through the button itself.
void drawTextButton (juce::Graphics& g, juce::LookAndFeel& laf, juce::TextButton& b, bool highlighted, bool down)
{
    laf.drawButtonBackground (g, b, b.findColour (juce::TextButton::buttonColourId), highlighted, down);
    laf.drawButtonText (g, b, highlighted, down);
}
} // namespace

// Googletest makes a new fixture for each test and builds its members before SetUp, so the fixed
// date already holds when the shared look is fetched, and it lasts until after TearDown.
// juce::Time counts months from 0, which makes 11 December.
class WidgetSnapshots : public ::testing::Test
{
protected:
    // The about box shows the date, fixed when the look-and-feel is made: the reference
    // pictures were taken on 14 December 2026.
    const ScopedDisplayedDate referenceDay { juce::Time (2026, 11, 14, 12, 0) };

    // Components without a look of their own fall back to this default, also when their colours
    // are looked up.
    void SetUp() override { juce::LookAndFeel::setDefaultLookAndFeel (&getSharedLookAndFeel()); }
    // Runs after the test body has ended, when the widgets local to it are gone.
    void TearDown() override { releaseSharedLookAndFeel(); }
};

TEST_F (WidgetSnapshots, Buttons)
{
    ButtonLookAndFeel laf { editorStack(), true };
    // One button serves all the cells, so each state has to be undone before the next one that
    // shouldn't include it.
    juce::TextButton button ("Mode");
    button.setSize (80, 24);
    button.setColour (juce::TextButton::textColourOffId, juce::Colour (Palette::brightText));
    Sheet sheet (4, 2, 80, 24);
    sheet.cell (0, "normal", [&] (juce::Graphics& g) { drawTextButton (g, laf, button, false, false); });
    sheet.cell (1, "highlighted", [&] (juce::Graphics& g) { drawTextButton (g, laf, button, true, false); });
    // Pressed with the toggle state still off, to keep this look apart from the toggled one in the
    // next cell.
    sheet.cell (2, "pressed, not on", [&] (juce::Graphics& g) { drawTextButton (g, laf, button, true, true); });
    button.setToggleState (true, juce::dontSendNotification);
    sheet.cell (3, "toggled on", [&] (juce::Graphics& g) { drawTextButton (g, laf, button, false, false); });
    button.setToggleState (false, juce::dontSendNotification);
    button.setConnectedEdges (juce::Button::ConnectedOnRight);
    sheet.cell (4, "connected right", [&] (juce::Graphics& g) { drawTextButton (g, laf, button, false, false); });
    button.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    sheet.cell (5, "connected both", [&] (juce::Graphics& g) { drawTextButton (g, laf, button, false, false); });
    button.setConnectedEdges (juce::Button::ConnectedOnLeft);
    sheet.cell (6, "connected left", [&] (juce::Graphics& g) { drawTextButton (g, laf, button, false, false); });
    // Clears the joined edges again, so that the last cell shows a disabled button standing alone.
    button.setConnectedEdges (0);
    button.setEnabled (false);
    sheet.cell (7, "disabled", [&] (juce::Graphics& g) { drawTextButton (g, laf, button, false, false); });
    sheet.compareWithReference ("button");
}

TEST_F (WidgetSnapshots, ToggleButtons)
{
    ToggleButtonLookAndFeel laf { editorStack(), "on", "off" };
    juce::ToggleButton toggle;
    toggle.setSize (60, 24);
    toggle.setColour (juce::ToggleButton::textColourId, juce::Colour (Palette::brightText));
    Sheet sheet (4, 1, 60, 24);
    sheet.cell (0, "off", [&] (juce::Graphics& g) { laf.drawToggleButton (g, toggle, false, false); });
    sheet.cell (1, "off, hover", [&] (juce::Graphics& g) { laf.drawToggleButton (g, toggle, true, false); });
    toggle.setToggleState (true, juce::dontSendNotification);
    sheet.cell (2, "on", [&] (juce::Graphics& g) { laf.drawToggleButton (g, toggle, false, false); });
    // The toggle state is left on, so this cell shows a button that is both on and disabled.
    toggle.setEnabled (false);
    sheet.cell (3, "on, disabled", [&] (juce::Graphics& g) { laf.drawToggleButton (g, toggle, false, false); });
    sheet.compareWithReference ("toggle-button");
}

TEST_F (WidgetSnapshots, TextEditors)
{
    // Cell 2 stays empty: the factor editor has the first row and the field with a unit starts the
    // second.
    Sheet sheet (3, 2, 120, 24);
    TextEditorLookAndFeel factorLook { editorStack(), "x" };
    juce::TextEditor factor;
    factor.setLookAndFeel (&factorLook);
    factor.setIndents (16, 4);
    factor.setColour (juce::TextEditor::textColourId, juce::Colour (Palette::labelText));
    factor.setText ("1.250");
    factor.setSize (120, 24);
    sheet.component (0, "factor with unit text", factor);
    factor.setEnabled (false);
    sheet.component (1, "disabled", factor);
    factor.setLookAndFeel (nullptr);

    // Held by pointer so that it can be destroyed before the message loop runs at the end of the
    // test.
    auto field = std::make_unique<TextEditorWithUnit>();
    setOwnedLookAndFeel (*field, std::make_unique<TextEditorWithUnitLookAndFeel> (editorStack()));
    for (auto* unit : { "bpm", "fps", "time" })
        field->getUnitSelector().addItem (unit);
    field->getTextEditor().setColour (juce::TextEditor::textColourId, juce::Colour (Palette::labelText));
    field->getTextEditor().setText ("120.00");
    field->getUnitSelector().setColour (juce::TextButton::textColourOffId, juce::Colour (Palette::brightText));
    field->setSize (120, 24);
    sheet.component (3, "value with unit (auto width)", *field);
    field->setFixedUnitWidth();
    field->getUnitSelector().setSelectedItem (2);
    // The size hasn't changed, so setting it again wouldn't trigger a new layout. This call lays
    // out the field with the fixed unit width and the newly selected unit.
    field->resized();
    sheet.component (4, "fixed unit width, third unit", *field);
    field->setEnabled (false);
    sheet.component (5, "disabled", *field);
    sheet.compareWithReference ("text-editor");
    field.reset();
    // Delivers messages that are still queued after the field has gone, while the fixture and its
    // shared look are still in place.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
}

TEST_F (WidgetSnapshots, ComboBoxAndPopup)
{
    juce::ComboBox box;
    ComboBoxLookAndFeel laf { editorStack(), &box, 0, juce::BorderSize<int> (1, 5, 1, 5) };
    laf.setFont (juce::Font ("Roboto", "Regular", 14.0f));
    box.setLookAndFeel (&laf);
    box.addItemList ({ "23.976 fps", "24 fps", "25 fps", "29.97 fps" }, 1);
    // Item ids start at 1 here, so 3 selects "25 fps".
    box.setSelectedId (3, juce::dontSendNotification);
    // The popup colours are set on the box itself; the popup cell further down looks up its
    // background there.
    box.setColour (juce::PopupMenu::backgroundColourId, juce::Colour (Palette::windowBackground));
    box.setColour (juce::PopupMenu::textColourId, juce::Colour (Palette::greyText));
    box.setColour (juce::PopupMenu::highlightedTextColourId, juce::Colour (Palette::brightText));
    box.setColour (juce::PopupMenu::highlightedBackgroundColourId, juce::Colour (0xff4a4a4a));
    box.setSize (120, 23);

    Sheet sheet (3, 2, 120, 90);
    sheet.component (0, "closed", box);
    box.setEnabled (false);
    sheet.component (1, "disabled", box);
    {
        // Opened by a press; the menu window is a modal component named "menu" below the box.
        struct OpenableBox : juce::ComboBox
        {
            // Keeps the press from opening a real menu window, while the combo box still counts
            // its popup as active.
            void showPopup() override {}
        } open;
        juce::Component window, menu ("menu");
        window.setBounds (0, 0, 200, 200);
        window.addAndMakeVisible (open);
        window.addChildComponent (menu);
        open.setBounds (0, 0, 120, 23);
        menu.setBounds (0, 23, 120, 90);
        ComboBoxLookAndFeel openLook { editorStack(), &open, 0, juce::BorderSize<int> (1, 5, 1, 5) };
        openLook.setFont (juce::Font ("Roboto", "Regular", 14.0f));
        open.setLookAndFeel (&openLook);
        open.addItemList ({ "23.976 fps", "24 fps" }, 1);
        open.setSelectedId (2, juce::dontSendNotification);
        // The press must carry no modifiers and name the box as its event component, or
        // juce::ComboBox wouldn't mark its popup as active.
        open.mouseDown (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), { 5.0f, 5.0f }, {}, 0.0f, 0.0f, 0.0f,
                                          0.0f, 0.0f, &open, &open, juce::Time::getCurrentTime(), { 5.0f, 5.0f },
                                          juce::Time::getCurrentTime(), 1, false));
        // Stops the repeated drag events that the combo box starts on a press.
        juce::Desktop::getInstance().beginDragAutoRepeat (0);
        // The combo box calls showPopup through a message. Running the loop gets that call over
        // with before the cell is drawn.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        // Shows the hidden menu component and makes it modal without taking the keyboard focus.
        // The box has to be drawn between this call and exitModalState.
        menu.enterModalState (false);
        sheet.component (2, "open below: box", open);
        menu.exitModalState (0);
        open.hidePopup();
        // The look was declared after the box and so is destroyed first; the box must let go of it
        // before that.
        open.setLookAndFeel (nullptr);
    }
    sheet.cell (3, "popup items", [&] (juce::Graphics& g) {
        // The outline is 88 high for four rows of 22, which start at 0, 22, 44 and 66.
        const auto outline = laf.makePopupOutline (120, 88, 1);
        g.setColour (box.findColour (juce::PopupMenu::backgroundColourId));
        g.fillPath (outline);
        laf.drawPathInBox (g, outline, false, true, true);
        g.setFont (juce::Font ("Roboto", "Regular", 14.0f));
        // The flags after the area are separator, active, highlighted, ticked and submenu. The
        // second row is the highlighted one and the third the ticked one.
        laf.drawPopupMenuItem (g, { 0, 0, 120, 22 }, false, true, false, false, false, "23.976 fps", {}, nullptr, nullptr);
        laf.drawPopupMenuItem (g, { 0, 22, 120, 22 }, false, true, true, false, false, "24 fps", {}, nullptr, nullptr);
        laf.drawPopupMenuItem (g, { 0, 44, 120, 22 }, false, true, false, true, false, "25 fps (ticked)", {}, nullptr, nullptr);
        laf.drawPopupMenuItem (g, { 0, 66, 120, 22 }, false, true, false, false, false, "29.97 fps", {}, nullptr, nullptr);
    });
    auto& base = getSharedLookAndFeel();
    sheet.cell (4, "base popup menu", [&] (juce::Graphics& g) {
        base.drawPopupMenuBackground (g, 120, 90);
        g.setFont (juce::Font ("Roboto", "Regular", 14.0f));
        // Each item paints in its own component, at its own origin.
        const auto item = [&] (int y, int h, bool separator, bool highlighted, const juce::String& text) {
            juce::Graphics::ScopedSaveState state (g);
            g.setOrigin (0, y);
            base.drawPopupMenuItem (g, { 0, 0, 120, h }, separator, true, highlighted, false, false, text, {}, nullptr, nullptr);
        };
        item (4, 24, false, false, "Open");
        item (28, 20, true, false, {});
        item (48, 24, false, true, "Highlighted");
    });
    sheet.compareWithReference ("combo-box");
    // The look is destroyed before the box, which was declared first, so it has to be detached
    // here.
    box.setLookAndFeel (nullptr);
}

TEST_F (WidgetSnapshots, LinearSliders)
{
    const auto left = Pictures::load (Pictures::Id::sliderLeftEnd), right = Pictures::load (Pictures::Id::sliderRightEnd);
    Sheet sheet (2, 2, 200, 24);
    // Builds a new slider and look for each cell, so no state carries over from one cell to the
    // next.
    const auto add = [&] (int index, const juce::String& caption, const LinearSliderLookAndFeel::Settings& settings,
                          double value, bool enabled) {
        juce::Slider slider (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
        LinearSliderLookAndFeel laf { editorStack(), settings };
        slider.setLookAndFeel (&laf);
        slider.setColour (juce::Slider::trackColourId, juce::Colour (0xff5f87a8));
        slider.setColour (juce::Slider::thumbColourId, juce::Colour (Palette::brightText));
        slider.setColour (juce::Slider::textBoxTextColourId, juce::Colour (Palette::brightText));
        slider.setRange (0.0, 1.0);
        // Set after the range, because a slider limits its value to the range in force at that
        // moment.
        slider.setValue (value);
        slider.setEnabled (enabled);
        slider.setSize (200, 24);
        sheet.component (index, caption, slider);
        // The look goes out of scope before the slider does, so the slider must not still refer to
        // it.
        slider.setLookAndFeel (nullptr);
    };
    add (0, "editor factor slider", { {}, false, 0.5f, false, 4, left, right }, 0.3, true);
    add (1, "disabled", { {}, false, 0.5f, false, 4, left, right }, 0.3, false);
    add (2, "fill from the origin, text", { "-3 st", true, 0.5f, true, 4, left, right }, 0.3, true);
    // Differs from the cell before only in text and value: 0.3 lies below the 0.5f in the settings
    // and 0.8 above it, so both sides are covered.
    add (3, "fill to the right", { "+7 st", true, 0.5f, true, 4, left, right }, 0.8, true);
    sheet.compareWithReference ("linear-slider");
}

TEST_F (WidgetSnapshots, FooterButtons)
{
    ProductInformationLookAndFeel laf { editorStack() };
    juce::TextButton button;
    button.setSize (30, 30);
    Sheet sheet (5, 1, 30, 30);
    sheet.cell (0, "alone", [&] (juce::Graphics& g) { laf.drawButtonBackground (g, button, {}, false, false); });
    // Stays set for the rest of the sheet, so the hover, on and disabled cells all show a joined
    // button.
    button.setConnectedEdges (juce::Button::ConnectedOnLeft);
    sheet.cell (1, "joined", [&] (juce::Graphics& g) { laf.drawButtonBackground (g, button, {}, false, false); });
    sheet.cell (2, "hover", [&] (juce::Graphics& g) { laf.drawButtonBackground (g, button, {}, true, false); });
    button.setToggleState (true, juce::dontSendNotification);
    sheet.cell (3, "on", [&] (juce::Graphics& g) { laf.drawButtonBackground (g, button, {}, false, false); });
    button.setToggleState (false, juce::dontSendNotification);
    button.setEnabled (false);
    sheet.cell (4, "disabled", [&] (juce::Graphics& g) { laf.drawButtonBackground (g, button, {}, false, false); });
    sheet.compareWithReference ("footer-buttons");
}

TEST_F (WidgetSnapshots, DialogHeadersAndAboutBackground)
{
    auto& laf = getSharedLookAndFeel();
    Sheet headers (2, 2, 260, 70);
    const char* titles[] = { "Information", "Warning", "Error", "Untyped" };
    // The number picks the title and is also passed to the look as the dialog type, so titles
    // needs an entry for each value the loop reaches.
    for (int type = 0; type < 4; ++type)
        headers.cell (type, "dialog type " + juce::String (type), [&] (juce::Graphics& g) {
            fillPanelBackground (g, 260, 70);
            drawPanelOutline (g, 260, 70);
            laf.drawDialogHeader (g, type, 260, 70, makeTitleAttributedText (titles[type], "The file could not be Opened"));
        });
    // A mismatch here doesn't end the test, so the about box is still drawn and compared.
    headers.compareWithReference ("dialog-header");

    ImageSet pictures;
    pictures.addImage (Pictures::load (Pictures::Id::productPanel));
    pictures.addImage (Pictures::load (Pictures::Id::productWave));
    // The pictures have to be handed to the shared look before the background is drawn below.
    laf.setBackgroundImages (pictures);
    KessaBackgroundComponent background (makeTitleText ("About", "pliventaAAX"));
    background.setSize (300, 300);
    Sheet about (1, 1, 300, 300);
    about.cell (0, "about box background", [&] (juce::Graphics& g) {
        fillPanelBackground (g, 300, 300);
        drawPanelOutline (g, 300, 300);
        laf.drawKessaBackground (g, background, true);
    });
    about.compareWithReference ("about-background");
}
