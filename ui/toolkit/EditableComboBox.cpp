/*
 * Implements a combo box whose popup can add and delete items. showPopup posts a message,
 * openPopupNow builds the popup and makes it modal, and the popup ends through close, whose result
 * travels to popupClosed as the index of the item to select. The popup is in one of three states,
 * normal, adding or deleting, which decide what a click on a row or button does. Additions and
 * deletions are written straight into the box's own item list, and its listeners are told before
 * the popup closes. Listeners may delete the box, and the popup with it, so code after a
 * notification first checks that the box still exists.
 */
#include "ui/toolkit/EditableComboBox.h"
#include "ui/layout/Markup.h"
#include "ui/toolkit/ListenerWalk.h"

namespace tevrak
{
namespace
{
    // The section names here are the ones the constructors look up with findSection, so both have
    // to change together. buttonHeight is a variable filled in when the markup is applied.
    const char* const popupMarkup = "Items margin=[3 1 2 1], Actions height=buttonHeight arrange=horizontal { Add, Delete }";
    const char* const rowMarkup =
        "Main arrange=horizontal { Label, DeleteButton size=[16 16] justification=centred visibility=collapsed }";

    /** The component's colour, or its look-and-feel's, or the fallback when neither has one. */
    juce::Colour colourOr (const juce::Component& c, int colourId, juce::Colour fallback)
    {
        // Asked first because findColour on an ID that nobody has set asserts in debug builds and
        // returns black instead of the fallback.
        if (c.isColourSpecified (colourId) || c.getLookAndFeel().isColourSpecified (colourId))
            return c.findColour (colourId);
        return fallback;
    }
} // namespace

//==============================================================================
void EditableComboBox::LookAndFeelMethods::drawAddButton (juce::Graphics& g, juce::Button& b)
{
    g.setColour (juce::Colour (b.getToggleState() ? 0xff0000ffu : 0xff808080u));
    g.fillRect (b.getLocalBounds().toFloat());
}

void EditableComboBox::LookAndFeelMethods::drawDeleteButton (juce::Graphics& g, juce::Button& b)
{
    g.setColour (juce::Colour (b.getToggleState() ? 0xffff0000u : 0xff808080u));
    g.fillRect (b.getLocalBounds().toFloat());
}

void EditableComboBox::LookAndFeelMethods::drawItemDeleteButton (juce::Graphics& g, juce::Button& b)
{
    g.setColour (juce::Colour (0xffff0000u));
    g.fillRect (b.getLocalBounds().toFloat());
}

//==============================================================================
ButtonDrawableAdapter::ButtonDrawableAdapter (juce::Button* b, EditableComboBox::DrawFunction f)
    : button (b), drawFunction (f)
{
}

// A look-and-feel that also implements LookAndFeelMethods does the drawing; otherwise the
// adapter's own default methods do. The member pointer calls the virtual function, so overrides
// take effect.
void ButtonDrawableAdapter::paint (juce::Graphics& g)
{
    if (button == nullptr || drawFunction == nullptr)
        return;
    auto* methods = dynamic_cast<EditableComboBox::LookAndFeelMethods*> (&getLookAndFeel());
    if (methods == nullptr)
        methods = &defaultMethods;
    (methods->*drawFunction) (g, *button);
}

// The copy points at the same button, which therefore has to outlive all copies. Here the button
// owns the copies it shows.
std::unique_ptr<juce::Drawable> ButtonDrawableAdapter::createCopy() const
{
    return std::make_unique<ButtonDrawableAdapter> (button, drawFunction);
}

juce::Rectangle<float> ButtonDrawableAdapter::getDrawableBounds() const
{
    if (button != nullptr && button->getWidth() > 0 && button->getHeight() > 0)
        return { 0.0f, 0.0f, (float) button->getWidth(), (float) button->getHeight() };
    // A button that has no size yet still reports a non-empty area, so there is something to scale
    // from when the image is fitted.
    return { 0.0f, 0.0f, 1.0f, 1.0f };
}

void setDrawableButtonImages (juce::DrawableButton& button, EditableComboBox::DrawFunction drawFunction)
{
    // A local adapter is enough because setImages stores copies. The states passed as null fall
    // back to the normal image; the disabled ones are given because a button without them shows
    // the normal image faded.
    const ButtonDrawableAdapter adapter (&button, drawFunction);
    button.setImages (&adapter, nullptr, nullptr, &adapter, nullptr, nullptr, nullptr, &adapter);
    button.setColour (juce::DrawableButton::backgroundColourId, juce::Colour (0x00000000));
    button.setColour (juce::DrawableButton::backgroundOnColourId, juce::Colour (0x00000000));
}

//==============================================================================
EditableComboBox::EditableComboBox (const juce::String& name) : juce::ComboBox (name) {}

// The popup holds a reference to the box, so it goes while the box is still whole.
EditableComboBox::~EditableComboBox() { popup.reset(); }

void EditableComboBox::showPopup()
{
    if (popup != nullptr)
        return;

    // Posted, so that the popup opens after the mouse event that asked for it; the message
    // forgets a combo box deleted before delivery.
    struct ShowPopupMessage : juce::CallbackMessage
    {
        explicit ShowPopupMessage (EditableComboBox* b) : box (b) {}
        void messageCallback() override
        {
            if (box != nullptr)
                box->openPopupNow();
        }
        juce::Component::SafePointer<EditableComboBox> box;
    };
    (new ShowPopupMessage (this))->post();
}

// With a negative height, 3 items of 22 give 3 * 22 + 21 + 5 = 92, where 21 equals the popup's
// buttonHeight. With a height of 200 and a box of 24 the popup gets 176. A total smaller than the
// box gives 0.
int EditableComboBox::computePopupHeight (int height, int numItems, int itemHeight, int boxHeight)
{
    const int result = height < 0 ? numItems * itemHeight + 21 + 5 : height - boxHeight;
    return juce::jmax (0, result);
}

void EditableComboBox::openPopupNow()
{
    // Checked again because several openings can be posted before the first is delivered.
    if (popup != nullptr)
        return;

    // A listener may delete the box (and with it this call's object): then nothing opens.
    const juce::WeakReference<juce::Component> alive (this);
    // Called before the popup is built, so items a listener changes here already appear in the
    // rows.
    callListenersWhileAlive (alive, listeners, [this] (Listener& l) { l.popupAboutToShow (*this); });
    if (alive == nullptr)
        return;

    popup = std::make_unique<EditablePopupMenu> (*this);
    popup->setWantsKeyboardFocus (false);
    popup->setMouseClickGrabsKeyboardFocus (false);
    popup->setAlwaysOnTop (true);

    auto& lookAndFeel = getLookAndFeel();
    // A desktop window has no parent to inherit a look-and-feel from, so it is handed the box's.
    if (&popup->getLookAndFeel() != &lookAndFeel)
        popup->setLookAndFeel (&lookAndFeel);
    // An opaque component has to fill its whole area, which a background with any transparency
    // would not do.
    popup->setOpaque (lookAndFeel.findColour (juce::PopupMenu::backgroundColourId).getAlpha() == 255);

    // The item height comes from the popup because it depends on the box's height and the
    // look-and-feel.
    const int height = computePopupHeight (popupHeight, getNumItems(), popup->getItemHeight(), getHeight());
    const auto screen = getScreenPosition();
    popup->setBounds (screen.x, screen.y + getHeight(), getWidth(), height);

    popup->addToDesktop (lookAndFeel.getMenuWindowFlags() | juce::ComponentPeer::windowIsTemporary);
    popup->setVisible (true);
    // The last argument keeps the modal manager from deleting the popup, which the box owns and
    // popupClosed resets. forComponent passes a null box if the box was deleted in the meantime.
    popup->enterModalState (false, juce::ModalCallbackFunction::forComponent (&EditableComboBox::popupClosed, this), false);
    popup->toFront (false);
    popup->toFront (true);
}

void EditableComboBox::popupClosed (int result, EditableComboBox* box)
{
    if (box == nullptr)
        return;
    box->popup.reset();
    // Clears the base class's record of an open menu; without this the next click on the box would
    // not ask for a popup.
    box->hidePopup();
    // The result is an index, while the selection goes by ID, and the IDs may have been renumbered
    // by a deletion.
    if (result >= 0)
        box->setSelectedId (box->getItemId (result), juce::sendNotificationAsync);
}

//==============================================================================
EditablePopupMenu::ItemComponent::ItemLabel::ItemLabel (EditablePopupMenu& m, int i, bool d)
    : menu (m), index (i), deletable (d)
{
    setRepaintsOnMouseActivity (true);
}

void EditablePopupMenu::ItemComponent::ItemLabel::paint (juce::Graphics& g)
{
    auto& owner = menu.getOwner();
    // After a deletion the rows live on until the popup closes, so an index can lie past the end
    // of the shortened list.
    const auto text = index < owner.getNumItems() ? owner.getItemText (index) : juce::String();
    const bool selected = owner.getSelectedItemIndex() == index;
    auto* row = getParentComponent();
    // The whole row counts, so the hover effect stays while the pointer is over the row's delete
    // button.
    const bool rowHovered = row != nullptr ? row->isMouseOver (true) : isMouseOver (true);

    auto font = owner.getLookAndFeel().getComboBoxFont (owner).withHeight (14.0f);
    if (selected)
        font = font.boldened();
    g.setFont (font);

    const auto textColour = colourOr (owner, juce::PopupMenu::textColourId, juce::Colours::black);
    // While deleting, a protected row takes the other branch, where the highlight is off because
    // the state is not normal. It then looks inert.
    if (menu.getState() == deleting && deletable)
    {
        g.setColour (rowHovered ? colourOr (owner, EditableComboBox::deleteHoverTextColourId, juce::Colour (0xffd9453au))
                                : textColour);
        if (rowHovered)
        {
            // Strikes the text through along its own width: text 60 wide in a label of 100 gets a
            // line from 20 to 80.
            const float y = (float) (getHeight() / 2) + (font.getHeight() - font.getAscent()) / 2.0f;
            const float half = font.getStringWidthFloat (text) / 2.0f;
            const float centre = (float) (getWidth() / 2);
            g.drawLine (centre - half, y, centre + half, y, 1.0f);
        }
    }
    else
    {
        const bool highlight = menu.getState() == normal && rowHovered;
        g.fillAll (highlight ? colourOr (owner, juce::PopupMenu::highlightedBackgroundColourId, juce::Colours::lightblue)
                             : juce::Colour (0x00000000));
        g.setColour (selected ? colourOr (owner, juce::PopupMenu::highlightedTextColourId, juce::Colours::black) : textColour);
    }
    g.drawText (text, getLocalBounds().toFloat(), juce::Justification::centred, true);
}

void EditablePopupMenu::ItemComponent::ItemLabel::mouseUp (const juce::MouseEvent&)
{
    // While adding or deleting, a click on the text must not choose the item and close the popup.
    if (menu.getState() == normal)
        menu.close (index);
}

EditablePopupMenu::ItemComponent::ItemComponent (EditablePopupMenu& m, int i, bool d)
    : menu (m), index (i), deletable (d), label (m, i, d)
{
    // The false argument leaves ownership here: container, label and button are members, so the
    // section must not delete them.
    section.setComponent (&container, false);
    deleteButton.addListener (this);
    setRepaintsOnMouseActivity (true);
    setDrawableButtonImages (deleteButton, &EditableComboBox::LookAndFeelMethods::drawItemDeleteButton);
    // Creates the sections that the two lookups below attach components to, so it has to come
    // first.
    Layout::applyMarkup (section, rowMarkup, {});
    if (auto* s = section.findSection ("*/Label"))
        s->setComponent (&label, false);
    if (auto* s = section.findSection ("*/DeleteButton"))
        s->setComponent (&deleteButton, false);
    addAndMakeVisible (container);
}

EditablePopupMenu::ItemComponent::~ItemComponent() { deleteButton.removeListener (this); }

// Called for each row when the deleting state starts or is left. Collapsing the section gives its
// space back to the label, hence the layout pass at the end.
void EditablePopupMenu::ItemComponent::updateDeleteButton()
{
    if (auto* s = section.findSection ("*/DeleteButton"))
    {
        const auto wanted = deletable && menu.getState() == deleting ? Layout::visible : Layout::collapsed;
        if (s->getVisibility() != wanted)
            s->setVisibility (wanted);
    }
    section.updateLayout();
}

void EditablePopupMenu::ItemComponent::resized() { container.setBounds (0, 0, getWidth(), getHeight()); }

void EditablePopupMenu::ItemComponent::buttonClicked (juce::Button*)
{
    if (menu.getState() == deleting)
        menu.deleteItem (index);
}

//==============================================================================
EditablePopupMenu::EditablePopupMenu (EditableComboBox& o) : owner (o)
{
    setName ("menu");
    root.setComponent (&container, false);
    // Replaces buttonHeight in the markup with 21, the field's initial value.
    Layout::applyMarkup (root, popupMarkup, { { "buttonHeight", std::to_string (buttonHeight) } });

    viewport.setScrollBarsShown (true, false);
    viewport.setScrollBarThickness (8);
    if (auto* items = root.findSection ("*/Items"))
        items->setComponent (&viewport, false);
    viewport.setViewedComponent (&itemsContainer, false);
    itemsRoot.setComponent (&itemsContainer, false);

    // The button flips its toggle state before buttonClicked runs, so the methods that end a state
    // set it back themselves.
    addButton.setClickingTogglesState (true);
    deleteButton.setClickingTogglesState (true);
    if (auto* s = root.findSection ("*/Add"))
        s->setComponent (&addButton, false);
    if (auto* s = root.findSection ("*/Delete"))
        s->setComponent (&deleteButton, false);

    newItemEditor.setPopupMenuEnabled (false);
    newItemEditor.addListener (this);
    addButton.addListener (this);
    deleteButton.addListener (this);
    addAndMakeVisible (container);

    // The viewport has no size yet; resized() gives the rows' container its proper width later.
    buildItemRows();
    setDrawableButtonImages (addButton, &EditableComboBox::LookAndFeelMethods::drawAddButton);
    setDrawableButtonImages (deleteButton, &EditableComboBox::LookAndFeelMethods::drawDeleteButton);
    // Reports focus changes across the application, which globalFocusChanged uses to close the
    // popup when the focus leaves it.
    juce::Desktop::getInstance().addFocusChangeListener (this);
}

EditablePopupMenu::~EditablePopupMenu()
{
    juce::Desktop::getInstance().removeFocusChangeListener (this);
    addButton.removeListener (this);
    deleteButton.removeListener (this);
    newItemEditor.removeListener (this);
}

// Starts from the box's height less 2, so 22 for a box of 24, and lets the look-and-feel change
// it. The empty text is enough because the width it reports is not used.
int EditablePopupMenu::getItemHeight() const
{
    const int standard = getRowHeight();
    int width = 0, height = standard;
    owner.getLookAndFeel().getIdealPopupMenuItemSize ({}, false, standard, width, height);
    return height;
}

void EditablePopupMenu::buildItemRows()
{
    itemsContainer.setBounds (0, 0, viewport.getMaximumVisibleWidth(), getRowHeight() * owner.getNumItems());
    // Removes the old rows first, so a second call rebuilds the list instead of doubling it.
    itemsRoot.deleteAllChildren();
    const int itemHeight = getItemHeight();
    for (int i = 0; i < owner.getNumItems(); ++i)
    {
        // getItemRow finds a row by this name, "Item0" for the first, so the two have to agree.
        auto* row = itemsRoot.addChild ("Item" + juce::String (i));
        row->setHeight (itemHeight);
        // The true argument makes the section own the row. An index listed as protected yields a
        // row that is not deletable.
        row->setComponent (new ItemComponent (*this, i, ! owner.getProtectedItems().contains (i)), true);
    }
}

EditablePopupMenu::ItemComponent* EditablePopupMenu::getItemRow (int index)
{
    if (auto* s = itemsRoot.findSectionNoReport ("*/Item" + juce::String (index)))
        return dynamic_cast<ItemComponent*> (s->getComponent());
    return nullptr;
}

void EditablePopupMenu::forEachRow (const std::function<void (ItemComponent&)>& action)
{
    // The cast skips the section of the new item, whose component is a text editor.
    for (auto* s : itemsRoot.getChildren())
        if (auto* row = dynamic_cast<ItemComponent*> (s->getComponent()))
            action (*row);
}

// The modal callback runs later from the message loop, so popup and rows still exist when this
// returns, even inside a row's own click handler. Once the modal state has ended, a further call
// has no effect, so the first result counts.
void EditablePopupMenu::close (int result) { exitModalState (result); }

// Appends a row holding the editor below the items, makes the container one row taller for it and
// scrolls it into view. endAddItem (false) undoes these steps.
void EditablePopupMenu::beginAddItem()
{
    if (state == adding)
        return;

    auto* row = itemsRoot.addChild ("NewItem");
    row->setHeight (getRowHeight());
    if (auto* s = itemsRoot.findSection ("*/NewItem"))
        s->setComponent (&newItemEditor, false);
    itemsContainer.setSize (itemsContainer.getWidth(), itemsContainer.getHeight() + getRowHeight());
    // Taking the focus requires a component that is showing, which the popup may not be yet.
    if (newItemEditor.isShowing())
        newItemEditor.grabKeyboardFocus();
    viewport.setViewPosition (newItemEditor.getPosition());
    state = adding;
}

void EditablePopupMenu::endAddItem (bool commit)
{
    if (state != adding)
        return;

    addButton.setToggleState (false, juce::dontSendNotification);
    if (commit)
    {
        const auto text = newItemEditor.getText();
        if (text.isEmpty())
            return;  // the new row stays for typing
        // The new ID is free as long as the existing IDs run from 1 to n, as deleteItem leaves
        // them: a fourth item gets ID 4.
        const int n = owner.getNumItems();
        owner.addItem (text, n + 1);
        // A listener may delete the box, which owns this popup: then nothing more is touched.
        const juce::WeakReference<juce::Component> ownerAlive (&owner);
        callListenersWhileAlive (ownerAlive, owner.listeners,
                                 [this, &text] (EditableComboBox::Listener& l) { l.itemAdded (owner, text); });
        if (ownerAlive == nullptr)
            return;
        state = normal;
        // The item just added is last, so popupClosed selects it.
        close (owner.getNumItems() - 1);
        return;
    }

    newItemEditor.setText ({}, true);
    // The section goes but the editor, a member it does not own, stays for the next addition.
    if (auto* s = itemsRoot.findSectionNoReport ("*/NewItem"))
        if (auto* parent = s->getParent())
            parent->removeChild (s);
    itemsContainer.setSize (itemsContainer.getWidth(), juce::jmax (0, itemsContainer.getHeight() - getRowHeight()));
    state = normal;
}

void EditablePopupMenu::beginDeleteItems()
{
    if (state == deleting)
        return;
    state = deleting;
    forEachRow ([] (ItemComponent& row) { row.updateDeleteButton(); });
}

void EditablePopupMenu::deleteItem (int index)
{
    if (state != deleting)
        return;

    // No notification, since this would otherwise come back as another click.
    deleteButton.setToggleState (false, juce::dontSendNotification);
    if (index < 0)
    {
        state = normal;
        forEachRow ([] (ItemComponent& row) { row.updateDeleteButton(); });
        return;
    }

    // Read before clear(), which drops the selection that the closing result is worked out from.
    const int selected = owner.getSelectedItemIndex();
    juce::StringArray texts;
    for (int i = 0; i < owner.getNumItems(); ++i)
        texts.add (owner.getItemText (i));
    owner.clear (juce::sendNotificationAsync);
    // The list is rebuilt from its texts and numbered from 1 again: deleting index 1 of A, B, C
    // leaves A with ID 1 and C with ID 2. IDs kept elsewhere do not survive a deletion.
    if (index < texts.size())
        texts.remove (index);
    for (int i = 0; i < texts.size(); ++i)
        owner.addItem (texts[i], i + 1);

    // The protected indices follow their items down.
    auto& protectedItems = owner.getProtectedItems();
    // With 0 and 3 protected, deleting index 1 leaves 0 and 2, which are the same items.
    juce::Array<int> shifted;
    for (int p : protectedItems)
        if (p != index)
            shifted.addIfNotAlreadyThere (p > index ? p - 1 : p);
    protectedItems = shifted;

    const juce::WeakReference<juce::Component> ownerAlive (&owner); // as for an addition
    callListenersWhileAlive (ownerAlive, owner.listeners,
                             [this, index] (EditableComboBox::Listener& l) { l.itemDeleted (owner, index); });
    if (ownerAlive == nullptr)
        return;
    // Clearing the list lost the selection, so the result restores it at its new index. With 3
    // selected, deleting 1 gives 2 and deleting 5 gives 3; deleting the selected item gives -1, as
    // does having had no selection.
    close (index == selected ? -1 : (index < selected ? selected - 1 : selected));
}

void EditablePopupMenu::paint (juce::Graphics& g) { getLookAndFeel().drawPopupMenuBackground (g, getWidth(), getHeight()); }

void EditablePopupMenu::resized()
{
    viewport.setBounds (0, 0, 0, 0);
    container.setBounds (0, 0, getWidth(), getHeight());
    // Has to come before the container is sized, because the layout gives the viewport the width
    // that is read next.
    root.updateLayout();
    itemsContainer.setBounds (0, 0, viewport.getMaximumVisibleWidth(), owner.getNumItems() * getItemHeight());

    const int selected = owner.getSelectedItemIndex();
    if (selected < 0)
        return;
    if (auto* row = getItemRow (selected))
    {
        // Bring the selected row into view.
        const auto r = row->getBounds();
        // Scrolls no further than needed: a row from 110 to 132 in a view of height 66 at the top
        // moves the view to 66, so the row ends at the lower edge.
        const auto view = viewport.getViewArea();
        if (r.getBottom() > view.getBottom())
            viewport.setViewPosition (0, r.getBottom() - view.getHeight());
        else if (r.getY() < view.getY())
            viewport.setViewPosition (0, r.getY());
    }
}

bool EditablePopupMenu::keyPressed (const juce::KeyPress& key)
{
    if (key.isKeyCode (juce::KeyPress::escapeKey))
    {
        close (-1);
        return true;
    }
    // Return and the up and down keys are reported as handled although they do nothing here, so
    // they go no further.
    return key.isKeyCode (juce::KeyPress::returnKey) || key.isKeyCode (juce::KeyPress::upKey)
           || key.isKeyCode (juce::KeyPress::downKey);
}

void EditablePopupMenu::inputAttemptWhenModal()
{
    // Called for a click outside the modal popup. The pointer is tested in the box's own
    // coordinates to tell a click on the box from one elsewhere.
    if (! owner.contains (owner.getMouseXYRelative()))
        close (-1);
    else
        postCommandMessage (closeCommandId);  // after the box's own click handling
}

void EditablePopupMenu::handleCommandMessage (int commandId)
{
    // Both posted closings, from a click on the box and from a lost focus, arrive here and select
    // nothing.
    if (commandId == closeCommandId)
        close (-1);
}

void EditablePopupMenu::buttonClicked (juce::Button* button)
{
    if (button == &addButton)
    {
        if (state == adding)
        {
            // A second click on the add button commits typed text, or drops the new row if the
            // editor is empty.
            endAddItem (newItemEditor.getText().isNotEmpty());
            return;
        }
        // The deleting state is left first, which also hides the rows' delete buttons and releases
        // the delete button.
        if (state == deleting)
            deleteItem (-1);
        beginAddItem();
    }
    else if (button == &deleteButton)
    {
        if (state == adding)
        {
            // Switching from adding to deleting discards what was typed. The delete button stays
            // pressed, as its own click has just toggled it on.
            endAddItem (false);
            beginDeleteItems();
        }
        else if (state == deleting)
            deleteItem (-1);
        else
            beginDeleteItems();
    }
}

// With an empty editor this leaves the new row open.
void EditablePopupMenu::textEditorReturnKeyPressed (juce::TextEditor&) { endAddItem (true); }
// Closes the whole popup, not just the new row.
void EditablePopupMenu::textEditorEscapeKeyPressed (juce::TextEditor&) { close (-1); }

void EditablePopupMenu::globalFocusChanged (juce::Component* focused)
{
    // Focus on the popup window itself counts as outside; focus on a component within it, such as
    // the editor, keeps it open.
    const bool inside = focused != nullptr && focused != this && isParentOf (focused);
    // Before the popup is on the desktop, focus changes do not concern it. The closing is posted
    // so that it happens after the focus change has been dealt with.
    if (! inside && isOnDesktop())
        postCommandMessage (closeCommandId);
}
} // namespace tevrak
