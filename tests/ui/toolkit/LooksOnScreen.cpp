// Looks that depend on the window system: a combo box while the framework's own popup menu
// hangs open, and text editor outlines under the mouse. Run under xvfb-run (without a display
// the tests fail, saying so).
#include "OnScreenTest.h"
#include "ToolkitTestSupport.h"
#include "ui/toolkit/ComboBoxLookAndFeel.h"
#include "ui/toolkit/TextEditorLookAndFeels.h"
#include "ui/toolkit/TextEditorWithUnit.h"
#include "ui/toolkit/TvkLookAndFeel.h"

using namespace tevrak;
using namespace tevrak::testing;

namespace
{
const juce::Colour normalOutline (0xff666666), highlightedOutline (0xffa5a5a5);
const juce::Colour menuBackground (0xff204060);

enum class Arrow
{
    up,
    down
};

/** Which way the arrow beside the separator points: the weight of a triangle lies nearer its
    wide base than its apex, so its painted pixels (weighted by their coverage) have their centre
    above the middle of the rows they span when it points down. */
Arrow arrowDirection (const juce::Image& box, juce::Colour colour)
{
    const int height = box.getHeight(), arrowX = box.getWidth() - (int) ((height - 1) * 0.8);
    double weight = 0.0, weightedY = 0.0;
    int top = height, bottom = -1;
    for (int y = 2; y < height - 2; ++y)
        for (int x = arrowX + 2; x < box.getWidth() - 2; ++x)
        {
            const auto p = box.getPixelAt (x, y);
            if (p.getAlpha() == 0 || ! near (p.withAlpha ((juce::uint8) 255), colour, 8))
                continue;
            weight += p.getAlpha();
            weightedY += p.getAlpha() * y;
            top = juce::jmin (top, y);
            bottom = juce::jmax (bottom, y);
        }
    EXPECT_GT (weight, 0.0) << "no arrow drawn";
    return weightedY / weight < (top + bottom) / 2.0 ? Arrow::down : Arrow::up;
}
} // namespace

class ComboBoxOnScreen : public OnScreenTest
{
protected:
    ComboBoxOnScreen() : OnScreenTest ("plug-in window", { 100, 100, 300, 200 }) {}

    void fillWindow() override
    {
        laf = std::make_unique<ComboBoxLookAndFeel> (ConfigurationStack(), &box, 0, juce::BorderSize<int> (1, 5, 1, 5));
        laf->setFont (juce::Font ("Roboto", "Regular", 14.0f));
        box.setLookAndFeel (laf.get());
        box.addItemList ({ "23.976 fps", "24 fps", "25 fps" }, 1);
        box.setSelectedId (2, juce::dontSendNotification);
        box.setColour (juce::PopupMenu::backgroundColourId, menuBackground);
        box.setBounds (20, 20, 160, 23);
        window->addAndMakeVisible (box);
        dispatch (40);
    }

    void TearDown() override
    {
        box.hidePopup();
        dispatch (40);
        box.setLookAndFeel (nullptr);
        if (window != nullptr)
            closeWindow (40);
    }

    /** Opens the box's popup as a click does and returns the framework's menu window. The menu
        window is made and shown within the call; no message is dispatched before the pictures
        are taken, because the menu's timer closes it when no window of the process has the
        keyboard focus, which under a bare X server depends on timing. */
    juce::Component* openMenu()
    {
        box.showPopup();
        return juce::ModalComponentManager::getInstance()->getModalComponent (0);
    }

    /** Opens the menu and checks that box and menu form one piece: the box's corners towards the
        menu are square and its arrow points at the menu; the menu's outline is open towards the
        box and closed at its far end. */
    void expectJoinedToItsMenu (bool menuAbove)
    {
        auto* menu = openMenu();
        ASSERT_NE (menu, nullptr);
        ASSERT_TRUE (box.isPopupActive());
        EXPECT_EQ (menu->getName(), "menu");  // the framework's menu window carries the name the look looks for
        if (menuAbove)
            ASSERT_LE (menu->getScreenBounds().getBottom(), box.getScreenY() + 1);
        else
            ASSERT_GE (menu->getScreenY(), box.getScreenBounds().getBottom() - 1);
        EXPECT_EQ (laf->getPopupMenuPosition(), menuAbove ? ComboBoxLookAndFeel::popupAbove : ComboBoxLookAndFeel::popupBelow);

        const auto open = snapshotOf (box);
        const int joinedRow = menuAbove ? 0 : 22, farRow = menuAbove ? 22 : 0;
        EXPECT_EQ (arrowDirection (open, highlightedOutline), menuAbove ? Arrow::down : Arrow::up);
        EXPECT_TRUE (pixelIs (open, 0, joinedRow, highlightedOutline, 3));  // open: highlighted
        EXPECT_TRUE (pixelIs (open, 159, joinedRow, highlightedOutline, 3));
        EXPECT_LT (open.getPixelAt (0, farRow).getAlpha(), 0x80);
        EXPECT_LT (open.getPixelAt (159, farRow).getAlpha(), 0x80);

        const auto picture = snapshotOf (*menu);
        const int w = picture.getWidth(), h = picture.getHeight();
        const int towardsBox = menuAbove ? h - 1 : 0, farEnd = menuAbove ? 0 : h - 1;
        EXPECT_TRUE (pixelIs (picture, w / 2, towardsBox, menuBackground, 3));
        EXPECT_TRUE (pixelIs (picture, w / 2, farEnd, highlightedOutline, 3));
        for (const int y : { towardsBox, h / 2 })  // the sides continue the box's, straight up to the window's edge
        {
            EXPECT_TRUE (pixelIs (picture, 0, y, highlightedOutline, 3));
            EXPECT_TRUE (pixelIs (picture, w - 1, y, highlightedOutline, 3));
        }
    }

