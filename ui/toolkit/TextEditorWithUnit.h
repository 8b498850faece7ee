#pragma once
#include "ui/toolkit/CyclingSelectorButton.h"

namespace tevrak
{
/** A text editor on the left and a unit button on the right that switches to the next unit when
    clicked. What the editor accepts and what a unit change means is wired by its users. */
class TextEditorWithUnit : public juce::Component
{
public:
    static constexpr int fixedUnitWidth = 39;

    TextEditorWithUnit();
    ~TextEditorWithUnit() override;

    juce::TextEditor& getTextEditor() noexcept { return editor; }
    CyclingSelectorButton& getUnitSelector() noexcept { return unitSelector; }

    /** Makes the unit button 39 pixels wide. */
    void setFixedUnitWidth() { unitWidth = fixedUnitWidth; }

    void resized() override;

private:
    juce::TextEditor editor;
    CyclingSelectorButton unitSelector;

public:
    /** The unit button's width; below 1 it is as wide as its widest unit text needs. */
    int unitWidth = 0;
};
} // namespace tevrak
