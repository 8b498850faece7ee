// The editable combo box in a real window: run under xvfb-run (without a display the tests
// fail, saying so).
#include "OnScreenTest.h"
#include "RecordingComboListener.h"
#include "ui/toolkit/EditableComboBox.h"
#include "ui/toolkit/EditableComboBoxLookAndFeel.h"

using namespace tevrak;
using namespace tevrak::testing;

namespace
{
/** Keys as the window system delivers them: to the focused component of the popup's window. */
void type (juce::Component& window, const juce::KeyPress& key)
{
    // Keys go to the peer of the window that holds the component, so an open popup on the desktop
    // must be passed itself, not the box's window. A failed ASSERT leaves just this helper; the
    // calling test runs on.
    auto* peer = window.getPeer();
    ASSERT_NE (peer, nullptr);
    peer->handleKeyPress (key);
}

/** A left click at the component's centre, through the window system's entry. */
void click (juce::Component& c)
{
    auto* peer = c.getPeer();
    ASSERT_NE (peer, nullptr);
    // The centre is found on the screen and then converted to the peer's own coordinates, which
    // handleMouseEvent expects. That way a label nested deep in the popup can be clicked as well
    // as the box.
    const auto position = peer->globalToLocal (c.getScreenBounds().getCentre().toFloat());
    const auto time = juce::Time::currentTimeMillis();
    const auto down = juce::ModifierKeys().withFlags (juce::ModifierKeys::leftButtonModifier);
    peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, position, down,
                            juce::MouseInputSource::defaultPressure, 0.0f, time);
    // The same position with no button flag: JUCE reads the change from a held left button to none
    // as the release.
    peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, position, juce::ModifierKeys(),
                            juce::MouseInputSource::defaultPressure, 0.0f, time + 10);
}

void typeText (juce::Component& window, const juce::String& text)
{
    // The character serves both as key code and as text character; an editor inserts the latter.
    for (auto c : text)
        type (window, juce::KeyPress ((int) c, {}, c));
}
} // namespace

class EditableComboBoxOnScreen : public OnScreenTest
{
protected:
    EditableComboBoxOnScreen() : OnScreenTest ("window", { 100, 100, 300, 300 }) {}

    void fillWindow() override
    {
        box = std::make_unique<EditableComboBox> ("box");
        laf = std::make_unique<EditableComboBoxLookAndFeel> (ConfigurationStack(), box.get());
        box->setLookAndFeel (laf.get());
        // With the window at 100, 100 the box's left edge lies at 120 and its bottom at 143 on the
        // screen, the numbers the popup's expected bounds build on.
        box->setBounds (20, 20, 160, 23);
        box->addItemList ({ "one", "two", "three" }, 1);
        box->addListener (&listener);
        window->addAndMakeVisible (*box);
        dispatch (40);
    }

    void TearDown() override
    {
        // One test deletes the box itself. Otherwise the box lets go of the look and feel before
        // either is destroyed, because the look and feel must not go while a component still uses
        // it.
        if (box != nullptr)
            box->setLookAndFeel (nullptr);
        box.reset();
        laf.reset();
        closeWindow (40);
    }

    // Returns null when no popup appeared within 20 rounds, so callers assert the pointer. It must
    // not be used once that popup has closed: a test that opens a second one fetches the pointer
    // again.
    EditablePopupMenu* openPopup()
    {
        click (*box);
        for (int i = 0; i < 20 && box->getPopup() == nullptr; ++i)
            dispatch (10);
        dispatch (40);
        return box->getPopup();
    }

    void waitForClose()
    {
        // Gives up without a failure after 40 rounds; the caller's check that getPopup() is null
        // reports a popup that stayed open.
        for (int i = 0; i < 40 && box->getPopup() != nullptr; ++i)
            dispatch (10);
        dispatch (40);
    }

    std::unique_ptr<EditableComboBox> box;
    std::unique_ptr<EditableComboBoxLookAndFeel> laf;
    RecordingComboListener listener;
};

TEST_F (EditableComboBoxOnScreen, OpensBelowTheBoxAndClosesOnEscape)
{
    // Starts from "two" rather than from no selection, so that the last check can tell a kept
    // selection from a lost or changed one.
    box->setSelectedItemIndex (1, juce::dontSendNotification);
    auto* popup = openPopup();
    ASSERT_NE (popup, nullptr);
    EXPECT_EQ (listener.log, juce::StringArray ({ "about to show" }));
    EXPECT_TRUE (popup->isOnDesktop());
    EXPECT_TRUE (popup->isCurrentlyModal());
    EXPECT_TRUE (popup->isAlwaysOnTop());
    // Left edge and width are the box's, the top is its bottom edge (100 + 20 + 23 = 143), and the
    // height is three rows of 21, the action row of 21 and 5 more: 89.
    EXPECT_EQ (popup->getScreenBounds(), juce::Rectangle<int> (120, 143, 160, 3 * 21 + 21 + 5));
    EXPECT_TRUE (box->isPopupActive());

    // A second request while open changes nothing.
    box->showPopup();
    dispatch (40);
    EXPECT_EQ (box->getPopup(), popup);

    // The down key must not move the box's selection, and Escape must not commit anything: index 1
    // is expected afterwards.
    type (*popup, juce::KeyPress (juce::KeyPress::downKey));
    type (*popup, juce::KeyPress (juce::KeyPress::escapeKey));
    waitForClose();
    EXPECT_EQ (box->getPopup(), nullptr);
    EXPECT_FALSE (box->isPopupActive());
    EXPECT_EQ (box->getSelectedItemIndex(), 1);
}

