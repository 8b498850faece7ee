/*
 * Checks the combo box, its popup and their look and feel without needing a window on the screen.
 * The fixture makes the popup itself, enters it into modal state and calls its handlers directly,
 * where a real click or key would reach them through the window system. A handler changes the
 * box's items and tells its listeners during the call, but the popup's result arrives through a
 * modal callback, so the message loop must run before it is read. That result is the index to
 * select, or -1 to select nothing new. Further tests compare painted pixels and let a listener
 * delete the box in the middle of a notification.
 */
#include "RecordingComboListener.h"
#include "ToolkitTestSupport.h"
#include "ui/toolkit/EditableComboBox.h"
#include "ui/toolkit/EditableComboBoxLookAndFeel.h"

#include <functional>
#include <utility>

using namespace tevrak;
using namespace tevrak::testing;

namespace
{
void dispatchPending (int ms = 20) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }

/** A combo box with three items and its popup, modal but not on the desktop. */
struct PopupFixture : ::testing::Test
{
    PopupFixture()
    {
        // Height 23 goes with the row height of 21 that the tests expect.
        box.setSize (120, 23);
        box.setLookAndFeel (&laf);
        box.addItemList ({ "one", "two", "three" }, 1);
        box.addListener (&listener);
    }

    ~PopupFixture() override
    {
        // The popup was built on the box, so it goes first. Running the loop then delivers a modal
        // callback that is still due while the fixture it writes to exists. The box drops the look
        // and feel last of all, because members are destroyed in reverse order and laf goes before
        // box.
        popup.reset();
        dispatchPending();
        box.setLookAndFeel (nullptr);
    }

    // Replaces an earlier popup but leaves result alone, so a test that opens a second one sets
    // result back to -99 itself.
    EditablePopupMenu& open()
    {
        popup = std::make_unique<EditablePopupMenu> (box);
        popup->setLookAndFeel (&laf);
        popup->setSize (120, 100);
        // The last argument keeps JUCE from deleting the popup when it is dismissed; the
        // unique_ptr stays its owner.
        popup->enterModalState (false, juce::ModalCallbackFunction::create ([this] (int r) { result = r; }), false);
        return *popup;
    }

    // The modal callback runs from the message loop and not inside the call that closes the popup.
    // While the popup is still open this returns the value set before, -99.
    int closedWith()
    {
        dispatchPending();
        return result;
    }

    // Joins text and id, as in "one#1", so one comparison covers the order of the items and their
    // numbering.
    juce::StringArray itemTexts() const
    {
        juce::StringArray texts;
        for (int i = 0; i < box.getNumItems(); ++i)
            texts.add (box.getItemText (i) + "#" + juce::String (box.getItemId (i)));
        return texts;
    }

    EditableComboBox box;
    // Takes the box's address, so box has to be declared before it.
    EditableComboBoxLookAndFeel laf { ConfigurationStack(), &box };
    RecordingComboListener listener;
    std::unique_ptr<EditablePopupMenu> popup;
    int result = -99;
};
} // namespace

TEST (EditableComboBox, PopupHeights)
{
    // A height of -1 is computed from the rows: 4 * 21 + 21 + 5 = 110, and with no items still 21
    // + 5 = 26. A given height has the box's height taken off, 200 - 23 = 177. When nothing is
    // left, as with 10 or 23, the result is 0 and not negative.
    struct Case { int popupHeight, items, itemHeight, boxHeight, expected; };
    for (auto c : { Case { -1, 4, 21, 23, 110 }, Case { -1, 0, 21, 23, 26 }, Case { 200, 4, 21, 23, 177 },
                    Case { 10, 4, 21, 23, 0 }, Case { 23, 9, 21, 23, 0 } })
        EXPECT_EQ (EditableComboBox::computePopupHeight (c.popupHeight, c.items, c.itemHeight, c.boxHeight), c.expected)
            << c.popupHeight << " " << c.items;
}

TEST_F (PopupFixture, ItemHeightAndRows)
{
    auto& menu = open();
    EXPECT_EQ (menu.getName(), "menu");
    EXPECT_EQ (menu.getItemHeight(), 21);
    EXPECT_EQ (menu.getButtonHeight(), 21);
    for (int i = 0; i < 3; ++i)
    {
        auto* row = menu.getItemRow (i);
        ASSERT_NE (row, nullptr);
        EXPECT_EQ (row->getHeight(), 21);
        // The rows' delete buttons stay hidden until the popup enters its deleting state.
        EXPECT_FALSE (row->getDeleteButton().isVisible());
    }
    // An index past the last row gives null, so callers can ask without knowing the count.
    EXPECT_EQ (menu.getItemRow (3), nullptr);
    // The action row at the bottom, the items above it.
    EXPECT_EQ (menu.getAddButton().getBottom(), 100);
    EXPECT_EQ (menu.getAddButton().getHeight(), 21);
    EXPECT_EQ (menu.getViewport().getY(), 3);
}

