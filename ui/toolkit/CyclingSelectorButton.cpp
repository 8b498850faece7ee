/*
 * Cycles through a list of texts on click. The button listens to its own clicks; a click leads to
 * selectNext(), then setSelectedItem(), which filters out indexes that change nothing, then
 * select(), which updates the state and tells the listeners. selectedIndex is 0 even while the
 * list is empty.
 */
#include "ui/toolkit/CyclingSelectorButton.h"
#include <algorithm>

namespace tevrak
{
CyclingSelectorButton::CyclingSelectorButton() : juce::TextButton (juce::String())
{
    addListener (&clickListener);
}

CyclingSelectorButton::~CyclingSelectorButton()
{
    selectedItemChangedListeners.clear();
    items.clear();
    // clickListener is a member and dies before the Button base, so the base has to forget it
    // here.
    removeListener (&clickListener);
}

void CyclingSelectorButton::ButtonClickedListener::buttonClicked (juce::Button*) { owner.selectNext(); }

void CyclingSelectorButton::addItem (const juce::String& text)
{
    items.add (text);
    if (items.size() == 1)
    {
        // setSelectedItem (0) would do nothing here, because the index is already 0 before the
        // first item; hence the direct steps.
        selectedIndex = 0;
        setButtonText (text);
        notifySelectedItemChanged();
    }
}

void CyclingSelectorButton::setSelectedItem (int index)
{
    if (index < 0 || index >= items.size() || index == selectedIndex)
        return;
    select (index);
}

void CyclingSelectorButton::selectNext()
{
    if (items.isEmpty())
        return;
    // With three items, 2 is followed by 0. A single item yields its own index, which
    // setSelectedItem() ignores, so such a click tells nobody.
    const int next = selectedIndex + 1 < items.size() ? selectedIndex + 1 : 0;
    setSelectedItem (next);
}

void CyclingSelectorButton::select (int index)
{
    selectedIndex = index;
    setButtonText (items[index]);
    // Comes last: a listener may read the new index and caption, or delete this button, after
    // which no member may be touched.
    notifySelectedItemChanged();
}

void CyclingSelectorButton::addSelectedItemChangedListener (SelectedItemChangedListener* listener)
{
    if (listener == nullptr)
        return;
    auto& list = selectedItemChangedListeners;
    if (std::find (list.begin(), list.end(), listener) == list.end())
        list.push_back (listener);
}

void CyclingSelectorButton::removeSelectedItemChangedListener (SelectedItemChangedListener* listener)
{
    auto& list = selectedItemChangedListeners;
    list.erase (std::remove (list.begin(), list.end(), listener), list.end());
}

// Every listener registered when the round starts is told once, last-added first, unless it has
// been removed by then; a listener added during the round waits for the next one. A listener
// that deletes this button ends the round.
void CyclingSelectorButton::notifySelectedItemChanged()
{
    // The copy keeps the iterators valid while listeners add or remove entries in the live vector.
    const auto round = selectedItemChangedListeners;
    juce::Component::SafePointer<CyclingSelectorButton> alive (this);
    for (auto it = round.rbegin(); it != round.rend(); ++it)
    {
        const auto& live = selectedItemChangedListeners;
        if (std::find (live.begin(), live.end(), *it) == live.end())
            continue;
        (*it)->selectedItemChanged (*this);
        if (alive == nullptr)
            return;
    }
}

int CyclingSelectorButton::getWidthToFitItems()
{
    const auto font = getLookAndFeel().getTextButtonFont (*this, getHeight());
    int widest = 0;
    for (const auto& item : items)
        widest = juce::jmax (widest, (int) font.getStringWidthFloat (item));
    return 16 + widest;
}
} // namespace tevrak