TEST_F (EditableComboBoxOnScreen, AddsAnItemByTypingAndReturn)
{
    auto* popup = openPopup();
    ASSERT_NE (popup, nullptr);
    // triggerClick posts the click instead of making it at once, so the state may be checked only
    // after the messages have been dispatched.
    popup->getAddButton().triggerClick();
    dispatch (40);
    ASSERT_EQ (popup->getState(), EditablePopupMenu::adding);
    EXPECT_TRUE (popup->getAddButton().getToggleState());
    EXPECT_TRUE (popup->getNewItemEditor().isShowing());
    EXPECT_TRUE (popup->getNewItemEditor().hasKeyboardFocus (false));

    typeText (*popup, "four");
    EXPECT_EQ (popup->getNewItemEditor().getText(), "four");
    type (*popup, juce::KeyPress (juce::KeyPress::returnKey));
    waitForClose();
    EXPECT_EQ (box->getPopup(), nullptr);
    EXPECT_EQ (box->getNumItems(), 4);
    EXPECT_EQ (box->getItemText (3), "four");
    EXPECT_EQ (box->getItemId (3), 4);
    EXPECT_EQ (box->getSelectedId(), 4);
    EXPECT_EQ (listener.log, juce::StringArray ({ "about to show", "added four" }));
}

TEST_F (EditableComboBoxOnScreen, DeletesAnItemAndKeepsProtectedRows)
{
    // Protected items are held as indexes, so 0 stands for "one".
    box->getProtectedItems().add (0);
    box->setSelectedItemIndex (2, juce::dontSendNotification);
    auto* popup = openPopup();
    ASSERT_NE (popup, nullptr);
    popup->getDeleteButton().triggerClick();
    dispatch (40);
    ASSERT_EQ (popup->getState(), EditablePopupMenu::deleting);
    EXPECT_FALSE (popup->getItemRow (0)->getDeleteButton().isShowing());  // protected
    EXPECT_TRUE (popup->getItemRow (1)->getDeleteButton().isShowing());
    EXPECT_TRUE (popup->getItemRow (2)->getDeleteButton().isShowing());

    // Deleting index 1 shifts the selected "three" from 2 to 1, while the protected index 0 lies
    // before the gap and stays as it is.
    popup->getItemRow (1)->getDeleteButton().triggerClick();
    waitForClose();
    EXPECT_EQ (box->getPopup(), nullptr);
    EXPECT_EQ (listener.log, juce::StringArray ({ "about to show", "deleted 1" }));
    ASSERT_EQ (box->getNumItems(), 2);
    EXPECT_EQ (box->getItemText (0), "one");
    EXPECT_EQ (box->getItemText (1), "three");
    EXPECT_EQ (box->getSelectedItemIndex(), 1);  // "three" stays selected
    EXPECT_EQ (box->getProtectedItems(), juce::Array<int> ({ 0 }));

    // The protected item still shows no delete button in the next popup.
    popup = openPopup();
    ASSERT_NE (popup, nullptr);
    popup->getDeleteButton().triggerClick();
    dispatch (40);
    EXPECT_FALSE (popup->getItemRow (0)->getDeleteButton().isShowing());
    EXPECT_TRUE (popup->getItemRow (1)->getDeleteButton().isShowing());
    // Escape closes the popup from the deleting state too, and no item goes with it.
    type (*popup, juce::KeyPress (juce::KeyPress::escapeKey));
    waitForClose();
    EXPECT_EQ (box->getNumItems(), 2);
}

TEST_F (EditableComboBoxOnScreen, ABoxDeletedBeforeItsPopupOpensIsForgotten)
{
    // Counted before the request. The box is a child of the window, not a desktop component, so
    // deleting it leaves this number alone and a popup would raise it.
    const int desktopComponents = juce::Desktop::getInstance().getNumComponents();
    box->showPopup();
    box.reset();
    dispatch (40);  // delivers the posted request: it must reach no freed box (AddressSanitizer)
    EXPECT_EQ (juce::Desktop::getInstance().getNumComponents(), desktopComponents);  // no popup opened
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
}

TEST_F (EditableComboBoxOnScreen, ARowClickSelectsAndAClickOutsideCloses)
{
    auto* popup = openPopup();
    ASSERT_NE (popup, nullptr);
    click (popup->getItemRow (2)->getLabel());
    waitForClose();
    EXPECT_EQ (box->getPopup(), nullptr);
    EXPECT_EQ (box->getSelectedItemIndex(), 2);

    popup = openPopup();
    ASSERT_NE (popup, nullptr);
    // The window's centre is 250, 250 on the screen. The popup reaches from 143 down to 232, so
    // the click lands below it.
    click (*window);  // away from both the box and the popup
    waitForClose();
    EXPECT_EQ (box->getPopup(), nullptr);
    EXPECT_EQ (box->getSelectedItemIndex(), 2);
}