// popupClosed is the receiving end of the popup's result: -1 leaves the selection as it was, and
// another number is taken as an item index. Index 2 therefore selects id 3.
TEST_F (PopupFixture, ClosedPopupSelectsByIndexOrKeepsTheSelection)
{
    box.setSelectedItemIndex (1, juce::dontSendNotification);
    EditableComboBox::popupClosed (-1, &box);
    EXPECT_EQ (box.getSelectedItemIndex(), 1);
    EditableComboBox::popupClosed (2, &box);
    EXPECT_EQ (box.getSelectedId(), 3);
    EditableComboBox::popupClosed (7, &box);  // no such item: nothing selected
    EXPECT_EQ (box.getSelectedId(), 0);
    // A null box must be tolerated; the call passes by returning.
    EditableComboBox::popupClosed (0, nullptr);
}

TEST_F (PopupFixture, AddingByTypingAndReturn)
{
    auto& menu = open();
    menu.getAddButton().setToggleState (true, juce::dontSendNotification);  // as a click toggles it
    menu.buttonClicked (&menu.getAddButton());
    EXPECT_EQ (menu.getState(), EditablePopupMenu::adding);
    // The row for the new text counts as a fourth one beside the three items.
    EXPECT_EQ (menu.getItemsContainer().getHeight(), 4 * 21);

    // Return with nothing typed: the row stays, the state too.
    menu.textEditorReturnKeyPressed (menu.getNewItemEditor());
    EXPECT_EQ (menu.getState(), EditablePopupMenu::adding);
    // The editor is still a child of the rows' container, so the user can go on typing after an
    // empty Return.
    EXPECT_EQ (menu.getNewItemEditor().getParentComponent(), &menu.getItemsContainer());
    EXPECT_EQ (box.getNumItems(), 3);

    menu.getNewItemEditor().setText ("four");
    menu.textEditorReturnKeyPressed (menu.getNewItemEditor());
    EXPECT_EQ (itemTexts(), juce::StringArray ({ "one#1", "two#2", "three#3", "four#4" }));
    EXPECT_EQ (listener.log, juce::StringArray ({ "added four" }));
    // The popup closes with the index of the item just added, which is what popupClosed needs to
    // select it.
    EXPECT_EQ (closedWith(), 3);
}

TEST_F (PopupFixture, ListenersHearTheNewestFirstAndMayLeaveDuringACall)
{
    juce::StringArray calls;
    // A listener that runs one action during its first call. std::exchange empties onCall before
    // the action starts, so the function that runs is a local copy and a second notification would
    // not repeat it.
    struct Named : EditableComboBox::Listener
    {
        Named (const char* n, juce::StringArray& log) : name (n), calls (log) {}
        void itemAdded (EditableComboBox&, const juce::String&) override
        {
            calls.add (name);
            if (auto then = std::exchange (onCall, nullptr))
                then();
        }
        juce::String name;
        juce::StringArray& calls;
        std::function<void()> onCall;
    };
    // Added after the fixture's listener, so the expected order is newest, middle and then the
    // fixture's own.
    Named middle ("middle", calls), newest ("newest", calls);
    box.addListener (&middle);
    box.addListener (&newest);
    // The fixture's listener is the oldest: removed before its turn, it hears nothing, and
    // nobody hears the addition twice.
    newest.onCall = [this] { box.removeListener (&listener); };

    auto& menu = open();
    menu.getAddButton().setToggleState (true, juce::dontSendNotification);
    menu.buttonClicked (&menu.getAddButton());
    menu.getNewItemEditor().setText ("four");
    menu.textEditorReturnKeyPressed (menu.getNewItemEditor());
    EXPECT_EQ (calls, juce::StringArray ({ "newest", "middle" }));
    EXPECT_TRUE (listener.log.isEmpty());
    EXPECT_EQ (closedWith(), 3);
    // Both listeners are locals and die before the fixture's box, which must not be left with
    // pointers to them.
    box.removeListener (&middle);
    box.removeListener (&newest);
}