    juce::ComboBox box;
    std::unique_ptr<ComboBoxLookAndFeel> laf;
};

TEST_F (ComboBoxOnScreen, ClosedBoxHasItsOwnCornersAndTheArrowPointsDown)
{
    const auto closed = snapshotOf (box);
    EXPECT_EQ (arrowDirection (closed, normalOutline), Arrow::down);
    for (auto [x, y] : { std::pair { 0, 0 }, { 159, 0 }, { 0, 22 }, { 159, 22 } })
        EXPECT_LT (closed.getPixelAt (x, y).getAlpha(), 0x80) << x << "," << y;  // four rounded corners
}

TEST_F (ComboBoxOnScreen, MenuBelowJoinsTheBoxAndTheArrowPointsUp) { expectJoinedToItsMenu (false); }

TEST_F (ComboBoxOnScreen, MenuAboveJoinsTheBoxAndTheArrowPointsDown)
{
    // No room below: the window sits at the bottom of the screen.
    const auto screen = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
    window->setTopLeftPosition (100, screen.getBottom() - 50);
    dispatch (40);
    expectJoinedToItsMenu (true);
}

TEST_F (ComboBoxOnScreen, ADialogOverTheOpenMenuLeavesTheBoxItsOwnCorners)
{
    auto* menu = openMenu();
    ASSERT_NE (menu, nullptr);
    juce::Component dialog ("dialog");
    window->addChildComponent (dialog);
    dialog.enterModalState (false);
    EXPECT_EQ (laf->getPopupMenuPosition(), ComboBoxLookAndFeel::noPopup);
    const auto image = snapshotOf (box);
    EXPECT_EQ (arrowDirection (image, highlightedOutline), Arrow::down);
    EXPECT_LT (image.getPixelAt (0, 22).getAlpha(), 0x80);
    dialog.exitModalState (0);
    window->removeChildComponent (&dialog);
}

//==============================================================================
class TextEditorsOnScreen : public OnScreenTest
{
protected:
    TextEditorsOnScreen() : OnScreenTest ("plug-in window", { 100, 100, 300, 200 }) {}

    void fillWindow() override
    {
        plain.setLookAndFeel (&baseLook);
        factor.setLookAndFeel (&factorLook);
        field.setLookAndFeel (&fieldLook);
        plain.setBounds (20, 20, 120, 24);
        factor.setBounds (20, 60, 120, 24);
        field.setBounds (20, 100, 160, 24);
        for (auto* c : { (juce::Component*) &plain, (juce::Component*) &factor, (juce::Component*) &field })
            window->addAndMakeVisible (c);
        moveMouseTo (window->getScreenBounds().getBottomRight() + juce::Point<int> (50, 50));
    }

    void TearDown() override
    {
        for (auto* c : { (juce::Component*) &plain, (juce::Component*) &factor, (juce::Component*) &field })
            c->setLookAndFeel (nullptr);
        if (window != nullptr)
            closeWindow (40);
    }

    /** The colour of the editor's top outline, in the middle of its width. */
    static juce::Colour topOutline (juce::TextEditor& editor) { return snapshotOf (editor).getPixelAt (editor.getWidth() / 2, 0); }

    void hover (juce::Component& c) { moveMouseTo (c.localPointToGlobal (c.getLocalBounds().getCentre())); }

    tvkLookAndFeel baseLook;
    TextEditorLookAndFeel factorLook { ConfigurationStack(), "x" };
    TextEditorWithUnitLookAndFeel fieldLook { ConfigurationStack() };
    juce::TextEditor plain, factor;
    TextEditorWithUnit field;
};

TEST_F (TextEditorsOnScreen, OutlinesAreHighlightedUnderTheMouse)
{
    auto& fieldEditor = field.getTextEditor();
    for (auto* editor : { &plain, &factor, &fieldEditor })
        EXPECT_TRUE (near (topOutline (*editor), normalOutline, 4)) << editor->getScreenBounds().toString();

    for (auto* hovered : { &plain, &factor, &fieldEditor })
    {
        hover (*hovered);
        ASSERT_TRUE (hovered->isMouseOver (true));
        for (auto* editor : { &plain, &factor, &fieldEditor })
            EXPECT_TRUE (near (topOutline (*editor), editor == hovered ? highlightedOutline : normalOutline, 4))
                << "hovering " << hovered->getScreenBounds().toString() << ", editor " << editor->getScreenBounds().toString();
    }
}

TEST_F (TextEditorsOnScreen, ADisabledValueFieldIsNotHighlighted)
{
    field.setEnabled (false);
    hover (field.getTextEditor());
    ASSERT_TRUE (field.getTextEditor().isMouseOver (true));
    EXPECT_TRUE (near (topOutline (field.getTextEditor()), normalOutline, 4));

    factor.setEnabled (false);  // the factor editor keeps its hover look when disabled
    hover (factor);
    EXPECT_TRUE (near (topOutline (factor), highlightedOutline, 4));
}
