#pragma once
// A listener of the editable combo box that writes down what it was told, in order.
#include "ui/toolkit/EditableComboBox.h"

namespace tevrak::testing
{
struct RecordingComboListener : EditableComboBox::Listener
{
    void popupAboutToShow (EditableComboBox&) override { log.add ("about to show"); }
    void itemAdded (EditableComboBox&, const juce::String& text) override { log.add ("added " + text); }
    void itemDeleted (EditableComboBox&, int index) override { log.add ("deleted " + juce::String (index)); }
    juce::StringArray log;
};
} // namespace tevrak::testing
