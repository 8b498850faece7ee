#pragma once
#include "ui/toolkit/ComboBoxLookAndFeel.h"
#include "ui/toolkit/EditableComboBox.h"

namespace tevrak
{
/** The editable combo box's look: the combo box look plus rounded, colour-coded add and delete
    buttons with a plus or minus sign, a thumb-only vertical scroll bar and a flat text field. */
class EditableComboBoxLookAndFeel : public ComboBoxLookAndFeel, public EditableComboBox::LookAndFeelMethods
{
public:
    enum ButtonKind { addKind = 0, deleteKind = 1, itemDeleteKind = 2 };

    /** colourSource: the combo box whose colours the buttons use (not owned). */
    EditableComboBoxLookAndFeel (const ConfigurationStack& configurations, juce::Component* colourSource,
                                 int cornerFlags = 0, juce::BorderSize<int> textBorder = juce::BorderSize<int> (1, 5, 1, 5));

    void drawAddButton (juce::Graphics& g, juce::Button& b) override { drawEditButton (g, b, addKind); }
    void drawDeleteButton (juce::Graphics& g, juce::Button& b) override { drawEditButton (g, b, deleteKind); }
    void drawItemDeleteButton (juce::Graphics& g, juce::Button& b) override { drawEditButton (g, b, itemDeleteKind); }

    void drawEditButton (juce::Graphics&, juce::Button&, int kind);
    /** The box drawEditButton fills for a button size and kind. */
    static juce::Rectangle<int> getEditButtonBox (int width, int height, int kind, bool menuBelow);

    void drawScrollbar (juce::Graphics&, juce::ScrollBar&, int x, int y, int width, int height, bool isScrollbarVertical,
                        int thumbStartPosition, int thumbSize, bool isMouseOver, bool isMouseDown) override;
    void fillTextEditorBackground (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void drawTextEditorOutline (juce::Graphics&, int, int, juce::TextEditor&) override {}

private:
    juce::Colour sourceColour (int colourId) const;

    juce::Component* colourSource;
};
} // namespace tevrak
