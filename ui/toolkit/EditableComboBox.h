#pragma once
// A combo box whose popup lists its items in a scrolling column with an "add" and a "delete"
// button: the user can type a new item or delete items, except the protected ones.
#include "ui/layout/Section.h"
#include <juce_gui_basics/juce_gui_basics.h>
#include <memory>

namespace tevrak
{
class EditablePopupMenu;

class EditableComboBox : public juce::ComboBox
{
public:
    enum ColourIds
    {
        deleteHoverTextColourId = 0x0FEDDA00,  // an item row hovered while deleting
        addButtonColourId = 0x0FEDDA01,        // the active add button
        deleteButtonColourId = 0x0FEDDA02      // the active delete and item-delete buttons
    };

    /** How the popup's small buttons are drawn; the defaults are plain coloured rectangles. */
    struct LookAndFeelMethods
    {
        virtual ~LookAndFeelMethods() = default;
        virtual void drawAddButton (juce::Graphics&, juce::Button&);
        virtual void drawDeleteButton (juce::Graphics&, juce::Button&);
        virtual void drawItemDeleteButton (juce::Graphics&, juce::Button&);
    };
    using DrawFunction = void (LookAndFeelMethods::*) (juce::Graphics&, juce::Button&);

    /** Called last added first. */
    struct Listener
    {
        virtual ~Listener() = default;
        virtual void popupAboutToShow (EditableComboBox&) {}
        virtual void itemAdded (EditableComboBox&, const juce::String& text) {}
        virtual void itemDeleted (EditableComboBox&, int index) {}
    };

    explicit EditableComboBox (const juce::String& name = {});
    ~EditableComboBox() override;

    /** Posts the opening, so that the popup opens after the current mouse event. */
    void showPopup() override;
    /** Opens the popup at once (what the posted message does). */
    void openPopupNow();

    /** Indices of the items that show no delete button. */
    juce::Array<int>& getProtectedItems() noexcept { return protectedItems; }
    /** Negative: automatic; otherwise the height of box and popup together. */
    void setPopupHeight (int height) noexcept { popupHeight = height; }
    int getPopupHeight() const noexcept { return popupHeight; }
    /** The popup's height for a number of items of a height, as openPopupNow computes it. */
    static int computePopupHeight (int popupHeight, int numItems, int itemHeight, int boxHeight);

    EditablePopupMenu* getPopup() const noexcept { return popup.get(); }
    void addListener (Listener* l) { if (l != nullptr) listeners.add (l); }
    void removeListener (Listener* l) { if (l != nullptr) listeners.remove (l); }

    /** Completion of the popup's modal state: deletes the popup and selects the item at the
        result's index (a negative result selects nothing anew). */
    static void popupClosed (int result, EditableComboBox* box);

private:
    int popupHeight = -1;
    juce::Array<int> protectedItems;
    // A listener may add or remove listeners during its call: one removed before its turn is
    // not called, one added waits for the next notification, and none is called twice.
    juce::ListenerList<Listener> listeners;
    std::unique_ptr<EditablePopupMenu> popup;

    friend class EditablePopupMenu;  // notifies the listeners of additions and deletions

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EditableComboBox)
};

/** A drawable that asks the current look-and-feel to draw a button through
    EditableComboBox::LookAndFeelMethods, or uses the plain defaults. */
class ButtonDrawableAdapter : public juce::Drawable
{
public:
    ButtonDrawableAdapter (juce::Button* button, EditableComboBox::DrawFunction drawFunction);

    void paint (juce::Graphics&) override;
    std::unique_ptr<juce::Drawable> createCopy() const override;
    juce::Path getOutlineAsPath() const override { return {}; }
    juce::Rectangle<float> getDrawableBounds() const override;

private:
    juce::Button* button;
    EditableComboBox::LookAndFeelMethods defaultMethods;
    EditableComboBox::DrawFunction drawFunction;
};

