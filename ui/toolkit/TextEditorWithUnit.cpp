#include "ui/toolkit/TextEditorWithUnit.h"

namespace tevrak
{
TextEditorWithUnit::TextEditorWithUnit() : editor (juce::String(), 0)
{
    addAndMakeVisible (editor);
    addAndMakeVisible (unitSelector);
}

TextEditorWithUnit::~TextEditorWithUnit() = default;

void TextEditorWithUnit::resized()
{
    const int w = getWidth(), h = getHeight();
    // The selector gets the full height first so that its font is asked for at that height.
    unitSelector.setBounds (0, 0, w, h);
    const int u = unitWidth >= 1 ? unitWidth : unitSelector.getWidthToFitItems();
    editor.setBounds (0, 0, juce::jmax (0, w - u), h);
    unitSelector.setBounds (w - juce::jmin (w, u), 0, juce::jmin (w, u), h);
}
} // namespace tevrak
