/*
 * Paints editor backgrounds in two styles, both through the inherited drawBoxBackground. The first
 * style adds a fixed text on top of the box when it has one. The second draws an editor and a
 * button with opposite connected edges, so that side by side they form one box.
 */
#include "ui/toolkit/TextEditorLookAndFeels.h"

namespace tevrak
{
TextEditorLookAndFeel::TextEditorLookAndFeel (const ConfigurationStack& configurations, const juce::String& text)
    : DrawHelperLookAndFeel (configurations), backgroundText (text)
{
}

void TextEditorLookAndFeel::fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    drawBoxBackground (g, editor.getLocalBounds().toFloat(), false, editor.isMouseOver (true), true, 0);
    if (backgroundText.isEmpty())
        return;
    g.setColour (editor.findColour (juce::TextEditor::textColourId));
    juce::Graphics::ScopedSaveState state (g);
    // The shift ends with the saved state's scope, so later drawing into g keeps its own origin.
    g.setOrigin (4, 5);
    g.drawText (backgroundText, 0, 0, width, height, juce::Justification::topLeft, false);
}

TextEditorWithUnitLookAndFeel::TextEditorWithUnitLookAndFeel (const ConfigurationStack& configurations)
    : DrawHelperLookAndFeel (configurations)
{
}

void TextEditorWithUnitLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                                          bool highlighted, bool)
{
    drawBoxBackground (g, button.getLocalBounds().toFloat(), false, highlighted, true, juce::Button::ConnectedOnLeft);
}

void TextEditorWithUnitLookAndFeel::fillTextEditorBackground (juce::Graphics& g, int, int, juce::TextEditor& editor)
{
    // Child components count as part of the editor here, and a disabled editor is not highlighted.
    const bool highlighted = editor.isMouseOver (true) && editor.isEnabled();
    drawBoxBackground (g, editor.getLocalBounds().toFloat(), false, highlighted, true, juce::Button::ConnectedOnRight);
}
} // namespace tevrak