/** Every state of the button draws through an adapter for that drawing; the backgrounds are clear. */
void setDrawableButtonImages (juce::DrawableButton& button, EditableComboBox::DrawFunction drawFunction);

/** The popup of an EditableComboBox: a temporary desktop window below the box. */
class EditablePopupMenu : public juce::Component,
                          public juce::Button::Listener,
                          public juce::TextEditor::Listener,
                          public juce::FocusChangeListener
{
public:
    static constexpr int closeCommandId = 0x0F7A8C6B;
    enum State { normal = 0, adding = 1, deleting = 2 };

    class ItemComponent : public juce::Component, public juce::Button::Listener
    {
    public:
        class ItemLabel : public juce::Component
        {
        public:
            ItemLabel (EditablePopupMenu& menu, int index, bool deletable);
            void paint (juce::Graphics&) override;
            void mouseUp (const juce::MouseEvent&) override;

        private:
            EditablePopupMenu& menu;
            int index;
            bool deletable;
        };

        ItemComponent (EditablePopupMenu& menu, int index, bool deletable);
        ~ItemComponent() override;
        void updateDeleteButton();
        void resized() override;
        void buttonClicked (juce::Button*) override;

        int getIndex() const noexcept { return index; }
        bool isDeletable() const noexcept { return deletable; }
        juce::DrawableButton& getDeleteButton() noexcept { return deleteButton; }
        ItemLabel& getLabel() noexcept { return label; }

    private:
        EditablePopupMenu& menu;
        int index;
        bool deletable;
        ItemLabel label;
        juce::DrawableButton deleteButton { "delete", juce::DrawableButton::ImageOnButtonBackground };
        juce::Component container;
        Layout::Section section { "root" };
    };

    explicit EditablePopupMenu (EditableComboBox& owner);
    ~EditablePopupMenu() override;

    void buildItemRows();
    int getItemHeight() const;
    int getButtonHeight() const noexcept { return buttonHeight; }
    int getState() const noexcept { return state; }

    void beginAddItem();
    void endAddItem (bool commit);
    void beginDeleteItems();
    /** -1 leaves the deleting state. */
    void deleteItem (int index);
    /** Ends the modal state with the result. */
    void close (int result);

    EditableComboBox& getOwner() noexcept { return owner; }
    juce::DrawableButton& getAddButton() noexcept { return addButton; }
    juce::DrawableButton& getDeleteButton() noexcept { return deleteButton; }
    juce::TextEditor& getNewItemEditor() noexcept { return newItemEditor; }
    juce::Viewport& getViewport() noexcept { return viewport; }
    juce::Component& getItemsContainer() noexcept { return itemsContainer; }
    ItemComponent* getItemRow (int index);

    void paint (juce::Graphics&) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress&) override;
    void inputAttemptWhenModal() override;
    void handleCommandMessage (int commandId) override;
    void buttonClicked (juce::Button*) override;
    void textEditorReturnKeyPressed (juce::TextEditor&) override;
    void textEditorEscapeKeyPressed (juce::TextEditor&) override;
    void globalFocusChanged (juce::Component* focusedComponent) override;

private:
    void forEachRow (const std::function<void (ItemComponent&)>& action);
    int getRowHeight() const { return juce::jmax (0, owner.getHeight() - 2); }

    EditableComboBox& owner;
    juce::Component container;
    juce::Viewport viewport;
    juce::Component itemsContainer;
    juce::DrawableButton addButton { "add", juce::DrawableButton::ImageOnButtonBackground };
    juce::DrawableButton deleteButton { "delete", juce::DrawableButton::ImageOnButtonBackground };
    juce::TextEditor newItemEditor;
    int state = normal;
    int buttonHeight = 21;
    // Declared last so that the sections (and the rows they own) go first.
    Layout::Section root { "root" };
    Layout::Section itemsRoot { "itemsRoot" };

    JUCE_DECLARE_NON_COPYABLE (EditablePopupMenu)
};
} // namespace tevrak
