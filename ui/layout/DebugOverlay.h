#pragma once
#include "ui/layout/Section.h"

namespace tevrak::Layout
{
/**
    A development aid laid over a view: while its toggle is on it outlines every visible section
    of a tree in a colour of its own and describes the section under the mouse (path, bounds and
    limits; 999999 shows as "~").
*/
class DebugOverlay : public juce::Component, private juce::Timer
{
public:
    explicit DebugOverlay (Section& rootSection);
    ~DebugOverlay() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    juce::ToggleButton& getToggle() noexcept { return toggle; }
    int getNumColours() const noexcept { return colours.size(); }
    juce::Colour getColourFor (Section* section) const { return colours[section]; }

    /** Appends the section, then each child's subtree in child order. */
    static void collectSections (Section& section, std::vector<Section*>& list);
    /** "x, y, width, height", with 999999 written "~". */
    static juce::String formatSizeRecord (int x, int y, int width, int height);

    void timerCallback() override;

private:
    Section& root;
    juce::ToggleButton toggle { "layout" };
    juce::HashMap<Section*, juce::Colour> colours;
};
} // namespace tevrak::Layout
