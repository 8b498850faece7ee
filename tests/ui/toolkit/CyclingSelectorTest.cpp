/*
 * Exercises a button that steps through a list of text items, and a text field that places such a
 * button at its right side. Selections are changed by adding the first item, by index or by a
 * click, and a recording listener notes how often and in which order it is told. Clicks are
 * delivered by the message loop, so each triggerClick is followed by a short run of that loop
 * before the checks. Some listeners change the listener list, or delete the button, during a
 * notification. The layout checks run after setSize or resized has placed both children.
 */
#include "ui/toolkit/CyclingSelectorButton.h"
#include "ui/toolkit/TextEditorWithUnit.h"
#include <gtest/gtest.h>
#include <functional>
#include <memory>

using namespace tevrak;

namespace
{
// Several recorders can share one log, which then shows the order in which they were called. The
// log is not owned and must outlive them.
struct Recorder : CyclingSelectorButton::SelectedItemChangedListener
{
    explicit Recorder (std::vector<std::string>* order = nullptr, std::string name = {}) : log (order), id (std::move (name)) {}
    void selectedItemChanged (CyclingSelectorButton& b) override
    {
        ++calls;
        // Reads the index back from the button, so the tests also see that the selection has
        // already changed when listeners are told.
        lastIndex = b.getSelectedItem();
        if (log != nullptr)
            log->push_back (id);
        // Runs last because the callback may delete the button; b must not be used after it.
        if (onCall)
            onCall();
    }
    int calls = 0, lastIndex = -1;
    std::vector<std::string>* log;
    std::string id;
    std::function<void()> onCall;
};
} // namespace

TEST (CyclingSelector, FirstItemSelectsItself)
{
    CyclingSelectorButton selector;
    Recorder r;
    selector.addSelectedItemChangedListener (&r);
    selector.addItem ("bpm");
    EXPECT_EQ (selector.getButtonText(), "bpm");
    // The index is also 0 with no items at all, so the text and the call count are what show that
    // the item was selected.
    EXPECT_EQ (selector.getSelectedItem(), 0);
    EXPECT_EQ (r.calls, 1);
    selector.addItem ("fps");
    selector.addItem ("time");
    EXPECT_EQ (selector.getButtonText(), "bpm");
    EXPECT_EQ (r.calls, 1);
}

TEST (CyclingSelector, ClickAdvancesAndWraps)
{
    CyclingSelectorButton selector;
    for (auto* item : { "bpm", "fps", "time" })
        selector.addItem (item);
    // Registered after the items are added, so the notification for the first item is not counted.
    Recorder r;
    selector.addSelectedItemChangedListener (&r);
    // Index 2 is the last of three items, so the next click has to wrap to 0.
    selector.setSelectedItem (2);
    EXPECT_EQ (r.calls, 1);
    selector.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    EXPECT_EQ (selector.getSelectedItem(), 0);
    EXPECT_EQ (selector.getButtonText(), "bpm");
    EXPECT_EQ (r.calls, 2);
    EXPECT_EQ (r.lastIndex, 0);
}

TEST (CyclingSelector, IgnoredSelectionsDoNotNotify)
{
    CyclingSelectorButton selector;
    Recorder r;
    selector.triggerClick();  // no items: nothing happens
    juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    EXPECT_EQ (selector.getSelectedItem(), 0);
    selector.addItem ("st");
    selector.addSelectedItemChangedListener (&r);
    selector.triggerClick();  // one item: nothing changes
    juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    EXPECT_EQ (r.calls, 0);
    selector.addItem ("%");
    selector.addItem ("x");
    selector.setSelectedItem (1);
    selector.setSelectedItem (1);
    // With three items the valid indexes are 0 to 2, so 3 and -1 are both ignored. Of the four
    // calls, only the first changes the selection.
    selector.setSelectedItem (3);
    selector.setSelectedItem (-1);
    EXPECT_EQ (r.calls, 1);
    EXPECT_EQ (selector.getSelectedItem(), 1);
}

TEST (CyclingSelector, ListenersOnceEachLastAddedFirst)
{
    CyclingSelectorButton selector;
    selector.addItem ("a");
    selector.addItem ("b");
    std::vector<std::string> order;
    Recorder first (&order, "first"), second (&order, "second");
    selector.addSelectedItemChangedListener (&first);
    selector.addSelectedItemChangedListener (&second);
    // If registering again moved the listener to the end, the order below would be first, second.
    selector.addSelectedItemChangedListener (&first);  // registered twice: called once
    selector.addSelectedItemChangedListener (nullptr);
    selector.setSelectedItem (1);
    EXPECT_EQ (order, (std::vector<std::string> { "second", "first" }));
    selector.removeSelectedItemChangedListener (&second);
    selector.setSelectedItem (0);
    EXPECT_EQ (second.calls, 1);
    EXPECT_EQ (first.calls, 2);
}

