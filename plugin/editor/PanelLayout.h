#pragma once
// What the time and pitch panels share: the geometry of their upper half (the title, the value
// field and the factor slider) and how a field shows the model's value again after Escape.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tevrak::pliventaAAX
{

/// The halves of a panel inside its 7-pixel margin.
struct PanelHalves
{
    int width = 0;  ///< the inner width
    int top = 0;    ///< the upper half's height
    int bottom = 0; ///< the lower half's height, under a 7-pixel gap
};

/// Puts the title at the upper left, the value field (at most `maxFieldWidth` wide) beside it at
/// the right and the slider under both, and returns the halves for the panel's own lower half.
PanelHalves placeUpperHalf (const juce::Component& panel, juce::Label& title, juce::Component& field, int maxFieldWidth,
                            juce::Slider& slider);

/// Puts `label` on the first 14 pixels of a column (reaching 3 pixels above it) and returns the
/// rest of the column for the control under it.
juce::Rectangle<int> placeColumnLabel (juce::Rectangle<int> column, juce::Label& label);

/// Runs `show` now and once more when the message loop next runs: a field's style empties the
/// field after the panel has heard Escape, and the model's value must come back once it has.
/// The second run is skipped when the panel is gone by then.
void showAgainAfterEscape (juce::Component& panel, std::function<void()> show);

} // namespace tevrak::pliventaAAX
