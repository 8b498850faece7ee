#pragma once
#include <juce_gui_basics/juce_gui_basics.h>
#include <vector>

namespace tevrak
{
/** A text button holding a list of item texts: it shows the selected item as its caption and
    selects the next item (wrapping to the first) on every click. */
class CyclingSelectorButton : public juce::TextButton
{
public:
    struct SelectedItemChangedListener
    {
        virtual ~SelectedItemChangedListener() = default;
        virtual void selectedItemChanged (CyclingSelectorButton& button) = 0;
    };

    CyclingSelectorButton();
    ~CyclingSelectorButton() override;

    /** Appends an item; the first one added becomes the selected one (caption set, listeners told). */
    void addItem (const juce::String& text);

    /** Selects an item; an index out of range or equal to the selected one does nothing. */
    void setSelectedItem (int index);
    int getSelectedItem() const noexcept { return selectedIndex; }

    const juce::StringArray& getItems() const noexcept { return items; }

    /** Null and already registered listeners are ignored. Listeners are told last-added first. */
    void addSelectedItemChangedListener (SelectedItemChangedListener* listener);
    /** Safe while the listeners are being told. */
    void removeSelectedItemChangedListener (SelectedItemChangedListener* listener);

    /** 16 plus the widest item text in the look-and-feel's text-button font for the current height. */
    int getWidthToFitItems();

private:
    class ButtonClickedListener : public juce::Button::Listener
    {
    public:
        explicit ButtonClickedListener (CyclingSelectorButton& b) : owner (b) {}
        void buttonClicked (juce::Button*) override;

    private:
        CyclingSelectorButton& owner;
    };

    void selectNext();
    void select (int index);
    void notifySelectedItemChanged();

    juce::StringArray items;
    int selectedIndex = 0;
    ButtonClickedListener clickListener { *this };
    std::vector<SelectedItemChangedListener*> selectedItemChangedListeners;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CyclingSelectorButton)
};
} // namespace tevrak