TEST_F (PopupFixture, CancellingTheNewRow)
{
    auto& menu = open();
    menu.getAddButton().setToggleState (true, juce::dontSendNotification);
    menu.buttonClicked (&menu.getAddButton());
    // The delete button is pressed while the new row is still open. The popup has to drop that row
    // and untoggle the add button by itself, so that two modes are never shown together.
    menu.getDeleteButton().setToggleState (true, juce::dontSendNotification);
    menu.buttonClicked (&menu.getDeleteButton());  // leaves adding for deleting
    EXPECT_EQ (menu.getState(), EditablePopupMenu::deleting);
    EXPECT_FALSE (menu.getAddButton().getToggleState());
    EXPECT_EQ (menu.getNewItemEditor().getParentComponent(), nullptr);
    // Back to three rows, without the one for typing.
    EXPECT_EQ (menu.getItemsContainer().getHeight(), 3 * 21);
    // The same button leaves the deleting state again. The test does not change the toggle before
    // this call, so the popup must decide by its own state.
    menu.buttonClicked (&menu.getDeleteButton());
    EXPECT_EQ (menu.getState(), EditablePopupMenu::normal);
    EXPECT_FALSE (menu.getItemRow (1)->getDeleteButton().isVisible());
}

TEST_F (PopupFixture, DeletingMapsTheSelection)
{
    // Selecting 2 and deleting 1 gives 1, because "three" moves up; deleting the selected item
    // gives -1; deleting an item behind the selection leaves its index at 0. The remaining texts
    // show that ids are numbered again from 1: "three" goes from id 3 to 2.
    struct Case { int selected, deleted, result; const char* remaining; };
    for (auto c : { Case { 2, 1, 1, "one#1 three#2" }, Case { 1, 1, -1, "one#1 three#2" }, Case { 0, 2, 0, "one#1 two#2" } })
    {
        // The round before removed and renumbered items, so the list is built anew, and the log
        // and result are reset with it.
        box.clear (juce::dontSendNotification);
        box.addItemList ({ "one", "two", "three" }, 1);
        box.setSelectedItemIndex (c.selected, juce::dontSendNotification);
        listener.log.clear();
        result = -99;

        auto& menu = open();
        menu.buttonClicked (&menu.getDeleteButton());
        EXPECT_EQ (menu.getState(), EditablePopupMenu::deleting);
        EXPECT_TRUE (menu.getItemRow (c.deleted)->getDeleteButton().isVisible());
        menu.getItemRow (c.deleted)->buttonClicked (&menu.getItemRow (c.deleted)->getDeleteButton());
        EXPECT_EQ (itemTexts().joinIntoString (" "), c.remaining);
        EXPECT_EQ (listener.log, juce::StringArray ({ "deleted " + juce::String (c.deleted) }));
        EXPECT_EQ (closedWith(), c.result) << c.selected << " " << c.deleted;
        EXPECT_EQ (box.getSelectedItemIndex(), -1);  // cleared; the owner selects from the result
        // The popup has rows for the old items; it goes before the next round rebuilds the list.
        popup.reset();
    }
}

TEST_F (PopupFixture, ProtectedRowsKeepTheirItemsAcrossDeletions)
{
    // Index 2 is "three".
    box.getProtectedItems().add (2);
    auto& menu = open();
    menu.beginDeleteItems();
    EXPECT_TRUE (menu.getItemRow (0)->getDeleteButton().isVisible());
    EXPECT_FALSE (menu.getItemRow (2)->isDeletable());
    EXPECT_FALSE (menu.getItemRow (2)->getDeleteButton().isVisible());
    // Removing an item in front of a protected one must lower the stored index, here from 2 to 1.
    // Otherwise the protection would pass to another item or point past the end of the list.
    menu.deleteItem (0);
    EXPECT_EQ (box.getProtectedItems(), juce::Array<int> ({ 1 }));  // "three" is still the protected one
    EXPECT_EQ (box.getItemText (1), "three");
    // No item was selected, so there is none to restore after the deletion.
    EXPECT_EQ (closedWith(), -1);
}