TEST (CyclingSelector, ListenersMayRemoveThemselvesOrOthersDuringANotification)
{
    CyclingSelectorButton selector;
    selector.addItem ("a");
    selector.addItem ("b");
    selector.addItem ("c");
    std::vector<std::string> order;
    Recorder a (&order, "a"), b (&order, "b"), c (&order, "c"), late (&order, "late");
    selector.addSelectedItemChangedListener (&a);
    selector.addSelectedItemChangedListener (&b);
    selector.addSelectedItemChangedListener (&c);
    // c was added last and is told first. Its callback leaves only b to be told in this round.
    c.onCall = [&] {
        selector.removeSelectedItemChangedListener (&c);  // itself
        selector.removeSelectedItemChangedListener (&a);  // one not yet told: skipped
        selector.addSelectedItemChangedListener (&late);  // waits for the next round
    };
    selector.setSelectedItem (1);
    EXPECT_EQ (order, (std::vector<std::string> { "c", "b" }));
    order.clear();
    // The list now holds b and then late, so late is called first. c has gone, and its callback
    // does not run again.
    selector.setSelectedItem (2);
    EXPECT_EQ (order, (std::vector<std::string> { "late", "b" }));
}

TEST (CyclingSelector, AListenerMayDeleteTheSelector)
{
    auto selector = std::make_unique<CyclingSelectorButton>();
    selector->addItem ("a");
    selector->addItem ("b");
    Recorder first, second;
    // Destroys the button while its own setSelectedItem is still running. After this callback
    // returns, the notification must stop without touching the button, so the listener named first
    // is never told.
    second.onCall = [&] { selector.reset(); };
    selector->addSelectedItemChangedListener (&first);
    selector->addSelectedItemChangedListener (&second);
    selector->setSelectedItem (1);
    EXPECT_EQ (selector, nullptr);
    EXPECT_EQ (second.calls, 1);
    EXPECT_EQ (first.calls, 0);
}

TEST (CyclingSelector, WidthToFitItems)
{
    CyclingSelectorButton selector;
    // With no items only the fixed 16 pixels remain; the widest text is added to them.
    EXPECT_EQ (selector.getWidthToFitItems(), 16);
    selector.setSize (50, 20);
    selector.addItem ("st");
    selector.addItem ("%");
    selector.addItem ("semitones");
    // The font is requested for the button's height of 20. The set width of 50 plays no part in
    // the expected result.
    const auto font = selector.getLookAndFeel().getTextButtonFont (selector, 20);
    EXPECT_EQ (selector.getWidthToFitItems(), 16 + (int) font.getStringWidthFloat ("semitones"));
}

TEST (TextEditorWithUnit, LayoutTable)
{
    TextEditorWithUnit field;
    EXPECT_EQ (field.getChildComponent (0), &field.getTextEditor());
    EXPECT_EQ (field.getChildComponent (1), &field.getUnitSelector());  // the selector is in front
    EXPECT_TRUE (field.getTextEditor().isVisible());

    field.setFixedUnitWidth();
    EXPECT_EQ (field.unitWidth, 39);
    field.setSize (120, 20);
    EXPECT_EQ (field.getTextEditor().getBounds(), juce::Rectangle<int> (0, 0, 81, 20));
    EXPECT_EQ (field.getUnitSelector().getBounds(), juce::Rectangle<int> (81, 0, 39, 20));
    // 30 is less than the unit width of 39, so the selector takes the whole field and the editor
    // gets width 0, not -9.
    field.setSize (30, 20);
    EXPECT_EQ (field.getTextEditor().getBounds(), juce::Rectangle<int> (0, 0, 0, 20));
    EXPECT_EQ (field.getUnitSelector().getBounds(), juce::Rectangle<int> (0, 0, 30, 20));

    // Zero switches from a fixed width to one that fits the items.
    field.unitWidth = 0;
    field.setSize (120, 24);
    EXPECT_EQ (field.getUnitSelector().getWidth(), 16);  // no items yet
    field.getUnitSelector().addItem ("st");
    field.getUnitSelector().addItem ("%");
    // Runs the layout again so that the selector's bounds take the new items into account.
    field.resized();
    const auto font = field.getLookAndFeel().getTextButtonFont (field.getUnitSelector(), 24);
    const int expected = 16 + juce::jmax ((int) font.getStringWidthFloat ("st"), (int) font.getStringWidthFloat ("%"));
    EXPECT_EQ (field.getUnitSelector().getBounds(), juce::Rectangle<int> (120 - expected, 0, expected, 24));
    EXPECT_EQ (field.getTextEditor().getWidth(), 120 - expected);
    EXPECT_EQ (field.getUnitSelector().getButtonText(), "st");
}
