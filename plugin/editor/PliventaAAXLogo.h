#pragma once
// The product word "plivénta" and "AAX" side by side at the right end of the header row, each
// exactly as wide as its text, arranged by a small layout markup.

#include "ui/layout/Section.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace tevrak::pliventaAAX
{

class PliventaAAXLogo : public juce::Component
{
public:
    explicit PliventaAAXLogo (float fontHeight);
    ~PliventaAAXLogo() override;

    void resized() override;

    /// The measured text widths the sections are fixed to.
    int getPliventaWidth() const noexcept { return pliventaWidth; }
    int getAAXWidth() const noexcept { return aaxWidth; }
    juce::Label* getPliventaLabel() const;
    juce::Label* getAAXLabel() const;

    static juce::String productWord() { return juce::String (juce::CharPointer_UTF8 ("pliv\xc3\xa9nta")); }

private:
    Layout::Section section { "root" };
    juce::Component content;
    int pliventaWidth = 0;
    int aaxWidth = 0;
};

} // namespace tevrak::pliventaAAX