TEST_F (PopupFixture, KeysAndRowClicks)
{
    auto& menu = open();
    // The arrow keys and Return are consumed but do nothing in the normal state: after them the
    // popup is still open and result still -99. A letter is reported as unused.
    EXPECT_TRUE (menu.keyPressed (juce::KeyPress (juce::KeyPress::upKey)));
    EXPECT_TRUE (menu.keyPressed (juce::KeyPress (juce::KeyPress::downKey)));
    EXPECT_TRUE (menu.keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    EXPECT_FALSE (menu.keyPressed (juce::KeyPress ('a')));
    EXPECT_EQ (closedWith(), -99);
    EXPECT_TRUE (menu.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_EQ (closedWith(), -1);

    auto& again = open();
    // Set back after the first popup closed with -1, so the value read below can come only from
    // this one.
    result = -99;
    auto& label = again.getItemRow (1)->getLabel();
    // A single click that was not dragged, with the label as both the event's component and its
    // origin.
    const juce::MouseEvent click (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0.0f, 0.0f, 0.0f, 0.0f,
                                  0.0f, &label, &label, juce::Time::getCurrentTime(), {}, juce::Time::getCurrentTime(),
                                  1, false);
    label.mouseUp (click);
    EXPECT_EQ (closedWith(), 1);

    auto& third = open();
    result = -99;
    // The close command ends the popup like Escape, with -1.
    third.handleCommandMessage (EditablePopupMenu::closeCommandId);
    EXPECT_EQ (closedWith(), -1);
}

TEST_F (PopupFixture, ItemLabelsPaint)
{
    // Paints the row of the selected item, first in the normal and then in the deleting state. The
    // test asks just that something opaque appears, not which pixels.
    box.setSelectedItemIndex (1, juce::dontSendNotification);
    auto& menu = open();
    auto& label = menu.getItemRow (1)->getLabel();
    const auto image = snapshotOf (label);
    EXPECT_GT (countOpaque (image, image.getBounds()), 0);
    menu.beginDeleteItems();
    const auto deleting = snapshotOf (label);
    EXPECT_GT (countOpaque (deleting, deleting.getBounds()), 0);
}

TEST (EditableComboBoxLook, AdapterFallsBackToPlainDefaults)
{
    juce::DrawableButton button ("add", juce::DrawableButton::ImageOnButtonBackground);
    button.setSize (10, 10);
    // draw is a pointer to a member of LookAndFeelMethods, the colour is the one expected in the
    // middle of the button. Add is blue and delete red when toggled on, both grey when off; the
    // item delete button is red even while off.
    struct Case { EditableComboBox::DrawFunction draw; bool on; juce::uint32 colour; };
    for (auto c : { Case { &EditableComboBox::LookAndFeelMethods::drawAddButton, true, 0xff0000ffu },
                    Case { &EditableComboBox::LookAndFeelMethods::drawAddButton, false, 0xff808080u },
                    Case { &EditableComboBox::LookAndFeelMethods::drawDeleteButton, true, 0xffff0000u },
                    Case { &EditableComboBox::LookAndFeelMethods::drawDeleteButton, false, 0xff808080u },
                    Case { &EditableComboBox::LookAndFeelMethods::drawItemDeleteButton, false, 0xffff0000u } })
    {
        button.setToggleState (c.on, juce::dontSendNotification);
        tvkLookAndFeel plain;
        ButtonDrawableAdapter adapter (&button, c.draw);
        adapter.setLookAndFeel (&plain);
        const auto image = paintInto (10, 10, [&] (juce::Graphics& g) { adapter.paint (g); });
        EXPECT_TRUE (pixelIs (image, 5, 5, juce::Colour (c.colour), 0));
        adapter.setLookAndFeel (nullptr);
    }

    ButtonDrawableAdapter adapter (&button, &EditableComboBox::LookAndFeelMethods::drawAddButton);
    EXPECT_EQ (adapter.getDrawableBounds(), juce::Rectangle<float> (0, 0, 10, 10));
    EXPECT_TRUE (adapter.getOutlineAsPath().isEmpty());
    // A button with no width gives a 1 by 1 area instead of an empty one.
    button.setSize (0, 5);
    EXPECT_EQ (adapter.getDrawableBounds(), juce::Rectangle<float> (0, 0, 1, 1));
    // JUCE's DrawableButton keeps copies of the drawables it is given, so a copy must be an
    // adapter again or the button would lose its drawing.
    EXPECT_NE (dynamic_cast<ButtonDrawableAdapter*> (adapter.createCopy().get()), nullptr);

    juce::DrawableButton target ("t", juce::DrawableButton::ImageOnButtonBackground);
    setDrawableButtonImages (target, &EditableComboBox::LookAndFeelMethods::drawAddButton);
    EXPECT_NE (dynamic_cast<ButtonDrawableAdapter*> (target.getNormalImage()), nullptr);
    // Both backgrounds are fully transparent, so in either toggle state the adapter's drawing is
    // all that shows.
    EXPECT_EQ (target.findColour (juce::DrawableButton::backgroundColourId).getARGB(), 0u);
    EXPECT_EQ (target.findColour (juce::DrawableButton::backgroundOnColourId).getARGB(), 0u);
}

TEST (EditableComboBoxLook, ButtonBoxesAndSigns)
{
    // Kinds 0 and 1 differ in their left edge, 3 against 1, and below takes one pixel of height.
    // Kind 2 is inset equally on all sides: 17 by 15 with 3 off each side leaves 11 by 9. For 2 by
    // 1 the size stops at 0 instead of turning negative.
    struct Case { int w, h, kind; bool below; juce::Rectangle<int> box; };
    for (auto c : { Case { 30, 21, 0, false, { 3, 0, 26, 19 } }, Case { 30, 21, 0, true, { 3, 0, 26, 18 } },
                    Case { 30, 21, 1, false, { 1, 0, 26, 19 } }, Case { 16, 16, 2, false, { 2, 2, 12, 12 } },
                    Case { 17, 15, 2, false, { 3, 3, 11, 9 } }, Case { 2, 1, 0, false, { 3, 0, 0, 0 } } })
        EXPECT_EQ (EditableComboBoxLookAndFeel::getEditButtonBox (c.w, c.h, c.kind, c.below), c.box) << c.w << "x" << c.h;

    EditableComboBox box;
    ButtonColours colours;
    colours.enabled.background = juce::Colour (0xff406080u);
    colours.enabled.cornerRadius = 1.0f;  // reduced below 0: square corners, no bulge
    EditableComboBoxLookAndFeel laf { ConfigurationStack (colours), &box };
    box.setColour (EditableComboBox::deleteButtonColourId, juce::Colour (0xffcc0000u));
    juce::DrawableButton add ("add", juce::DrawableButton::ImageOnButtonBackground);
    add.setSize (30, 21);
    const auto plus = paintInto (30, 21, [&] (juce::Graphics& g) { laf.drawAddButton (g, add); });
    EXPECT_TRUE (pixelIs (plus, 3, 0, juce::Colour (0xff406080u), 0));   // the box's corner
    EXPECT_TRUE (isClear (plus, 2, 5));
    EXPECT_TRUE (pixelIs (plus, 16, 4, juce::Colours::black, 0));        // vertical arm (centre 16, 9; arms 7)
    EXPECT_TRUE (pixelIs (plus, 10, 9, juce::Colours::black, 0));        // horizontal arm
    // The box covers rows 0 to 18, so row 17 is still background although the arm has ended.
    EXPECT_TRUE (pixelIs (plus, 16, 17, juce::Colour (0xff406080u), 0)); // beyond the arm

    juce::DrawableButton del ("delete", juce::DrawableButton::ImageOnButtonBackground);
    del.setSize (30, 21);
    del.setToggleState (true, juce::dontSendNotification);
    const auto minus = paintInto (30, 21, [&] (juce::Graphics& g) { laf.drawDeleteButton (g, del); });
    EXPECT_TRUE (pixelIs (minus, 2, 2, juce::Colour (0xffcc0000u), 0));
    // Kind 1 starts at 1, which puts the centre at 14, 9, two pixels left of the plus.
    EXPECT_TRUE (pixelIs (minus, 14, 9, juce::Colours::white, 0));
    EXPECT_TRUE (pixelIs (minus, 14, 4, juce::Colour (0xffcc0000u), 0));  // no vertical arm
}

TEST (EditableComboBoxLook, OnlyAVerticalThumbAndAFlatTextField)
{
    EditableComboBox box;
    ButtonColours colours;
    colours.enabled.background = juce::Colour (0xff112233u);
    EditableComboBoxLookAndFeel laf { ConfigurationStack (colours), &box };
    juce::ScrollBar vertical (true), horizontal (false);
    vertical.setColour (juce::ScrollBar::thumbColourId, juce::Colour (0xff808080u));
    horizontal.setColour (juce::ScrollBar::thumbColourId, juce::Colour (0xff808080u));

    const auto h = paintInto (40, 40, [&] (juce::Graphics& g) { laf.drawScrollbar (g, horizontal, 0, 0, 40, 8, false, 5, 20, false, false); });
    EXPECT_EQ (countOpaque (h, h.getBounds()), 0);
    const auto v = paintInto (40, 40, [&] (juce::Graphics& g) { laf.drawScrollbar (g, vertical, 0, 0, 8, 40, true, 5, 20, false, false); });
    // The thumb fills rows 5 to 24 at half the track's width, and the track itself stays clear: 4
    // * 20 opaque pixels.
    EXPECT_EQ (countOpaque (v, v.getBounds()), 4 * 20);
    EXPECT_TRUE (pixelIs (v, 3, 10, juce::Colour (0xff808080u), 0));
    // The first flag after the thumb's size is the mouse being over it, which brightens the
    // colour.
    const auto hot = paintInto (40, 40, [&] (juce::Graphics& g) { laf.drawScrollbar (g, vertical, 0, 0, 8, 40, true, 5, 20, true, false); });
    EXPECT_TRUE (pixelIs (hot, 3, 10, juce::Colour (0xff808080u).brighter (0.4f), 0));

    juce::TextEditor editor;
    const auto field = paintInto (20, 10, [&] (juce::Graphics& g) {
        laf.fillTextEditorBackground (g, 20, 10, editor);
        laf.drawTextEditorOutline (g, 20, 10, editor);
    });
    // Opposite corners still have the background colour after the outline was drawn, so no border
    // is visible.
    EXPECT_TRUE (pixelIs (field, 0, 0, juce::Colour (0xff112233u), 0));
    EXPECT_TRUE (pixelIs (field, 19, 9, juce::Colour (0xff112233u), 0));
}

// A listener may delete the box from within any of its notifications (an owner rebuilding its
// window): the notification ends there and neither the box nor its popup is touched again
// (AddressSanitizer reports any such access).
TEST (EditableComboBox, ListenerThatDeletesTheBoxEndsTheNotification)
{
    struct Deleter : RecordingComboListener
    {
        // Points at the test's unique_ptr and not at the box, so the test can see afterwards that
        // it is null.
        std::unique_ptr<EditableComboBox>* box = nullptr;
        // The base class logs first: after the reset the reference b no longer refers to a living
        // box.
        void popupAboutToShow (EditableComboBox& b) override { RecordingComboListener::popupAboutToShow (b); box->reset(); }
        void itemAdded (EditableComboBox& b, const juce::String& t) override { RecordingComboListener::itemAdded (b, t); box->reset(); }
        void itemDeleted (EditableComboBox& b, int i) override { RecordingComboListener::itemDeleted (b, i); box->reset(); }
    };
    using Action = std::function<void (EditableComboBox&, EditablePopupMenu&)>;
    // Pairs the expected log entry with the call that leads to it. The calls notify at once, so no
    // message loop is needed between the action and the checks.
    const std::pair<const char*, Action> cases[] {
        { "about to show", [] (EditableComboBox& box, EditablePopupMenu&) { box.openPopupNow(); } },
        { "added four",
          [] (EditableComboBox&, EditablePopupMenu& menu) {
              menu.getAddButton().setToggleState (true, juce::dontSendNotification);
              menu.buttonClicked (&menu.getAddButton());
              menu.getNewItemEditor().setText ("four");
              menu.textEditorReturnKeyPressed (menu.getNewItemEditor());
          } },
        { "deleted 1",
          [] (EditableComboBox&, EditablePopupMenu& menu) {
              menu.buttonClicked (&menu.getDeleteButton());
              menu.getItemRow (1)->buttonClicked (&menu.getItemRow (1)->getDeleteButton());
          } },
    };
    for (const auto& [expected, act] : cases)
    {
        auto box = std::make_unique<EditableComboBox>();
        box->setSize (120, 23);
        box->addItemList ({ "one", "two", "three" }, 1);
        RecordingComboListener oldest;
        Deleter deleter;
        deleter.box = &box;
        box->addListener (&oldest);
        box->addListener (&deleter); // newest: told first
        // The popup's own copy, as the fixture above opens it; the box's popup goes with the box.
        auto menu = std::make_unique<EditablePopupMenu> (*box);
        menu->setSize (120, 100);
        act (*box, *menu);
        // Null proves that the listener was reached; without this the checks below could pass on a
        // notification that never happened.
        EXPECT_EQ (box, nullptr) << expected;
        EXPECT_EQ (deleter.log, juce::StringArray (expected));
        EXPECT_TRUE (oldest.log.isEmpty()) << expected;
        // The popup outlives its box here, so its destructor must cope with a box that is gone.
        // Then the loop runs whatever the case had posted, which must not reach the box either.
        menu.reset();
        dispatchPending();
    }
}
