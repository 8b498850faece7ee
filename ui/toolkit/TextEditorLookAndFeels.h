#pragma once
#include "ui/toolkit/DrawHelperLookAndFeel.h"

namespace tevrak
{
/** A text editor drawn as the toolkit's box, with an optional fixed text (a unit such as "x")
    in its top-left corner behind the typed text. */
class TextEditorLookAndFeel : public DrawHelperLookAndFeel
{
public:
    TextEditorLookAndFeel (const ConfigurationStack& configurations, const juce::String& backgroundText);

    void fillTextEditorBackground (juce::Graphics&, int width, int height, juce::TextEditor&) override;

    const juce::String& getBackgroundText() const noexcept { return backgroundText; }

private:
    juce::String backgroundText;
};

/** The look of a TextEditorWithUnit: the editor and the unit button as two halves of one box. */
class TextEditorWithUnitLookAndFeel : public DrawHelperLookAndFeel
{
public:
    explicit TextEditorWithUnitLookAndFeel (const ConfigurationStack& configurations);

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void fillTextEditorBackground (juce::Graphics&, int width, int height, juce::TextEditor&) override;
};
} // namespace tevrak
